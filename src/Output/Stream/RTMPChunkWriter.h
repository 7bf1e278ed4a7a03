#pragma once

#include "Output/Stream/RTMPMessage.h"

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

namespace lumetra {

// Turns whole RTMP messages into the bytes of their chunks, compressing each chunk header
// against the previous message on the same chunk stream. A value: one per connection attempt.
class RTMPChunkWriter {
public:
    // The 3-byte length field's limit: a payload of 16 MiB or more cannot be written.
    static constexpr std::size_t maximumPayload = 0xFFFFFF;

    struct WriteError {
        std::size_t length = 0;
        std::string description() const;  // "payloadTooLarge(<length>)"
        friend bool operator==(const WriteError&, const WriteError&) = default;
    };

    struct Last {
        std::uint32_t timestamp = 0;
        std::size_t length = 0;
        std::uint8_t type = 0;
        std::uint32_t streamID = 0;
    };

    // Payload bytes per chunk; the publisher raises it to 4096 after sending Set Chunk Size.
    std::int32_t chunkSize = 128;

    // All the chunks of one message, in one buffer (so a video frame is one send). Refuses a
    // payload too long for the length field; nothing is recorded then.
    std::expected<std::vector<std::uint8_t>, WriteError> write(const RTMPMessage& message);

private:
    std::map<std::uint16_t, Last> last_;
};

}  // namespace lumetra
