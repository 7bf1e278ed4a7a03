#pragma once

#include "Control/ControlFieldReader.h"
#include "Control/ControlJSON.h"
#include "Control/ControlTaggedUnion.h"
#include "Control/ControlWireEnum.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace lumetra {

// The payload structures, apart so that they are complete where the variant needs them;
// reached as ControlEvent::Ack and so on.
struct ControlEventPayloads {
    struct HelloReply {
        struct ServerInfo {
            std::string name;
            std::string version;
            std::vector<std::int64_t> supportedVersions;
            std::vector<std::string> capabilities;

            bool operator==(const ServerInfo&) const = default;
        };

        std::int64_t sv = 1;
        std::string id;
        ServerInfo server;

        bool operator==(const HelloReply&) const = default;
    };

    struct DiscoverReply {
        struct StateSnapshot {
            double bpm = 0;
            std::vector<std::string> styles;
            std::vector<std::string> effects;
            std::vector<std::string> visuals;
            std::optional<std::string> activeCamera;
            std::vector<std::string> cameraProgram;
            std::optional<bool> blackout;
            std::optional<bool> freeze;
            std::optional<bool> syphon;
            std::optional<bool> stream;
            std::optional<std::string> renderScale;
            std::optional<std::string> flashGuard;

            bool operator==(const StateSnapshot&) const = default;
        };

        struct TunableSnapshot {
            struct Parameter {
                std::string id;
                std::string name;
                double min = 0;
                double max = 0;
                double value = 0;
                double originalDefault = 0;
                // Written only when false.
                bool visible = true;
                // Written only when true.
                bool sessionOnly = false;

                bool operator==(const Parameter&) const = default;
            };

            // "style", "effect" or "visual".
            std::string kind;
            std::string id;
            std::string name;
            bool enabled = false;
            // "low", "medium" or "high".
            std::string cost;
            bool visible = true;
            std::vector<Parameter> parameters;

            bool operator==(const TunableSnapshot&) const = default;
        };

        struct TemplateSnapshot {
            std::string id;
            std::string name;

            bool operator==(const TemplateSnapshot&) const = default;
        };

        struct CameraSnapshot {
            std::string id;
            std::string name;
            bool online = false;
            bool paused = false;
            // "ok", "weak" or "unknown".
            std::string health = "ok";

            bool operator==(const CameraSnapshot&) const = default;
        };

        std::int64_t sv = 1;
        std::string id;
        StateSnapshot state;
        std::vector<TunableSnapshot> tunables;
        std::vector<TemplateSnapshot> templates;
        std::vector<CameraSnapshot> cameras;
        std::optional<std::string> serverVersion;
        std::optional<std::int64_t> protocolVersion;

        bool operator==(const DiscoverReply&) const = default;
    };

    struct Ack {
        std::int64_t sv = 1;
        std::string id;
        // The applied parts of a "state.patch".
        std::optional<std::vector<std::string>> applied;

        bool operator==(const Ack&) const = default;
    };

    struct ErrorEvent {
        std::int64_t sv = 1;
        // Absent when the message gave no usable id.
        std::optional<std::string> id;
        // A wire error code.
        std::string code;
        std::string message;
        std::optional<ControlJSON::Object> detail;

        bool operator==(const ErrorEvent&) const = default;
    };

    struct StateChanged {
        std::int64_t sv = 1;
        ControlJSON::Object state;
        std::vector<std::string> changed;

        bool operator==(const StateChanged&) const = default;
    };

    struct TriggerFired {
        std::int64_t sv = 1;
        std::string name;
        double velocity = 1;
        std::optional<std::vector<std::string>> tags;

        bool operator==(const TriggerFired&) const = default;
    };

    struct Warning {
        std::int64_t sv = 1;
        std::string code;
        std::string message;

        bool operator==(const Warning&) const = default;
    };

    struct Pong {
        std::int64_t sv = 1;
        std::string id;
        // Milliseconds since 1970.
        std::int64_t serverTs = 0;

        bool operator==(const Pong&) const = default;
    };

    using Payload = std::variant<HelloReply, DiscoverReply, Ack, ErrorEvent, StateChanged,
                                 TriggerFired, Warning, Pong>;
    enum class Kind {
        helloReply,
        discoverReply,
        ack,
        error,
        stateChanged,
        triggerFired,
        warning,
        pong,
    };
};

// One event of the protocol: an answer to a command or a broadcast. Every kind writes "sv" 1
// whatever its `sv` holds, its own "type", "id" where it has one, and leaves absent optional
// keys out. A value type; any thread.
class ControlEvent
    : public ControlEventPayloads,
      public ControlTaggedUnion<ControlEventPayloads::Payload, ControlEventPayloads::Kind> {
public:
    using ControlTaggedUnion::ControlTaggedUnion;
    using Kind = ControlEventPayloads::Kind;
    using Payload = ControlEventPayloads::Payload;

    std::string_view typeString() const { return typeString(kind()); }
    static std::string_view typeString(Kind kind);

    // The object the codec writes (non-finite doubles are caught by the codec's writer).
    nlohmann::json toJSON() const;
    // Reads an event back from its keys, "type" choosing the case; absent "visible" (true),
    // "sessionOnly" (false), "health" ("ok") and a "velocity" that is absent or not a number
    // (1.0) take their defaults.
    static std::expected<ControlEvent, ControlDecodingFailure> fromJSON(
        const nlohmann::json& object);
};

template <>
struct ControlWireNames<ControlEvent::Kind> {
    static constexpr std::array<std::string_view, 8> names{
        "hello.reply",   "discover.reply", "ack",     "error",
        "state.changed", "trigger.fired",  "warning", "pong",
    };
};

inline std::string_view ControlEvent::typeString(Kind kind) {
    return wireString(kind);
}

// The state snapshot alone, as GET "/state" serves it.
nlohmann::json toJSON(const ControlEvent::DiscoverReply::StateSnapshot& state);

bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value,
                 ControlEvent::HelloReply::ServerInfo& out);
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value,
                 ControlEvent::DiscoverReply::StateSnapshot& out);
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value,
                 ControlEvent::DiscoverReply::TunableSnapshot& out);
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value,
                 ControlEvent::DiscoverReply::TunableSnapshot::Parameter& out);
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value,
                 ControlEvent::DiscoverReply::TemplateSnapshot& out);
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value,
                 ControlEvent::DiscoverReply::CameraSnapshot& out);
}  // namespace lumetra
