/*
 * Checks the RTMP messages that are built for a server and the parsing of the commands it sends
 * back. The connect payload is compared with bytes written out by hand, whereas the other command
 * payloads are compared with AMF0::encode output, so those cases check the values and their order
 * and leave the encoding itself to the connect test.
 */
#include "Output/Stream/RTMPMessage.h"

#include "WireBytes.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using testing::ascii;
using testing::Bytes;
using testing::concat;
using testing::hex;

Bytes amf(const std::vector<AMF0Value>& values) {
    return AMF0::encode(values);
}

AMF0Value str(const char* text) {
    return AMF0Value::string(text);
}

AMF0Value num(double value) {
    return AMF0Value::number(value);
}

TEST(RTMPMessageTests, ConnectPayloadByteForByte) {
    const auto connect = RTMPMessage::connect("live", "rtmp://h:1935/live", 1);
    EXPECT_EQ(connect.type, 20);
    EXPECT_EQ(connect.chunkStreamID, 3);
    EXPECT_EQ(connect.messageStreamID, 0u);
    // A property name has a two-byte length and no type marker, while its string value starts with
    // the marker 02. The high length byte is fixed at 0, so names and values must stay below 256
    // bytes.
    const auto stringProperty = [](const char* key, const char* value) {
        const std::string k(key);
        const std::string v(value);
        return concat({Bytes{0, std::uint8_t(k.size())}, ascii(k),
                       Bytes{0x02, 0, std::uint8_t(v.size())}, ascii(v)});
    };
    EXPECT_EQ(connect.payload,
              concat({hex("02 00 07"), ascii("connect"), hex("00 3F F0 00 00 00 00 00 00 03"),
                      stringProperty("app", "live"), stringProperty("type", "nonprivate"),
                      stringProperty("flashVer", "FMLE/3.0 (compatible; Lumetra)"),
                      stringProperty("tcUrl", "rtmp://h:1935/live"), hex("00 00 09")}));
}

TEST(RTMPMessageTests, CommandBuildersPutTheirValuesWhereTheyBelong) {
    struct Case {
        const char* name;
        RTMPMessage message;
        std::uint32_t messageStream;
        Bytes payload;
    };
    // Differing numbers reveal swapped arguments: deleteStream(7, 6) must put transaction 6 second
    // and stream 7 last. Of these commands only publish travels on the media stream itself, and it
    // has transaction 0.
    const Case cases[] = {
        {"createStream", RTMPMessage::createStream(4), 0,
         amf({str("createStream"), num(4), AMF0Value::null()})},
        {"releaseStream", RTMPMessage::releaseStream("key", 2), 0,
         amf({str("releaseStream"), num(2), AMF0Value::null(), str("key")})},
        {"FCPublish", RTMPMessage::fcPublish("key", 3), 0,
         amf({str("FCPublish"), num(3), AMF0Value::null(), str("key")})},
        {"publish", RTMPMessage::publish("key", 7, "live"), 7,
         amf({str("publish"), num(0), AMF0Value::null(), str("key"), str("live")})},
        {"FCUnpublish", RTMPMessage::fcUnpublish("key", 5), 0,
         amf({str("FCUnpublish"), num(5), AMF0Value::null(), str("key")})},
        {"deleteStream", RTMPMessage::deleteStream(7, 6), 0,
         amf({str("deleteStream"), num(6), AMF0Value::null(), num(7)})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message.type, 20) << c.name;
        EXPECT_EQ(c.message.chunkStreamID, 3) << c.name;
        EXPECT_EQ(c.message.messageStreamID, c.messageStream) << c.name;
        EXPECT_EQ(c.message.timestamp, 0u) << c.name;
        EXPECT_EQ(c.message.payload, c.payload) << c.name;
    }
    // The event type is put in front of the data as two big-endian bytes, so 7 becomes 00 07.
    const auto ping = RTMPMessage::userControl(7, hex("00 00 12 34"));
    EXPECT_EQ(ping.type, 4);
    EXPECT_EQ(ping.chunkStreamID, 2);
    EXPECT_EQ(ping.payload, hex("00 07 00 00 12 34"));
    const auto metadata = RTMPMessage::setDataFrameMetadata(
        7, {{"width", num(1920)}, {"stereo", AMF0Value::boolean(true)}});
    EXPECT_EQ(metadata.type, 18);
    EXPECT_EQ(metadata.chunkStreamID, 4);
    EXPECT_EQ(metadata.messageStreamID, 7u);
    EXPECT_EQ(
        metadata.payload,
        amf({str("@setDataFrame"), str("onMetaData"),
             AMF0Value::ecmaArray({{"width", num(1920)}, {"stereo", AMF0Value::boolean(true)}})}));
    // 2500000 is 0x2625A0, written as four big-endian bytes.
    EXPECT_EQ(RTMPMessage::control(5, 2500000).payload, hex("00 26 25 A0"));
}

