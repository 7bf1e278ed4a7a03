// Bytes of a WebSocket session through the frame parser: every frame takes at least its header
// and at most the buffer, its payload stays under the cap, bytes after a frame never change
// it, and a payload echoed as a close reason still makes a valid close frame.
#include "Platform/Net/WSFrameParser.h"
#include "Platform/Net/WSFrameWriter.h"
#include "Platform/Text/UTF8.h"

#include "fuzz/support/FuzzRequire.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumetra;
    using fuzz::require;
    std::span<const std::uint8_t> buffer(data, size);
    while (true) {
        const auto result = WSFrameParser::parse(buffer);
        if (result.kind != WSFrameParseResult::Kind::frame) {
            if (result.kind == WSFrameParseResult::Kind::protocolError) {
                require(result.closeCode == 1002 || result.closeCode == 1003 ||
                        result.closeCode == 1007 || result.closeCode == 1009);
            }
            return 0;
        }
        require(result.consumed >= 6 && result.consumed <= buffer.size());
        require(result.payload.size() <= WSFrameParser::maximumPayload);
        const auto alone = WSFrameParser::parse(buffer.first(result.consumed));
        require(alone.kind == result.kind && alone.payload == result.payload &&
                alone.consumed == result.consumed);
        const std::string_view reason(reinterpret_cast<const char*>(result.payload.data()),
                                      result.payload.size());
        const auto close = WSFrameWriter::encodeCloseFrame(1000, reason);
        require(close.size() <= 2 + 125);
        if (isStrictUTF8(reason)) {
            require(isStrictUTF8(std::span(close).subspan(4)));
        }
        buffer = buffer.subspan(result.consumed);
    }
}
