#pragma once

#include "Output/Stream/RTMPMessage.h"

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace lumetra {

// Reassembles whole RTMP messages from inbound bytes that arrive in pieces of any size, and
// applies a received Set Chunk Size itself. A value: one per connection attempt.
//
// The server's input is bounded: a message's first chunk reserves at most 64 KiB and the
// payload grows as its data comes, unfinished messages on all chunk streams together hold at
// most 16 MiB, and a chunk stream id above 65535 is an error.
class RTMPChunkReader {
public:
    static constexpr std::size_t firstReservation = 64 * 1024;
    static constexpr std::size_t maximumUnfinishedBytes = 16 * 1024 * 1024;

    struct ReadError {
        enum class Kind {
            missingPreviousHeader,
            headerInsideMessage,
            chunkStreamIDTooLarge,
            unfinishedMessagesTooLarge,
        };
        Kind kind = Kind::missingPreviousHeader;
        std::uint32_t chunkStreamID = 0;

        // The case name with the chunk stream id in parentheses: "missingPreviousHeader(5)".
        std::string description() const;
        friend bool operator==(const ReadError&, const ReadError&) = default;
    };

    // The messages these bytes complete, in the order their last chunks arrived. After an
    // error the reader is spent; messages completed earlier in the same call are not returned.
    std::expected<std::vector<RTMPMessage>, ReadError> feed(std::span<const std::uint8_t> bytes);

    std::int32_t chunkSize() const { return chunkSize_; }
    // Bytes reserved for unfinished messages, over all chunk streams.
    std::size_t heldBytes() const { return held_; }

private:
    // The last full header of a chunk stream, as later headers lean on it.
    struct Header {
        bool hasHeader = false;
        std::uint32_t timestamp = 0;
        std::uint32_t delta = 0;
        std::size_t length = 0;
        std::uint8_t type = 0;
        std::uint32_t streamID = 0;
        bool extended = false;
    };
    struct Stream {
        Header header;
        bool inProgress = false;
        std::vector<std::uint8_t> payload;
    };

    // The bytes one chunk at position takes, 0 while the buffer does not hold all of it yet.
    std::expected<std::size_t, ReadError> parseChunk(std::size_t position,
                                                     std::vector<RTMPMessage>& completed);
    bool makeRoom(Stream& stream, std::size_t needed);

    std::int32_t chunkSize_ = 128;
    std::map<std::uint16_t, Stream> streams_;
    std::vector<std::uint8_t> buffer_;
    std::size_t held_ = 0;
};

}  // namespace lumetra
