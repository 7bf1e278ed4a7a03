#pragma once

#include "Control/ControlFieldReader.h"
#include "Control/ControlTaggedUnion.h"
#include "Control/ControlWireEnum.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace lumetra {

// The kind of client announced in "hello".
enum class ClientRole { controller, observer, bridge };
// How a parameter value is read.
enum class RampMode { absolute, normalized, relative };
// How the program camera changes.
enum class CameraTransitionKind { cut, dissolve, flash };
// Event topics of the broadcaster.
enum class SubscriptionTopic { stateChanged, triggerFired, clockTick, warning };

template <>
struct ControlWireNames<ClientRole> {
    static constexpr std::array<std::string_view, 3> names{"controller", "observer", "bridge"};
    static constexpr ClientRole unknown = ClientRole::controller;
};
template <>
struct ControlWireNames<RampMode> {
    static constexpr std::array<std::string_view, 3> names{"absolute", "normalized", "relative"};
    static constexpr RampMode unknown = RampMode::absolute;
};
template <>
struct ControlWireNames<CameraTransitionKind> {
    static constexpr std::array<std::string_view, 3> names{"cut", "dissolve", "flash"};
    static constexpr CameraTransitionKind unknown = CameraTransitionKind::cut;
};
template <>
struct ControlWireNames<SubscriptionTopic> {
    static constexpr std::array<std::string_view, 4> names{"state.changed", "trigger.fired",
                                                           "clock.tick", "warning"};
    static constexpr SubscriptionTopic unknown = SubscriptionTopic::warning;
};

// How a value glides to its target: under "ramp" of "param.set" and "transition" of
// "template.apply".
struct ControlRamp {
    enum class Curve { linear, easeIn, easeOut, easeInOut };

    // Any integer; milliseconds.
    std::int64_t durationMs = 0;
    Curve curve = Curve::linear;

    bool operator==(const ControlRamp&) const = default;
};

template <>
struct ControlWireNames<ControlRamp::Curve> {
    static constexpr std::array<std::string_view, 4> names{"linear", "easeIn", "easeOut",
                                                           "easeInOut"};
    static constexpr ControlRamp::Curve unknown = ControlRamp::Curve::linear;
};

// The payload structures, apart so that they are complete where the variant needs them;
// reached as ControlCommand::Hello and so on.
struct ControlCommandPayloads {
    struct Hello {
        struct ClientInfo {
            std::string name;
            ClientRole role = ClientRole::controller;
            std::optional<bool> wantsState;
            std::optional<std::vector<std::int64_t>> supportedVersions;

            bool operator==(const ClientInfo&) const = default;
        };

        std::int64_t sv = 1;
        std::string id;
        std::optional<std::int64_t> ts;
        ClientInfo client;

        bool operator==(const Hello&) const = default;
    };

    struct DiscoverRequest {
        std::int64_t sv = 1;
        std::string id;
        std::optional<std::int64_t> ts;

        bool operator==(const DiscoverRequest&) const = default;
    };

    struct StatePatch {
        std::int64_t sv = 1;
        std::string id;
        std::optional<std::int64_t> ts;
        // Absent is not the same as empty.
        std::optional<std::vector<std::string>> styles;
        std::optional<std::vector<std::string>> effects;
        std::optional<std::vector<std::string>> visuals;
        std::optional<double> bpm;

        bool operator==(const StatePatch&) const = default;
    };

    struct TemplateApply {
        std::int64_t sv = 1;
        std::string id;
        std::optional<std::int64_t> ts;
        std::string templateID;
        std::optional<ControlRamp> transition;

        bool operator==(const TemplateApply&) const = default;
    };

    struct ParamSet {
        std::int64_t sv = 1;
        std::string id;
        std::optional<std::int64_t> ts;
        std::string path;
        double value = 0;
        RampMode mode = RampMode::absolute;
        std::optional<ControlRamp> ramp;

        bool operator==(const ParamSet&) const = default;
    };

    struct ParamBatch {
        struct Entry {
            std::string path;
            double value = 0;
            RampMode mode = RampMode::absolute;

            bool operator==(const Entry&) const = default;
        };

        std::int64_t sv = 1;
        std::string id;
        std::optional<std::int64_t> ts;
        std::vector<Entry> entries;

        bool operator==(const ParamBatch&) const = default;
    };

    struct CameraSwitch {
        std::int64_t sv = 1;
        std::string id;
        std::optional<std::int64_t> ts;
        std::string identity;
        CameraTransitionKind transition = CameraTransitionKind::cut;

        bool operator==(const CameraSwitch&) const = default;
    };

    struct CameraScan {
        std::int64_t sv = 1;
        std::string id;
        std::optional<std::int64_t> ts;

