/*
 * Fixes the exact bytes written for events and commands, and checks that reading them back
 * restores the values. Expected JSON is compared as text, so key order, number spelling and the
 * choice between leaving a field out and writing it empty all matter here. Further tests cover
 * values that cannot be written, defaults filled in on reading, how an outcome turns into a single
 * event, and the wire strings of error codes. A shared discover reply serves both the exact
 * comparison and a failure case.
 */
#include "Control/ControlCodec.h"
#include "Control/ControlOutcome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace lumetra {
namespace {

using DiscoverReply = ControlEvent::DiscoverReply;

// Returns an empty string when encoding fails, so the comparison in the caller fails too instead
// of reading a missing value.
std::string bytesOf(const ControlEvent& event) {
    auto encoded = ControlCodec::encode(event);
    EXPECT_TRUE(encoded.has_value()) << (encoded ? "" : encoded.error().description);
    return encoded.value_or("");
}

// The encoding table spells out the bytes of this reply, so a change here must be repeated there.
// Effects, visuals and the tunable's visible flag are left at their defaults on purpose of
// comparison: they are still written, as empty lists and true.
DiscoverReply smallDiscoverReply() {
    DiscoverReply reply;
    reply.sv = 7;  // written as 1 all the same
    reply.id = "d";
    reply.state.bpm = 120;
    reply.state.styles = {"mono"};
    reply.state.cameraProgram = {};
    reply.state.blackout = false;
    DiscoverReply::TunableSnapshot look;
    look.kind = "visual";
    look.id = "bands";
    look.name = "Bands";
    look.enabled = true;
    look.cost = "low";
    // The last two flags are visible and sessionOnly. The first parameter has the usual true and
    // false, and both keys are left out of its JSON; the second has false and true, and both are
    // written.
    look.parameters = {{"gain", "Gain", 0, 2, 1.5, 1, true, false},
                       {"legacy", "Legacy", 0, 1, 0.5, 0.5, false, true}};
    reply.tunables = {look};
    reply.templates = {{"T1", "Warm"}};
    reply.cameras = {{"cam-1", "Phone", true, false, "weak"}};
    reply.protocolVersion = 1;
    return reply;
}

// Keys come out sorted and without spaces, and `sv` is 1 even where the event holds 3, 7 or 9.
TEST(ControlEvents, EachKindEncodesToExactBytes) {
    struct Case {
        ControlEvent event;
        std::string bytes;
    };
    // Without an id the key is left out altogether, not written as null.
    ControlEvent::ErrorEvent noID{1, std::nullopt, "error.invalid_envelope", "bad", std::nullopt};
    // An empty detail object is still a value and is written as {}, unlike an absent one.
    ControlEvent::ErrorEvent emptyDetail{1, "e", "error.internal", "x", ControlJSON::Object{}};
    ControlEvent::StateChanged state;
    state.sv = 3;
    // Keys are given unsorted here and come out in order. A null inside the state is kept as null,
    // and an empty list as [], because state content is written as it stands.
    state.state = {{"bpm", 120.0},
                   {"activeCamera", nullptr},
                   {"styles", ControlJSON::Array{"a", "b"}},
                   {"program", ControlJSON::Array{}}};
    const std::vector<Case> cases{
        {ControlEvent::Ack{1, "x", std::vector<std::string>{"styles", "bpm"}},
         R"({"applied":["styles","bpm"],"id":"x","sv":1,"type":"ack"})"},
        {ControlEvent::Ack{9, "x", std::nullopt}, R"({"id":"x","sv":1,"type":"ack"})"},
        {noID, R"({"code":"error.invalid_envelope","message":"bad","sv":1,"type":"error"})"},
        {emptyDetail,
         R"({"code":"error.internal","detail":{},"id":"e","message":"x","sv":1,"type":"error"})"},
        {state, R"({"changed":[],"state":{"activeCamera":null,"bpm":120.0,"program":[],)"
                R"("styles":["a","b"]},"sv":1,"type":"state.changed"})"},
        {ControlEvent::TriggerFired{1, "kick", 1.0, std::nullopt},
         R"({"name":"kick","sv":1,"type":"trigger.fired","velocity":1.0})"},
        {ControlEvent::TriggerFired{1, "kick", 0.5, std::vector<std::string>{}},
         R"({"name":"kick","sv":1,"tags":[],"type":"trigger.fired","velocity":0.5})"},
        {ControlEvent::Warning{1, "w", "careful"},
         R"({"code":"w","message":"careful","sv":1,"type":"warning"})"},
        {ControlEvent::Pong{1, "p", 1700000000123},
         R"({"id":"p","serverTs":1700000000123,"sv":1,"type":"pong"})"},
        {ControlEvent::HelloReply{1, "h", {"Lumetra", "1.0.0", {1}, {"discover", "ping"}}},
         R"({"id":"h","server":{"capabilities":["discover","ping"],"name":"Lumetra",)"
         R"("supportedVersions":[1],"version":"1.0.0"},"sv":1,"type":"hello.reply"})"},
        {smallDiscoverReply(),
         R"({"cameras":[{"health":"weak","id":"cam-1","name":"Phone","online":true,)"
         R"("paused":false}],"id":"d","protocolVersion":1,"state":{"blackout":false,)"
         R"("bpm":120.0,"cameraProgram":[],"effects":[],"styles":["mono"],"visuals":[]},)"
         R"("sv":1,"templates":[{"id":"T1","name":"Warm"}],"tunables":[{"cost":"low",)"
         R"("enabled":true,"id":"bands","kind":"visual","name":"Bands","parameters":[)"
         R"({"id":"gain","max":2.0,"min":0.0,"name":"Gain","originalDefault":1.0,"value":1.5},)"
         R"({"id":"legacy","max":1.0,"min":0.0,"name":"Legacy","originalDefault":0.5,)"
         R"("sessionOnly":true,"value":0.5,"visible":false}],"visible":true}],)"
         R"("type":"discover.reply"})"},
    };
    // Goes both ways for each row: event to bytes, then bytes to event to bytes. The second
    // comparison uses bytes because an event built with another `sv` would not equal the one read
    // back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event.typeString());
        EXPECT_EQ(bytesOf(c.event), c.bytes);
        // Read back, every kind gives the value it was made from (sv aside).
        auto back = ControlEvent::fromJSON(nlohmann::json::parse(c.bytes));
        ASSERT_TRUE(back.has_value()) << back.error().summary();
        EXPECT_EQ(bytesOf(*back), c.bytes);
    }
}

