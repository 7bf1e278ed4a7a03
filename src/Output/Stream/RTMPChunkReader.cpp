/*
 * Reassembles RTMP messages from a byte stream cut at arbitrary points. feed appends the bytes to
 * buffer_ and has parseChunk take chunks from it until one is incomplete, whose bytes wait for the
 * next call. Messages on different chunk streams may interleave, so streams_ keeps the last header
 * and the partial payload for each id. A chunk changes that state only once all its bytes are
 * present, which lets an incomplete one be parsed again from its first byte. held_ sums the
 * capacity of the unfinished payloads, and makeRoom checks it against a limit.
 */
#include "Output/Stream/RTMPChunkReader.h"

#include "Output/Stream/RTMPBytes.h"

#include <algorithm>

namespace lumetra {

std::string RTMPChunkReader::ReadError::description() const {
    const char* name = "missingPreviousHeader";
    switch (kind) {
        case Kind::missingPreviousHeader:
            name = "missingPreviousHeader";
            break;
        case Kind::headerInsideMessage:
            name = "headerInsideMessage";
            break;
        case Kind::chunkStreamIDTooLarge:
            name = "chunkStreamIDTooLarge";
            break;
        case Kind::unfinishedMessagesTooLarge:
            name = "unfinishedMessagesTooLarge";
            break;
    }
    return std::string(name) + "(" + std::to_string(chunkStreamID) + ")";
}

std::expected<std::vector<RTMPMessage>, RTMPChunkReader::ReadError> RTMPChunkReader::feed(
    std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    std::vector<RTMPMessage> completed;
    std::size_t position = 0;
    while (true) {
        auto consumed = parseChunk(position, completed);
        if (!consumed) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(position));
            return std::unexpected(consumed.error());
        }
        if (*consumed == 0) {
            break;
        }
        position += *consumed;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(position));
    return completed;
}

bool RTMPChunkReader::makeRoom(Stream& stream, std::size_t needed) {
    const std::size_t capacity = stream.payload.capacity();
    if (needed <= capacity) {
        return true;
    }
    // Doubling keeps the copies few and the message length caps it: with length 10000, capacity
    // 4096 and 4224 needed it reserves 8192, and the next growth goes to 10000.
    const std::size_t grown = std::min(stream.header.length, std::max(needed, capacity * 2));
    if (held_ - capacity + grown > maximumUnfinishedBytes) {
        return false;
    }
    stream.payload.reserve(grown);
    // reserve may give more than was asked, so the real capacity is counted.
    held_ = held_ - capacity + stream.payload.capacity();
    return true;
}

