#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace lumetra {

// One OSC argument. Floats compare numerically (a NaN equals nothing), blobs byte by byte.
struct OSCArg {
    enum class Kind { int32, float32, string, blob, true_, false_, nil_ };

    static OSCArg int32(std::int32_t value) { return {Kind::int32, value}; }
    static OSCArg float32(float value) { return {Kind::float32, value}; }
    static OSCArg string(std::string value) { return {Kind::string, std::move(value)}; }
    static OSCArg blob(std::vector<std::uint8_t> value) { return {Kind::blob, std::move(value)}; }
    static OSCArg true_() { return {Kind::true_, std::monostate{}}; }
    static OSCArg false_() { return {Kind::false_, std::monostate{}}; }
    static OSCArg nil_() { return {Kind::nil_, std::monostate{}}; }

    Kind kind = Kind::nil_;
    std::variant<std::monostate, std::int32_t, float, std::string, std::vector<std::uint8_t>> value;

    bool operator==(const OSCArg& other) const = default;
};

struct OSCMessage {
    // As received: no pattern matching is done anywhere.
    std::string address;
    std::vector<OSCArg> arguments;

    bool operator==(const OSCMessage& other) const = default;
};

// Decodes OSC 1.0 datagrams (big-endian numbers, strings padded to 4 bytes, "#bundle" bundles)
// into their messages in packet order; time tags are read past. Never encodes. Every read is
// bounds-checked. Pure; any thread.
namespace OSCCodec {

enum class CapViolation { tooDeep, tooManyMessages };

inline constexpr std::uint8_t bundleHeader[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};
// Bundles nest at depths 0 to 7.
inline constexpr int maximumDepth = 7;
inline constexpr std::size_t maximumMessages = 64;

// Appends the datagram's messages. A violation rejects the datagram whole: the caller drops
// what was appended.
std::optional<CapViolation> decodePacket(std::span<const std::uint8_t> bytes, int depth,
                                         std::vector<OSCMessage>& messages);
std::optional<OSCMessage> decodeMessage(std::span<const std::uint8_t> bytes);
// The string at offset and the offset after its padding (which may lie past the end).
std::optional<std::pair<std::string, std::size_t>> readOSCString(
    std::span<const std::uint8_t> bytes, std::size_t offset);
std::optional<std::uint32_t> readUInt32BE(std::span<const std::uint8_t> bytes, std::size_t offset);

}  // namespace OSCCodec

}  // namespace lumetra
