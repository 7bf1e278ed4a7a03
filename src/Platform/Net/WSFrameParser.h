#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace lumetra {

enum class WSFrameKind { text, binary, close, ping, pong };

// Who sent the frames read: a client masks every frame, a server none.
enum class WSFrameSender { client, server };

struct WSFrameParseResult {
    enum class Kind { frame, needMore, protocolError };
    Kind kind = Kind::needMore;
    // For frame: the payload unmasked, and the bytes the frame took from the buffer.
    WSFrameKind frameKind = WSFrameKind::text;
    std::vector<std::uint8_t> payload;
    std::size_t consumed = 0;
    // For protocolError: the close code and reason the session closes with.
    std::uint16_t closeCode = 0;
    std::string_view reason;
};

// Reads the frame at the front of the buffer that the sender sent (RFC 6455, without
// fragmentation or extensions). Refused, each with its close code: fragments (1003), a reserved
// bit, an unknown opcode, an unmasked frame from a client or a masked one from a server, a control
// frame over 125 bytes or without FIN, a 64-bit length with its top bit set, a close frame of one
// byte, with a code not allowed on the wire or a reason that is not UTF-8 (1002), a length over 1
// MiB (1009, from the header alone) and a text frame that is not UTF-8 (1007). Pure; the buffer is
// not changed.
namespace WSFrameParser {

// The largest payload accepted, the codec's message limit.
inline constexpr std::uint64_t maximumPayload = 1048576;

WSFrameParseResult parse(std::span<const std::uint8_t> buffer,
                         WSFrameSender sender = WSFrameSender::client);

}  // namespace WSFrameParser

}  // namespace lumetra
