// libFuzzer target: the RTMP chunk reader on arbitrary bytes fed in pieces of the fuzzer's
// choosing, every completed message passed through commandReply(). The first two bytes seed
// the piece sizes (1 to 4096 bytes); the rest is what the server sends.
#include "Output/Stream/RTMPChunkReader.h"
#include "fuzz/support/FuzzRequire.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    std::uint32_t state = (std::uint32_t(data[0]) << 8 | data[1]) | 1;
    const std::span<const std::uint8_t> stream(data + 2, size - 2);
    lumetra::RTMPChunkReader reader;
    std::size_t at = 0;
    while (at < stream.size()) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const std::size_t piece = std::min<std::size_t>(stream.size() - at, state % 4096 + 1);
        auto messages = reader.feed(stream.subspan(at, piece));
        at += piece;
        lumetra::fuzz::require(reader.heldBytes() <=
                               lumetra::RTMPChunkReader::maximumUnfinishedBytes);
        if (!messages) {
            return 0;
        }
        for (const auto& message : *messages) {
            (void)message.commandReply();
        }
    }
    return 0;
}
