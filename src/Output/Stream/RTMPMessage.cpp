/*
 * Builds the messages a publisher sends and sorts the replies it gets. The command builders encode
 * their values in a fixed order through one helper, the control builders write raw bytes, high
 * byte first, and all leave the timestamp at 0. commandReply goes the other way, from the payload
 * to a variant chosen by the command's name. The transaction number given to a builder is what
 * lets the caller match a later _result or _error to its request.
 */
#include "Output/Stream/RTMPMessage.h"

#include "Output/Stream/RTMPBytes.h"

namespace lumetra {

namespace {

// The message stream is 0 for commands about the connection as a whole; publish passes the id of
// the stream it acts on.
RTMPMessage command(std::uint32_t messageStream, const std::vector<AMF0Value>& values) {
    return {RTMPMessage::commandType, RTMPMessage::commandChunkStream, messageStream, 0,
            AMF0::encode(values)};
}

// A null info, a lookup that yields null and a value that is no string all give nullopt, so
// callers can pass on whatever the reply held.
std::optional<std::string> stringProperty(const AMF0Value* info, std::string_view key) {
    if (info == nullptr) {
        return std::nullopt;
    }
    const AMF0Value* value = (*info)[key];
    if (value == nullptr || value->asString() == nullptr) {
        return std::nullopt;
    }
    return *value->asString();
}

}  // namespace

RTMPMessage RTMPMessage::connect(const std::string& app, const std::string& tcUrl,
                                 double transaction) {
    return command(0, {AMF0Value::string("connect"), AMF0Value::number(transaction),
                       AMF0Value::makeObject({
                           {"app", AMF0Value::string(app)},
                           {"type", AMF0Value::string("nonprivate")},
                           {"flashVer", AMF0Value::string("FMLE/3.0 (compatible; Lumetra)")},
                           {"tcUrl", AMF0Value::string(tcUrl)},
                       })});
}

RTMPMessage RTMPMessage::releaseStream(const std::string& name, double transaction) {
    return command(0, {AMF0Value::string("releaseStream"), AMF0Value::number(transaction),
                       AMF0Value::null(), AMF0Value::string(name)});
}

RTMPMessage RTMPMessage::fcPublish(const std::string& name, double transaction) {
    return command(0, {AMF0Value::string("FCPublish"), AMF0Value::number(transaction),
                       AMF0Value::null(), AMF0Value::string(name)});
}

RTMPMessage RTMPMessage::createStream(double transaction) {
    return command(
        0, {AMF0Value::string("createStream"), AMF0Value::number(transaction), AMF0Value::null()});
}

// The answer is read as an OnStatus, which holds no transaction, so the number sent is a plain 0.
RTMPMessage RTMPMessage::publish(const std::string& name, std::uint32_t streamID,
                                 const std::string& publishType) {
    return command(streamID, {AMF0Value::string("publish"), AMF0Value::number(0), AMF0Value::null(),
                              AMF0Value::string(name), AMF0Value::string(publishType)});
}

RTMPMessage RTMPMessage::fcUnpublish(const std::string& name, double transaction) {
    return command(0, {AMF0Value::string("FCUnpublish"), AMF0Value::number(transaction),
                       AMF0Value::null(), AMF0Value::string(name)});
}

// The stream to delete is named by a number inside the command, while the message itself travels
// on message stream 0.
RTMPMessage RTMPMessage::deleteStream(std::uint32_t streamID, double transaction) {
    return command(0, {AMF0Value::string("deleteStream"), AMF0Value::number(transaction),
                       AMF0Value::null(), AMF0Value::number(double(streamID))});
}

RTMPMessage RTMPMessage::setDataFrameMetadata(std::uint32_t streamID,
                                              std::vector<AMF0Property> properties) {
    // Shares chunk stream 4 with the audio messages, so RTMPChunkWriter compresses the next audio
    // header against this message.
    return {dataType, audioChunkStream, streamID, 0,
            AMF0::encode({AMF0Value::string("@setDataFrame"), AMF0Value::string("onMetaData"),
                          AMF0Value::ecmaArray(std::move(properties))})};
}

RTMPMessage RTMPMessage::userControl(std::uint16_t event, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> payload{std::uint8_t(event >> 8), std::uint8_t(event)};
    payload.insert(payload.end(), data.begin(), data.end());
    return {userControlType, controlChunkStream, 0, 0, std::move(payload)};
}

RTMPMessage RTMPMessage::control(std::uint8_t type, std::uint32_t value) {
    const auto bytes = be32(value);
    return {type, controlChunkStream, 0, 0, {bytes.begin(), bytes.end()}};
}

// The type is tested first, so payloads of other messages are never decoded here. A name that is
// not recognised still comes back as Other, which lets the caller tell it from a message that is
// no command.
std::expected<std::optional<RTMPMessage::CommandReply>, AMF0::DecodeError>
RTMPMessage::commandReply() const {
    if (type != commandType) {
        return std::nullopt;
    }
    auto values = AMF0::decode(payload);
    if (!values) {
        return std::unexpected(values.error());
    }
    if (values->empty() || (*values)[0].asString() == nullptr) {
        return std::nullopt;
    }
    const std::string& name = *(*values)[0].asString();
    // A missing or non-numeric second value reads as 0, which matches neither connect (1) nor
    // createStream (4) in RTMPPublisher.
    const double transaction =
        values->size() > 1 && (*values)[1].asNumber() ? *(*values)[1].asNumber() : 0;
    // The command object (the third value) is never looked at.
    const AMF0Value* info = values->size() >= 4 ? &(*values)[3] : nullptr;
    if (name == "_result") {
        Result result{transaction, std::nullopt};
        if (info != nullptr && info->asNumber() != nullptr) {
            const double id = *info->asNumber();
            // The range test has to come before the cast, because converting a double that does
            // not fit is undefined. 1.0 gives stream 1; -1.0 and NaN leave streamID empty.
            if (id >= 0 && id <= 4294967295.0) {
                result.streamID = std::uint32_t(id);
            }
        }
        return result;
    }
    if (name == "_error") {
        return Error{transaction, stringProperty(info, "code"),
                     stringProperty(info, "description")};
    }
    if (name == "onStatus") {
        // Absent fields become empty strings here, whereas Error keeps them as nullopt.
        return OnStatus{stringProperty(info, "level").value_or(""),
                        stringProperty(info, "code").value_or(""),
                        stringProperty(info, "description").value_or("")};
    }
    return Other{name, transaction};
}

}  // namespace lumetra