TEST(RTMPMessageTests, CommandRepliesParsed) {
    using Reply = RTMPMessage::CommandReply;
    // Has neither level nor description. An Error reports the absent description as nullopt, while
    // an OnStatus turns absent fields into empty strings, as the bare status case shows.
    const AMF0Value badName = AMF0Value::makeObject({{"code", str("NetStream.Publish.BadName")}});
    const AMF0Value status = AMF0Value::makeObject({{"level", str("status")},
                                                    {"code", str("NetStream.Publish.Start")},
                                                    {"description", str("go")}});
    struct Case {
        const char* name;
        std::vector<AMF0Value> values;
        std::optional<Reply> reply;
    };
    // A stream id counts only if the fourth value is a number that fits 32 unsigned bits: an
    // object, -1 and 5000000000 give none, and 1.9 is cut to 1. An unusable id does not spoil the
    // reply, which keeps its transaction; a transaction that is not a number reads as 0.
    const Case cases[] = {
        {"createStream result",
         {str("_result"), num(4), AMF0Value::null(), num(1)},
         RTMPMessage::Result{4, 1}},
        {"connect result",
         {str("_result"), num(1), AMF0Value::makeObject({}), status},
         RTMPMessage::Result{1, std::nullopt}},
        {"negative id",
         {str("_result"), num(4), AMF0Value::null(), num(-1)},
         RTMPMessage::Result{4, std::nullopt}},
        {"id too large",
         {str("_result"), num(4), AMF0Value::null(), num(5000000000)},
         RTMPMessage::Result{4, std::nullopt}},
        {"fraction dropped",
         {str("_result"), num(4), AMF0Value::null(), num(1.9)},
         RTMPMessage::Result{4, 1}},
        {"transaction not a number", {str("_result"), str("x")}, RTMPMessage::Result{0, {}}},
        {"error",
         {str("_error"), num(2), AMF0Value::null(), badName},
         RTMPMessage::Error{2, "NetStream.Publish.BadName", std::nullopt}},
        {"status",
         {str("onStatus"), num(0), AMF0Value::null(), status},
         RTMPMessage::OnStatus{"status", "NetStream.Publish.Start", "go"}},
        {"bare status", {str("onStatus"), num(0)}, RTMPMessage::OnStatus{"", "", ""}},
        {"other", {str("onBWDone"), num(0)}, RTMPMessage::Other{"onBWDone", 0}},
        {"no name", {num(3), str("_result")}, std::nullopt},
    };
    for (const auto& c : cases) {
        RTMPMessage message{20, 3, 0, 0, amf(c.values)};
        auto reply = message.commandReply();
        // The result has two layers. This checks only that the payload could be decoded; whether
        // it was a command at all is the optional inside, which is empty for the case without a
        // name.
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(*reply, c.reply) << c.name;
    }
    // The same values in a message of type 18 are not a command reply, and that is no error
    // either.
    RTMPMessage data{18, 4, 1, 0, amf({str("_result"), num(1)})};
    EXPECT_EQ(*data.commandReply(), std::nullopt);
    // The string announces 5 bytes but only one follows, so decoding fails and the outer layer
    // carries the error.
    RTMPMessage broken{20, 3, 0, 0, hex("02 00 05 61")};
    ASSERT_FALSE(broken.commandReply());
    EXPECT_EQ(broken.commandReply().error().kind, AMF0::DecodeError::Kind::truncated);
}

}  // namespace
}  // namespace lumetra