        bool operator==(const CameraScan&) const = default;
    };

    struct CameraMixSet {
        std::int64_t sv = 1;
        std::string id;
        std::optional<std::int64_t> ts;
        std::vector<std::string> identities;
        CameraTransitionKind transition = CameraTransitionKind::cut;

        bool operator==(const CameraMixSet&) const = default;
    };

    struct CameraMixToggle {
        std::int64_t sv = 1;
        std::string id;
        std::optional<std::int64_t> ts;
        std::string identity;

        bool operator==(const CameraMixToggle&) const = default;
    };

    struct TriggerFire {
        std::int64_t sv = 1;
        std::string id;
        std::optional<std::int64_t> ts;
        std::string name;
        // Within 0 to 1 once decoded.
        double velocity = 1;
        std::optional<std::string> source;
        std::optional<std::vector<std::string>> tags;

        bool operator==(const TriggerFire&) const = default;
    };

    struct Clock {
        std::int64_t sv = 1;
        std::string id;
        std::optional<std::int64_t> ts;
        double bpm = 0;
        std::optional<double> positionBeats;
        std::optional<double> phase;
        bool playing = true;

        bool operator==(const Clock&) const = default;
    };

    struct Panic {
        std::int64_t sv = 1;
        std::string id;
        std::optional<std::int64_t> ts;

        bool operator==(const Panic&) const = default;
    };

    struct Subscribe {
        std::int64_t sv = 1;
        std::string id;
        std::optional<std::int64_t> ts;
        // As listed; may be empty, may repeat.
        std::vector<SubscriptionTopic> topics;

        bool operator==(const Subscribe&) const = default;
    };

    struct Ping {
        std::int64_t sv = 1;
        std::string id;
        std::optional<std::int64_t> ts;

        bool operator==(const Ping&) const = default;
    };

    // The cases in declaration order; Kind numbers them alike.

    using Payload = std::variant<Hello, DiscoverRequest, StatePatch, TemplateApply, ParamSet,
                                 ParamBatch, CameraSwitch, CameraScan, CameraMixSet,
                                 CameraMixToggle, TriggerFire, Clock, Panic, Subscribe, Ping>;
    enum class Kind {
        hello,
        discoverRequest,
        statePatch,
        templateApply,
        paramSet,
        paramBatch,
        cameraSwitch,
        cameraScan,
        cameraMixSet,
        cameraMixToggle,
        triggerFire,
        clock,
        panic,
        subscribe,
        ping,
    };
};

// One command of a remote controller, decoded or built in the application (OSC, MIDI, menus).
// Every payload begins with sv, id and ts; a command is an immutable value, safe to hand from
// the thread that decoded it to the main thread.
class ControlCommand
    : public ControlCommandPayloads,
      public ControlTaggedUnion<ControlCommandPayloads::Payload, ControlCommandPayloads::Kind> {
public:
    using ControlTaggedUnion::ControlTaggedUnion;
    using Kind = ControlCommandPayloads::Kind;
    using Payload = ControlCommandPayloads::Payload;

    // The "type" string of the case.
    std::string_view typeString() const { return typeString(kind()); }
    static std::string_view typeString(Kind kind);
    static std::optional<Kind> kindForType(std::string_view type);

    std::int64_t sv() const;
    const std::string& id() const;
    std::optional<std::int64_t> ts() const;

    // The flat wire form: "sv" 1 whatever the payload holds, "id", "type", "ts" when present,
    // then the payload keys.
    nlohmann::json toJSON() const;
    // The payload of kind from a parsed message object (the envelope already checked).
    static std::optional<ControlCommand> decodePayload(Kind kind, ControlFieldReader& reader,
                                                       const nlohmann::json& message);
};

template <>
struct ControlWireNames<ControlCommand::Kind> {
    static constexpr std::array<std::string_view, 15> names{
        "hello",          "discover.request",  "state.patch",   "template.apply",
        "param.set",      "param.batch",       "camera.switch", "camera.scan",
        "camera.mix.set", "camera.mix.toggle", "trigger.fire",  "clock",
        "panic",          "subscribe",         "ping",
    };
};

// Readers of the nested values of a command (ControlFieldReader).
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value, ControlRamp& out);
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value,
                 ControlCommand::Hello::ClientInfo& out);
bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value,
                 ControlCommand::ParamBatch::Entry& out);

inline std::string_view ControlCommand::typeString(Kind kind) {
    return wireString(kind);
}
inline std::optional<ControlCommand::Kind> ControlCommand::kindForType(std::string_view type) {
    return wireCase<Kind>(type);
}

}  // namespace lumetra