// JSON has no spelling for NaN or infinity, so one such number anywhere refuses the event as a
// whole; no partial text comes out.
TEST(ControlEvents, ANonFiniteNumberFailsTheWholeEncoding) {
    ControlEvent::StateChanged state;
    state.state = {{"nested", ControlJSON::Object{{"deep", ControlJSON::Array{1, std::nan("")}}}}};
    auto encoded = ControlCodec::encode(state);
    ASSERT_FALSE(encoded.has_value());
    // The path leads through nested objects and arrays to the exact element: index 1, since the 1
    // before it is fine.
    EXPECT_EQ(encoded.error().description, "the number at `state.nested.deep[1]` is not finite");
    // Velocity is not clamped on the way out: infinity is refused, not written as 1.0.
    EXPECT_FALSE(ControlCodec::encode(ControlEvent::TriggerFired{1, "k", INFINITY, {}}));
    auto reply = smallDiscoverReply();
    // The check also reaches numbers in typed fields deep in a reply, not only free-form state.
    reply.tunables[0].parameters[0].max = -INFINITY;
    EXPECT_FALSE(ControlCodec::encode(reply));
}

// Outgoing text is repaired where incoming commands with bad bytes are refused. The two invalid
// bytes FF and FE each become their own U+FFFD, written as EF BF BD, and the text around them is
// unchanged.
TEST(ControlEvents, InvalidUTF8InAppTextIsWrittenAsReplacementCharacters) {
    const auto bytes = bytesOf(ControlEvent::Warning{1, "w", "bad \xFF\xFE end"});
    EXPECT_EQ(bytes,
              "{\"code\":\"w\",\"message\":\"bad \xEF\xBF\xBD\xEF\xBF\xBD end\",\"sv\":1,"
              "\"type\":\"warning\"}");
}