std::expected<std::size_t, RTMPChunkReader::ReadError> RTMPChunkReader::parseChunk(
    std::size_t position, std::vector<RTMPMessage>& completed) {
    const std::span<const std::uint8_t> data(buffer_);
    std::size_t at = position;
    auto need = [&](std::size_t count) { return data.size() - at >= count; };
    constexpr std::size_t notYet = 0;  // every chunk takes at least one byte

    if (!need(1)) {
        return notYet;
    }
    const std::uint8_t fmt = data[at] >> 6;
    std::uint32_t csid = data[at] & 0x3F;
    ++at;
    if (csid == 0) {
        if (!need(1)) {
            return notYet;
        }
        csid = std::uint32_t(data[at]) + 64;
        ++at;
    } else if (csid == 1) {
        if (!need(2)) {
            return notYet;
        }
        csid = std::uint32_t(data[at]) + 256 * std::uint32_t(data[at + 1]) + 64;
        at += 2;
        // The three-byte form reaches 65599, beyond the 16 bits of id below. Bytes 10 01 give 16 +
        // 256 + 64 = 336.
        if (csid > 0xFFFF) {
            return std::unexpected(ReadError{ReadError::Kind::chunkStreamIDTooLarge, csid});
        }
    }
    const auto id = std::uint16_t(csid);

    static constexpr std::size_t headerSizes[] = {11, 7, 3, 0};
    if (!need(headerSizes[fmt])) {
        return notYet;
    }
    auto found = streams_.find(id);
    // An id not seen before reads as an empty stream; the map gets its entry only at the commit.
    const Stream empty;
    const Stream& current = found == streams_.end() ? empty : found->second;
    const Header& previous = current.header;
    std::uint32_t field = 0;
    // Fields that a shorter header leaves out keep their previous values: fmt 1 lacks the stream
    // id, fmt 2 also the length and type, fmt 3 everything.
    std::size_t length = previous.length;
    std::uint8_t type = previous.type;
    std::uint32_t streamID = previous.streamID;
    if (fmt <= 2) {
        field = readBig(data.subspan(at, 3));
    }
    if (fmt <= 1) {
        length = readBig(data.subspan(at + 3, 3));
        type = data[at + 6];
    }
    if (fmt == 0) {
        // Unlike the other header fields, the stream id is little-endian: 01 00 00 00 is 1.
        streamID = std::uint32_t(data[at + 7]) | std::uint32_t(data[at + 8]) << 8 |
                   std::uint32_t(data[at + 9]) << 16 | std::uint32_t(data[at + 10]) << 24;
    }
    at += headerSizes[fmt];
    const bool fieldExtended = fmt <= 2 && field == 0xFFFFFF;
    std::uint32_t value = field;
    if (fieldExtended || (fmt == 3 && previous.extended)) {
        if (!need(4)) {
            return notYet;
        }
        value = readBig(data.subspan(at, 4));  // skipped by a fmt 3 chunk
        at += 4;
    }

    Header next = previous;  // the header after this chunk
    // Within a message only fmt 3 is accepted, and next stays the header the message began with.
    if (current.inProgress) {
        if (fmt != 3) {
            return std::unexpected(ReadError{ReadError::Kind::headerInsideMessage, id});
        }
    } else if (fmt == 0) {
        next = {true, value, 0, length, type, streamID, fieldExtended};
    } else if (!previous.hasHeader) {
        return std::unexpected(ReadError{ReadError::Kind::missingPreviousHeader, id});
    } else if (fmt <= 2) {
        // Here value is a delta: after 1000, a value of 40 gives 1040, and a fmt 3 chunk that
        // starts another message then gives 1080.
        next = {true, previous.timestamp + value, value,        length,
                type, previous.streamID,          fieldExtended};
    } else {
        next.timestamp = previous.timestamp + previous.delta;
    }

    const std::size_t already = current.inProgress ? current.payload.size() : 0;
    // With a chunk size of 128, a 300-byte message arrives as 128, 128 and 44. An empty message
    // takes nothing and completes at once.
    const std::size_t take =
        std::min(next.length - already, std::size_t(std::max<std::int32_t>(chunkSize_, 1)));
    if (!need(take)) {
        return notYet;
    }

    // The whole chunk is here: commit it.
    Stream& stream = streams_[id];
    if (!stream.inProgress) {
        stream.header = next;
        stream.inProgress = true;
        if (!makeRoom(stream, std::min(next.length, firstReservation))) {
            return std::unexpected(ReadError{ReadError::Kind::unfinishedMessagesTooLarge, id});
        }
    }
    if (!makeRoom(stream, stream.payload.size() + take)) {
        return std::unexpected(ReadError{ReadError::Kind::unfinishedMessagesTooLarge, id});
    }
    stream.payload.insert(stream.payload.end(), data.begin() + std::ptrdiff_t(at),
                          data.begin() + std::ptrdiff_t(at + take));
    at += take;

    if (stream.payload.size() == stream.header.length) {
        // Subtracted before the move, while the payload still has its capacity; the fresh vector
        // below starts again from none, in step with held_.
        held_ -= stream.payload.capacity();
        RTMPMessage message{stream.header.type, id, stream.header.streamID, stream.header.timestamp,
                            std::move(stream.payload)};
        stream.payload = {};
        stream.inProgress = false;
        if (message.type == RTMPMessage::setChunkSizeType && message.payload.size() >= 4) {
            // Without its top bit the size fits a positive int32. It governs the next chunk
            // parsed, even one from the same feed.
            const std::uint32_t size = readBig(std::span(message.payload).first(4)) & 0x7FFFFFFF;
            chunkSize_ = size == 0 ? 1 : std::int32_t(size);
        }
        completed.push_back(std::move(message));
    }
    return at - position;
}

}  // namespace lumetra
