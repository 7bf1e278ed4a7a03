/*
 * Writes each message as one buffer: a first header whose form depends on the last message of the
 * same chunk stream, then the payload cut into pieces with a short continuation header before each
 * later one. The map last_ carries that compression state from call to call, so the buffers have
 * to reach the peer complete and in the order they were written.
 */
#include "Output/Stream/RTMPChunkWriter.h"

#include "Output/Stream/RTMPBytes.h"

#include <algorithm>

namespace lumetra {

std::string RTMPChunkWriter::WriteError::description() const {
    return "payloadTooLarge(" + std::to_string(length) + ")";
}

std::expected<std::vector<std::uint8_t>, RTMPChunkWriter::WriteError> RTMPChunkWriter::write(
    const RTMPMessage& message) {
    const std::size_t length = message.payload.size();
    if (length > maximumPayload) {
        return std::unexpected(WriteError{length});
    }
    // A chunkSize below 1 counts as 1, since the division and the loop below need a positive step.
    const std::size_t size = std::size_t(std::max<std::int32_t>(chunkSize, 1));
    const std::uint16_t csid = message.chunkStreamID;
    const std::uint32_t timestamp = message.timestamp;

    std::uint8_t fmt = 0;
    std::uint32_t value = timestamp;
    // The shorter headers carry a time difference and no message stream id, so a time that runs
    // back or another stream id needs the full header. With 1000 recorded, a message at 1040
    // carries 40, with fmt 2 if type and length match as well, else fmt 1.
    if (auto previous = last_.find(csid); previous != last_.end() &&
                                          previous->second.streamID == message.messageStreamID &&
                                          timestamp >= previous->second.timestamp) {
        value = timestamp - previous->second.timestamp;
        fmt = previous->second.type == message.type && previous->second.length == length ? 2 : 1;
    }
    last_[csid] = Last{timestamp, length, message.type, message.messageStreamID};

    const bool extended = value >= 0xFFFFFF;
    std::vector<std::uint8_t> out;
    out.reserve(length + 5 * (length / size) + 18);
    appendRTMPBasicHeader(out, fmt, csid);
    const auto field = be24(extended ? 0xFFFFFF : value);
    out.insert(out.end(), field.begin(), field.end());
    if (fmt <= 1) {
        const auto lengthField = be24(std::uint32_t(length));
        out.insert(out.end(), lengthField.begin(), lengthField.end());
        out.push_back(message.type);
    }
    if (fmt == 0) {
        const std::uint32_t stream = message.messageStreamID;  // little-endian on the wire
        for (int shift = 0; shift < 32; shift += 8) {
            out.push_back(std::uint8_t(stream >> shift));
        }
    }
    const auto extendedField = be32(value);
    if (extended) {
        out.insert(out.end(), extendedField.begin(), extendedField.end());
    }
    std::size_t written = std::min(length, size);
    out.insert(out.end(), message.payload.begin(),
               message.payload.begin() + std::ptrdiff_t(written));
    while (written < length) {
        appendRTMPBasicHeader(out, 3, csid);
        // The extended value is repeated in each continuation chunk of the message.
        if (extended) {
            out.insert(out.end(), extendedField.begin(), extendedField.end());
        }
        // 300 payload bytes at a size of 128 go out as 128, 128 and 44.
        const std::size_t piece = std::min(length - written, size);
        out.insert(out.end(), message.payload.begin() + std::ptrdiff_t(written),
                   message.payload.begin() + std::ptrdiff_t(written + piece));
        written += piece;
    }
    return out;
}

}  // namespace lumetra
