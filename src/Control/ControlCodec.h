#pragma once

#include "Control/ControlCommand.h"
#include "Control/ControlEncodingError.h"
#include "Control/ControlError.h"
#include "Control/ControlEvent.h"
#include "Control/ControlFieldReader.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumetra {

// The structure read first from every message.
struct ControlEnvelope {
    std::int64_t sv = 0;
    std::optional<std::string> id;
    std::string type;
    std::optional<std::int64_t> ts;

    // "id" and "ts" left out when absent.
    nlohmann::json toJSON() const;

    bool operator==(const ControlEnvelope&) const = default;
};

bool decodeValue(ControlFieldReader& reader, const nlohmann::json& value, ControlEnvelope& out);

// The protocol's one JSON reader and writer, and the decoding of commands. Stateless and pure:
// every function may run on any thread, none logs, none throws.
namespace ControlCodec {

// What a message may hold. Passing one is malformed data at the path where it was passed, and
// the rest is not read.
inline constexpr std::size_t maxMessageBytes = 1'048'576;
inline constexpr std::size_t maxNesting = 32;
inline constexpr std::size_t maxMembers = 1024;
// Keys and strings, in UTF-8 bytes; the top-level "id" and "type" are judged by the envelope
// checks instead.
inline constexpr std::size_t maxStringBytes = 4096;
inline constexpr std::size_t maxIDBytes = 128;

// The shared decoder: exactly one JSON value (a byte-order mark skipped, nothing after it; the
// last of duplicate keys wins). Not JSON, or a limit passed, is dataCorrupted.
std::expected<nlohmann::json, ControlDecodingFailure> parse(std::string_view text);

// The shared encoder: keys sorted at every level, compact, invalid UTF-8 written as U+FFFD.
// Fails on a number that is not finite anywhere in the value.
std::expected<std::string, ControlEncodingError> write(const nlohmann::json& value);

// A double as the writer spells it ("120.0", "0.25", "1e+20"); "nan", "inf" and "-inf" for
// the values it cannot write.
std::string formatNumber(double value);

// The bytes of one message to a command, or to the one error that answers it.
std::expected<ControlCommand, ControlError> decodeCommand(std::string_view bytes);
std::expected<ControlCommand, ControlError> decodeCommand(std::span<const std::uint8_t> bytes);

// The error for a failure met while reading the payload of a message of type `type`.
ControlError decodingFailure(const ControlDecodingFailure& failure, std::optional<std::string> id,
                             std::string_view type);

// "client.role", "entries[3].value", "$" for the message as a whole.
std::string fieldPath(std::span<const ControlCodingKey> path);

// The bytes of one event (or command), with nothing around them.
std::expected<std::string, ControlEncodingError> encode(const ControlEvent& event);
std::expected<std::string, ControlEncodingError> encode(const ControlCommand& command);

}  // namespace ControlCodec

}  // namespace lumetra
