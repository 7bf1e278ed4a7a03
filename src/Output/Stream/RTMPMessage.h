#pragma once

#include "Output/Stream/AMF0.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lumetra {

// One whole RTMP message before chunking, with the builders of every message the publisher
// sends and the parser of the command replies it acts on.
struct RTMPMessage {
    // Message type ids.
    static constexpr std::uint8_t setChunkSizeType = 1;
    static constexpr std::uint8_t acknowledgementType = 3;
    static constexpr std::uint8_t userControlType = 4;
    static constexpr std::uint8_t windowAcknowledgementSizeType = 5;
    static constexpr std::uint8_t audioType = 8;
    static constexpr std::uint8_t videoType = 9;
    static constexpr std::uint8_t dataType = 18;
    static constexpr std::uint8_t commandType = 20;
    // Chunk streams the publisher uses.
    static constexpr std::uint16_t controlChunkStream = 2;
    static constexpr std::uint16_t commandChunkStream = 3;
    static constexpr std::uint16_t audioChunkStream = 4;
    static constexpr std::uint16_t videoChunkStream = 6;

    std::uint8_t type = 0;
    std::uint16_t chunkStreamID = 0;
    std::uint32_t messageStreamID = 0;
    std::uint32_t timestamp = 0;
    std::vector<std::uint8_t> payload;

    friend bool operator==(const RTMPMessage&, const RTMPMessage&) = default;

    struct Result {
        double transaction = 0;
        std::optional<std::uint32_t> streamID;
        friend bool operator==(const Result&, const Result&) = default;
    };
    struct Error {
        double transaction = 0;
        std::optional<std::string> code;
        std::optional<std::string> description;
        friend bool operator==(const Error&, const Error&) = default;
    };
    struct OnStatus {
        std::string level;
        std::string code;
        std::string description;
        friend bool operator==(const OnStatus&, const OnStatus&) = default;
    };
    struct Other {
        std::string name;
        double transaction = 0;
        friend bool operator==(const Other&, const Other&) = default;
    };
    using CommandReply = std::variant<Result, Error, OnStatus, Other>;

    static RTMPMessage connect(const std::string& app, const std::string& tcUrl,
                               double transaction);
    static RTMPMessage releaseStream(const std::string& name, double transaction);
    static RTMPMessage fcPublish(const std::string& name, double transaction);
    static RTMPMessage createStream(double transaction);
    static RTMPMessage publish(const std::string& name, std::uint32_t streamID,
                               const std::string& publishType);
    static RTMPMessage fcUnpublish(const std::string& name, double transaction);
    static RTMPMessage deleteStream(std::uint32_t streamID, double transaction);
    static RTMPMessage setDataFrameMetadata(std::uint32_t streamID,
                                            std::vector<AMF0Property> properties);
    static RTMPMessage userControl(std::uint16_t event, const std::vector<std::uint8_t>& data);
    // Set Chunk Size, Window Acknowledgement Size, Acknowledgement: a 4-byte value on chunk
    // stream 2.
    static RTMPMessage control(std::uint8_t type, std::uint32_t value);

    // For a command message (type 20) whose first value is a name: the reply it carries. None
    // for other messages; the payload's AMF0 error when it does not decode.
    std::expected<std::optional<CommandReply>, AMF0::DecodeError> commandReply() const;
};

}  // namespace lumetra
