/*
 * Reads OSC datagrams into messages without trusting any length they state. decodePacket tells a
 * bundle from a single message and calls itself for each bundle element, while decodeMessage reads
 * the address, the type tags and then one argument per tag. Both rest on two readers that return
 * nothing when the bytes run out. Damaged data drops a message or ends a bundle quietly; exceeding
 * the depth or message cap is reported, and the report passes up through every level.
 */
#include "Control/Transports/OSCCodec.h"

#include "Platform/Text/UTF8.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace lumetra::OSCCodec {

namespace {

// Rounds up to a multiple of four: 0 stays 0, 5 becomes 8 and 8 stays 8.
std::size_t paddedToFour(std::size_t count) {
    return (count + 3) / 4 * 4;
}

}  // namespace

std::optional<std::uint32_t> readUInt32BE(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // The offset is tested first because the subtraction is unsigned and would wrap for an offset
    // past the end. Callers may therefore pass a cursor that padding has carried beyond the data.
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        return std::nullopt;
    }
    return std::uint32_t(bytes[offset]) << 24 | std::uint32_t(bytes[offset + 1]) << 16 |
           std::uint32_t(bytes[offset + 2]) << 8 | std::uint32_t(bytes[offset + 3]);
}

std::optional<std::pair<std::string, std::size_t>> readOSCString(
    std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size()) {
        return std::nullopt;
    }
    const auto rest = bytes.subspan(offset);
    const auto zero = std::find(rest.begin(), rest.end(), std::uint8_t(0));
    // The terminating zero is required; text that runs to the end of the data is refused.
    if (zero == rest.end()) {
        return std::nullopt;
    }
    const auto text = rest.first(std::size_t(zero - rest.begin()));
    if (!isStrictUTF8(text)) {
        return std::nullopt;
    }
    // The terminator counts towards the padding: "abc" takes 4 bytes and "/abc" takes 8. The
    // padding bytes themselves are neither read nor checked.
    return std::pair(std::string(text.begin(), text.end()), offset + paddedToFour(text.size() + 1));
}

std::optional<OSCMessage> decodeMessage(std::span<const std::uint8_t> bytes) {
    auto address = readOSCString(bytes, 0);
    if (!address) {
        return std::nullopt;
    }
    OSCMessage message{std::move(address->first), {}};
    // A message with no type tags is valid and has no arguments. The same holds below when the tag
    // string is unreadable or lacks its leading comma.
    if (address->second >= bytes.size()) {
        return message;
    }
    const auto tags = readOSCString(bytes, address->second);
    if (!tags || !tags->first.starts_with(',')) {
        return message;
    }
    // The tags and the argument data are walked side by side: cursor marks the next argument and
    // moves only for tags that carry data. An argument that is cut short rejects the whole
    // message.
    std::size_t cursor = tags->second;
    for (const char tag : std::string_view(tags->first).substr(1)) {
        switch (tag) {
            case 'i':
            case 'f': {
                const auto value = readUInt32BE(bytes, cursor);
                if (!value) {
                    return std::nullopt;
                }
                // The four bytes are reinterpreted, not converted: 0xFFFFFFFF as 'i' is -1 and
                // 0x3F800000 as 'f' is 1.0.
                message.arguments.push_back(tag == 'i'
                                                ? OSCArg::int32(std::bit_cast<std::int32_t>(*value))
                                                : OSCArg::float32(std::bit_cast<float>(*value)));
                cursor += 4;
                break;
            }
            case 's':
            case 'S': {
                auto text = readOSCString(bytes, cursor);
                if (!text) {
                    return std::nullopt;
                }
                message.arguments.push_back(OSCArg::string(std::move(text->first)));
                cursor = text->second;
                break;
            }
            case 'b': {
                const auto size = readUInt32BE(bytes, cursor);
                // The size was read at cursor, so cursor + 4 is within the data and the
                // subtraction cannot wrap. Sizes with the top bit set are negative in OSC and are
                // refused.
                if (!size || std::int32_t(*size) < 0 || bytes.size() - (cursor + 4) < *size) {
                    return std::nullopt;
                }
                const auto blob = bytes.subspan(cursor + 4, *size);
                message.arguments.push_back(OSCArg::blob({blob.begin(), blob.end()}));
                // May land past the end when the last blob lacks its padding; a later read then
                // fails its own bounds check.
                cursor = cursor + 4 + paddedToFour(*size);
                break;
            }
            case 'T':
                message.arguments.push_back(OSCArg::true_());
                break;
            case 'F':
                message.arguments.push_back(OSCArg::false_());
                break;
            case 'N':
            case 'I':
                message.arguments.push_back(OSCArg::nil_());
                break;
            default:
                // A type this codec does not read ends the list; what came before stands.
                return message;
        }
    }
    return message;
}

std::optional<CapViolation> decodePacket(std::span<const std::uint8_t> bytes, int depth,
                                         std::vector<OSCMessage>& messages) {
    if (bytes.size() < 4) {
        return std::nullopt;
    }
    // 16 bytes are the 8-byte header and the 8-byte time tag. Anything shorter is read as a plain
    // message, even if it starts with "#bundle".
    if (bytes.size() >= 16 && std::memcmp(bytes.data(), bundleHeader, 8) == 0) {
        if (depth > maximumDepth) {
            return CapViolation::tooDeep;
        }
        std::size_t cursor = 16;  // past the time tag
        // cursor never passes the end, since each element is checked to fit before it is stepped
        // over; this keeps the unsigned subtractions from wrapping.
        while (bytes.size() - cursor >= 4) {
            const std::uint32_t size = *readUInt32BE(bytes, cursor);
            if (std::int32_t(size) < 0 || bytes.size() - cursor - 4 < size) {
                // An element whose size does not fit ends this bundle, but the messages already
                // appended stay.
                break;
            }
            if (auto violation =
                    decodePacket(bytes.subspan(cursor + 4, size), depth + 1, messages)) {
                return violation;
            }
            cursor += 4 + size;
        }
        return std::nullopt;
    }
    if (auto message = decodeMessage(bytes)) {
        // The count runs over the whole datagram, as nested bundles append to the same list: 64
        // messages fit and the 65th is a violation.
        if (messages.size() >= maximumMessages) {
            return CapViolation::tooManyMessages;
        }
        messages.push_back(std::move(*message));
    }
    return std::nullopt;
}

}  // namespace lumetra::OSCCodec