// Reads a reply whose optional keys are missing. These defaults have to agree with what the
// encoder leaves out, or a value would change on a round trip.
TEST(ControlEvents, ReadingBackAppliesTheDefaults) {
    const auto parsed = ControlEvent::fromJSON(nlohmann::json::parse(
        R"({"sv":1,"type":"discover.reply","id":"d","state":{"bpm":60,"styles":[],"effects":[],)"
        R"("visuals":[],"cameraProgram":[]},"templates":[],"cameras":[{"id":"c","name":"n",)"
        R"("online":false,"paused":true}],"tunables":[{"kind":"style","id":"s","name":"S",)"
        R"("enabled":false,"cost":"high","parameters":[{"id":"p","name":"P","min":0,"max":1,)"
        R"("value":1,"originalDefault":0}]}]})"));
    ASSERT_TRUE(parsed.has_value()) << parsed.error().summary();
    const auto* reply = parsed->get<DiscoverReply>();
    EXPECT_EQ(reply->state.bpm, 60.0);  // 60 and 60.0 alike
    // The camera in the message has no health key.
    EXPECT_EQ(reply->cameras[0].health, "ok");
    EXPECT_TRUE(reply->tunables[0].visible);
    EXPECT_TRUE(reply->tunables[0].parameters[0].visible);
    // The encoder omits sessionOnly when false and visible when true, so their absence must read
    // back as exactly those values.
    EXPECT_FALSE(reply->tunables[0].parameters[0].sessionOnly);

    // Absent, a string and null all read as 1.0. Events are more lenient here than the
    // trigger.fire command, where a string velocity is an error.
    for (const char* velocity : {"", R"(,"velocity":"x")", R"(,"velocity":null)"}) {
        const auto fired = ControlEvent::fromJSON(nlohmann::json::parse(
            std::string(R"({"sv":1,"type":"trigger.fired","name":"k")") + velocity + "}"));
        ASSERT_TRUE(fired.has_value());
        EXPECT_EQ(fired->get<ControlEvent::TriggerFired>()->velocity, 1.0) << velocity;
    }
    const auto missing =
        ControlEvent::fromJSON(nlohmann::json::parse(R"({"sv":1,"type":"pong","id":"p"})"));
    ASSERT_FALSE(missing.has_value());
    // The pong's server time has no default, so its absence fails the read and the error names the
    // key.
    EXPECT_EQ(missing.error().summary(), "missing required field `serverTs`");
}

// An accepted outcome that carries a reply yields that reply unchanged. Without one it becomes a
// plain ack, with `applied` only if a list was given. A rejected outcome becomes an error event.
TEST(ControlEvents, AnOutcomeBecomesExactlyOneWireEvent) {
    const ControlEvent pong = ControlEvent::Pong{1, "p", 5};
    EXPECT_EQ(ControlOutcome::accepted(ControlAck{"p", pong, std::nullopt}).wireEvent(), pong);
    EXPECT_EQ(
        bytesOf(ControlOutcome::accepted(ControlAck{"c", std::nullopt, std::nullopt}).wireEvent()),
        R"({"id":"c","sv":1,"type":"ack"})");
    EXPECT_EQ(bytesOf(ControlOutcome::accepted(
                          ControlAck{"s", std::nullopt, std::vector<std::string>{"bpm"}})
                          .wireEvent()),
              R"({"applied":["bpm"],"id":"s","sv":1,"type":"ack"})");
    const ControlError refused{std::nullopt, ControlErrorCode::partialRejected, "no",
                               ControlJSON::Object{{"offending", ControlJSON::Array{"a.b"}}}};
    // The error has no id, so none is written, while the code is written as its wire string and
    // the detail is passed through.
    EXPECT_EQ(bytesOf(ControlOutcome::rejected(refused).wireEvent()),
              R"({"code":"error.partial_rejected","detail":{"offending":["a.b"]},)"
              R"("message":"no","sv":1,"type":"error"})");
}

TEST(ControlEvents, ErrorCodesReadOnlyTheirExactWireStrings) {
    // Goes through the enum's own list of cases, so a code whose string does not read back to
    // itself is caught.
    for (const auto code : allWireCases<ControlErrorCode>()) {
        EXPECT_EQ(controlErrorCode(rawValue(code)), code);
    }
    EXPECT_EQ(rawValue(ControlErrorCode::cameraPermissionRequired),
              "error.camera.permission_required");
    EXPECT_EQ(controlErrorCode("error.internal"), ControlErrorCode::internal);
    // Matching is exact: no case folding, no adding of the "error." prefix, no trimming of a
    // trailing space.
    for (const char* text : {"error.Internal", "internal", "error.internal ", ""}) {
        EXPECT_EQ(controlErrorCode(text), std::nullopt) << text;
    }
}

// Compares decoded commands rather than text, because encoding sorts the keys and writes defaults
// out. The bytes may differ from the original message while the meaning must not.
TEST(ControlCommands, ADecodedCommandReEncodesToWhatDecodesEqual) {
    const std::vector<std::string> messages{
        R"({"sv":1,"id":"h","type":"hello","client":{"name":"deck","role":"observer",)"
        R"("wantsState":true,"supportedVersions":[1,2]}})",
        R"({"sv":1,"id":"p","type":"state.patch","styles":[],"bpm":128.5,"ts":99})",
        R"({"sv":1,"id":"t","type":"template.apply","templateID":"u",)"
        R"("transition":{"durationMs":500,"curve":"easeInOut"}})",
        R"({"sv":1,"id":"s","type":"param.set","path":"a.b","value":2,"mode":"relative"})",
        R"({"sv":1,"id":"b","type":"param.batch","entries":[{"path":"a.b","value":1}]})",
        R"({"sv":1,"id":"c","type":"camera.mix.set","identities":["x","y"]})",
        R"({"sv":1,"id":"f","type":"trigger.fire","name":"k","source":"pad","tags":["a"]})",
        R"({"sv":1,"id":"k","type":"clock","bpm":90,"phase":0.5,"playing":false})",
        R"({"sv":1,"id":"u","type":"subscribe","topics":["clock.tick","warning"]})",
        R"({"sv":1,"id":"q","type":"camera.scan"})",
    };
    for (const auto& message : messages) {
        SCOPED_TRACE(message);
        const auto command = ControlCodec::decodeCommand(message);
        ASSERT_TRUE(command.has_value()) << command.error().description();
        const auto bytes = ControlCodec::encode(*command);
        ASSERT_TRUE(bytes.has_value());
        // Sends the encoder's own output through the strict decoder, so a key or spelling the
        // decoder rejects would show up here.
        const auto again = ControlCodec::decodeCommand(*bytes);
        ASSERT_TRUE(again.has_value()) << *bytes;
        EXPECT_EQ(*again, *command);
    }
    // Any sv is written as 1; an absent ts writes no key; defaults are written out.
    ControlCommand::CameraSwitch cameraSwitch;
    // Set to a version the decoder would refuse, to show that the encoder does not copy it.
    cameraSwitch.sv = 5;
    cameraSwitch.id = "c";
    cameraSwitch.identity = "cam";
    EXPECT_EQ(ControlCodec::encode(ControlCommand(cameraSwitch)).value(),
              R"({"id":"c","identity":"cam","sv":1,"transition":"cut","type":"camera.switch"})");
}

}  // namespace
}  // namespace lumetra
