/*
 * Pins down how command text is decoded: which error a bad message gives, which values fall back
 * to defaults, and which size limits apply. Two helpers carry most tests, one expecting a failure
 * and returning its error, the other expecting success and returning the command. The cases show a
 * fixed order of judgement: size and JSON syntax, envelope field types, version, id, command type,
 * then the payload. That order decides which error is reported when a message has several faults,
 * and whether the error can carry the sender's id. Field paths and number spelling are checked at
 * the end.
 */
#include "Control/ControlCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumetra {
namespace {

using Code = ControlErrorCode;

// The error's detail path, or "" when it has none.
std::string detailPath(const ControlError& error) {
    // Lets the tables write "" for an error that carries no detail, which is different from a
    // detail object without a path key.
    if (!error.detail) {
        return "";
    }
    const auto it = error.detail->find("path");
    // The marker text cannot match an expected path, so a detail without the key shows up as a
    // failed comparison instead of a crash.
    return it == error.detail->end() ? "<no path key>" : *it->second.stringValue();
}

// Uses EXPECT because the fatal ASSERT macros work only in functions returning void. If the
// message decodes after all, an empty error is returned and the caller's own comparisons still
// run.
ControlError failureOf(std::string_view message) {
    auto decoded = ControlCodec::decodeCommand(message);
    EXPECT_FALSE(decoded.has_value()) << message;
    return decoded ? ControlError{} : decoded.error();
}

ControlCommand commandOf(std::string_view message) {
    auto decoded = ControlCodec::decodeCommand(message);
    // The streamed text is evaluated only when the check fails, so error() is not touched on a
    // command that decoded.
    EXPECT_TRUE(decoded.has_value()) << message << " -> " << decoded.error().description();
    return decoded ? *decoded : ControlCommand(ControlCommand::Ping{});
}

// Each row is one message with the error it must give. Messages and paths are compared in full
// because clients can see them.
TEST(ControlCodec, EachFailureGivesItsCodeIdMessageAndPath) {
    struct Case {
        std::string message;
        Code code;
        std::optional<std::string> id;
        // The whole message, or its beginning when it ends with "*".
        std::string text;
        std::string path;
    };
    const std::string id43(43 * 3, 'x');
    // 43 characters of three bytes make 129 bytes, one over the limit of 128. A check that counted
    // characters would see 43 and accept the id.
    std::string threeByte43;
    for (int i = 0; i < 43; ++i) {
        threeByte43 += "\xE2\x82\xAC";  // the euro sign, three bytes
    }
    // Rows run in the order of the checks. While the envelope itself is unreadable the error has
    // no id, even if one is plainly there, as with a string `sv` next to the id "a". After that a
    // valid id is passed back, also with a version error. For example, sv 2 with type "nope" and
    // no id breaks three rules and is reported as an unsupported version. A null `sv` is a wrong
    // type, while a null `id` counts as missing. The path is "$" for the message as a whole and ""
    // where the error has no detail.
    const std::vector<Case> cases{
        {"not json", Code::invalidEnvelope, std::nullopt, "envelope failed to decode: *", "$"},
        {"", Code::invalidEnvelope, std::nullopt, "envelope failed to decode: *", "$"},
        {"[1,2]", Code::invalidEnvelope, std::nullopt,
         "envelope failed to decode: `$` has the wrong type (expected an object, found an array)",
         "$"},
        {R"({"sv":"1","id":"a","type":"ping"})", Code::invalidEnvelope, std::nullopt,
         "envelope failed to decode: `sv` has the wrong type (expected an integer, found a "
         "string)",
         "sv"},
        {R"({"sv":1,"id":"a"})", Code::invalidEnvelope, std::nullopt,
         "envelope failed to decode: missing required field `type`", "type"},
        {R"({"sv":null,"id":"a","type":"ping"})", Code::invalidEnvelope, std::nullopt,
         "envelope failed to decode: `sv` has the wrong type (expected an integer, found null)",
         "sv"},
        {R"({"sv":1,"id":7,"type":"ping"})", Code::invalidEnvelope, std::nullopt,
         "envelope failed to decode: `id` has the wrong type*", "id"},
        {R"({"sv":1,"id":"a","type":"ping","ts":"now"})", Code::invalidEnvelope, std::nullopt,
         "envelope failed to decode: `ts` has the wrong type*", "ts"},
        {R"({"sv":1.5,"id":"a","type":"ping"})", Code::invalidEnvelope, std::nullopt,
         "envelope failed to decode: invalid data at `sv` (1.5 is not a whole number*", "sv"},
        {R"({"sv":1e20,"id":"a","type":"ping"})", Code::invalidEnvelope, std::nullopt,
         "envelope failed to decode: invalid data at `sv`*", "sv"},
        // The version is judged before the id and the type.
        {R"({"sv":2,"type":"nope"})", Code::unsupportedVersion, std::nullopt,
         "expected sv=1, got sv=2", ""},
        {R"({"sv":2,"id":"abc","type":"ping"})", Code::unsupportedVersion, "abc",
         "expected sv=1, got sv=2", ""},
        {R"({"sv":1,"type":"nope"})", Code::invalidEnvelope, std::nullopt,
         "missing or invalid `id` (must be 1..128 UTF-8 bytes)", ""},
        {R"({"sv":1,"id":null,"type":"ping"})", Code::invalidEnvelope, std::nullopt,
         "missing or invalid `id` (must be 1..128 UTF-8 bytes)", ""},
        {R"({"sv":1,"id":"","type":"ping"})", Code::invalidEnvelope, std::nullopt,
         "missing or invalid `id` (must be 1..128 UTF-8 bytes)", ""},
        {R"({"sv":1,"type":"ping","id":")" + std::string(129, 'a') + "\"}", Code::invalidEnvelope,
         std::nullopt, "missing or invalid `id`*", ""},
        {R"({"sv":1,"type":"ping","id":")" + threeByte43 + "\"}", Code::invalidEnvelope,
         std::nullopt, "missing or invalid `id`*", ""},
        {R"({"sv":1,"id":"a","type":"Ping"})", Code::unknownType, "a",
         "unknown command type `Ping`", ""},
        {R"({"sv":1,"id":"a","type":"discover"})", Code::unknownType, "a",
         "unknown command type `discover`", ""},
        {R"({"sv":1,"id":"a","type":"param.set","path":"pipeline.bpm","value":"fast"})",
         Code::valueWrongType, "a", "type=param.set: `value` must be a number", "value"},
        {R"({"sv":1,"id":"a","type":"param.set","path":"pipeline.bpm","value":null})",
         Code::valueWrongType, "a", "type=param.set: `value` must be a number", "value"},
        {R"({"sv":1,"id":"a","type":"param.set","path":"pipeline.bpm"})", Code::invalidEnvelope,
         "a", "type=param.set: missing required field `value`", "value"},
        {R"({"sv":1,"id":"b","type":"param.batch","entries":[{"path":"x.y","value":1},)"
         R"({"path":"x.z","value":true}]})",
         Code::valueWrongType, "b", "type=param.batch: `entries[1].value` must be a number",
         "entries[1].value"},
        {R"({"sv":1,"id":"b","type":"param.batch","entries":[{"path":"x.y","value":1},)"
         R"({"path":3,"value":1}]})",
         Code::invalidEnvelope, "b",
         "type=param.batch: `entries[1].path` has the wrong type (expected a string, found a "
         "number)",
         "entries[1].path"},
        {R"({"sv":1,"id":"c","type":"camera.switch"})", Code::invalidEnvelope, "c",
         "type=camera.switch: missing required field `identity`", "identity"},
        {R"({"sv":1,"id":"h","type":"hello","client":{"name":"deck"}})", Code::invalidEnvelope, "h",
         "type=hello: missing required field `client.role`", "client.role"},
        {R"({"sv":1,"id":"h","type":"hello","client":{"name":"deck","role":4}})",
         Code::invalidEnvelope, "h", "type=hello: `client.role` has the wrong type*",
         "client.role"},
        {R"({"sv":1,"id":"r","type":"param.set","path":"p.q","value":1,"ramp":{"curve":"x"}})",
         Code::invalidEnvelope, "r", "type=param.set: missing required field `ramp.durationMs`",
         "ramp.durationMs"},
        {R"({"sv":1,"id":"t","type":"template.apply","templateID":"u",)"
         R"("transition":{"durationMs":5}})",
         Code::invalidEnvelope, "t",
         "type=template.apply: missing required field `transition.curve`", "transition.curve"},
        {R"({"sv":1,"id":"v","type":"trigger.fire","name":"kick","velocity":"loud"})",
         Code::invalidEnvelope, "v", "type=trigger.fire: `velocity` has the wrong type*",
         "velocity"},
        // Only "value" of the two parameter commands is "must be a number".
        {R"({"sv":1,"id":"k","type":"clock","bpm":"120"})", Code::invalidEnvelope, "k",
         "type=clock: `bpm` has the wrong type*", "bpm"},
        {R"({"sv":1,"id":"s","type":"subscribe","topics":"state.changed"})", Code::invalidEnvelope,
         "s", "type=subscribe: `topics` has the wrong type*", "topics"},
        {R"({"sv":1,"id":"s","type":"subscribe","topics":[1]})", Code::invalidEnvelope, "s",
         "type=subscribe: `topics[0]` has the wrong type*", "topics[0]"},
        {R"({"sv":1,"id":"r","type":"param.set","path":"p.q","value":1,)"
         R"("ramp":{"durationMs":2.5,"curve":"linear"}})",
         Code::invalidEnvelope, "r", "type=param.set: invalid data at `ramp.durationMs`*",
         "ramp.durationMs"},
    };
    for (const auto& c : cases) {
        // Cuts the trace to 120 bytes so that long messages do not flood the output.
        SCOPED_TRACE(c.message.substr(0, 120));
        const ControlError error = failureOf(c.message);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.id, c.id);
        // The star is dropped and the rest must open the message. This leaves out wording that
        // follows the part under test, such as the found type.
        if (c.text.ends_with('*')) {
            EXPECT_TRUE(error.message.starts_with(c.text.substr(0, c.text.size() - 1)))
                << error.message;
        } else {
            EXPECT_EQ(error.message, c.text);
        }
        EXPECT_EQ(detailPath(error), c.path);
    }
}

// Covers the accepting side of the id limit, where the table above covers the refusing side.
TEST(ControlCodec, IdsAreCountedInUTF8BytesAndTakenAsSent) {
    const auto withID = [](const std::string& id) {
        return R"({"sv":1,"type":"ping","id":")" + id + "\"}";
    };
    EXPECT_EQ(commandOf(withID(std::string(128, 'a'))).id(), std::string(128, 'a'));
    // 42 characters of three bytes are 126 bytes, and the two letters added below bring the id to
    // exactly 128.
    std::string fortyTwo;
    for (int i = 0; i < 42; ++i) {
        fortyTwo += "\xE2\x82\xAC";
    }
    EXPECT_EQ(commandOf(withID(fortyTwo + "ab")).id(), fortyTwo + "ab");  // 128 bytes
    // The doubled backslash puts a JSON escape in the message, which decodes to a real tab.
    // Leading spaces and the tab stay in the id: nothing is trimmed.
    EXPECT_EQ(commandOf(withID("  spaced\\t")).id(), "  spaced\t");
}

// Separates optional fields that forgive bad input from those that do not. Here a value of the
// wrong type or an unknown name mostly gives a default, whereas the failure table holds fields
// such as `velocity` and `bpm` where a wrong type rejects the command.
TEST(ControlCodec, PayloadsDecodeWithTheirFallbacks) {
    // The extra text goes in before the closing brace, so it has to begin with its own comma.
    const auto mode = [](const std::string& extra) {
        return commandOf(R"({"sv":1,"id":"m","type":"param.set","path":"a.b","value":0.5)" + extra +
                         "}")
            .get<ControlCommand::ParamSet>()
            ->mode;
    };
    // Absent, null, a number and an unknown name all give absolute. Names are matched by case, so
    // "Relative" is unknown as well.
    EXPECT_EQ(mode(""), RampMode::absolute);
    EXPECT_EQ(mode(R"(,"mode":null)"), RampMode::absolute);
    EXPECT_EQ(mode(R"(,"mode":3)"), RampMode::absolute);
    EXPECT_EQ(mode(R"(,"mode":"Relative")"), RampMode::absolute);
    EXPECT_EQ(mode(R"(,"mode":"relative")"), RampMode::relative);
    EXPECT_EQ(mode(R"(,"mode":"normalized")"), RampMode::normalized);

    const auto set =
        commandOf(R"({"sv":1,"id":"m","type":"param.set","path":"a.b","value":7,"ts":1e3,)"
                  R"("ramp":{"durationMs":250,"curve":"wobble"},"extra":{"x":[1]}})");
    const auto* paramSet = set.get<ControlCommand::ParamSet>();
    ASSERT_NE(paramSet, nullptr);
    // An integer in the message is accepted for a floating-point field.
    EXPECT_EQ(paramSet->value, 7.0);
    // 1e3 is a whole number, so it is valid for an integer field and becomes 1000.
    EXPECT_EQ(paramSet->ts, 1000);
    // The unknown curve "wobble" becomes linear and the duration is kept. The unknown key `extra`
    // in the same message is ignored, nested content included.
    EXPECT_EQ(paramSet->ramp, (ControlRamp{250, ControlRamp::Curve::linear}));
    // A null timestamp is the same as none, unlike a string, which fails the envelope.
    EXPECT_EQ(commandOf(R"({"sv":1,"id":"n","type":"ping","ts":null})").ts(), std::nullopt);

    const auto velocity = [](const std::string& extra) {
        return commandOf(R"({"sv":1,"id":"v","type":"trigger.fire","name":"kick")" + extra + "}")
            .get<ControlCommand::TriggerFire>()
            ->velocity;
    };
    // Absent and null mean full velocity. Numbers outside 0 to 1 are clamped to the nearer end, so
    // 3 gives 1.0 and -0.5 gives 0.0.
    EXPECT_EQ(velocity(""), 1.0);
    EXPECT_EQ(velocity(R"(,"velocity":null)"), 1.0);
    EXPECT_EQ(velocity(R"(,"velocity":3)"), 1.0);
    EXPECT_EQ(velocity(R"(,"velocity":-0.5)"), 0.0);
    EXPECT_EQ(velocity(R"(,"velocity":0.25)"), 0.25);

    const auto trigger = commandOf(R"({"sv":1,"id":"t","type":"trigger.fire","name":"k"})");
    // Absent tags and an empty list stay distinct: the first is no value, the second an empty
    // vector.
    EXPECT_EQ(trigger.get<ControlCommand::TriggerFire>()->tags, std::nullopt);
    const auto tagged =
        commandOf(R"({"sv":1,"id":"t","type":"trigger.fire","name":"k","tags":[]})");
    EXPECT_EQ(tagged.get<ControlCommand::TriggerFire>()->tags, std::vector<std::string>{});

    const auto playing = [](const std::string& extra) {
        return commandOf(R"({"sv":1,"id":"c","type":"clock","bpm":120)" + extra + "}")
            .get<ControlCommand::Clock>()
            ->playing;
    };
    // Only a real false stops playback. The string "no" is not a boolean and falls back to true.
    EXPECT_TRUE(playing(""));
    EXPECT_TRUE(playing(R"(,"playing":null)"));
    EXPECT_TRUE(playing(R"(,"playing":"no")"));
    EXPECT_FALSE(playing(R"(,"playing":false)"));

    const auto transition = [](const std::string& extra) {
        return commandOf(R"({"sv":1,"id":"c","type":"camera.switch","identity":"cam")" + extra +
                         "}")
            .get<ControlCommand::CameraSwitch>()
            ->transition;
    };
    // Same pattern as the ramp mode: null, a wrong type or an unknown name gives cut.
    EXPECT_EQ(transition(R"(,"transition":null)"), CameraTransitionKind::cut);
    EXPECT_EQ(transition(R"(,"transition":2)"), CameraTransitionKind::cut);
    EXPECT_EQ(transition(R"(,"transition":"wipe")"), CameraTransitionKind::cut);
    EXPECT_EQ(transition(R"(,"transition":"dissolve")"), CameraTransitionKind::dissolve);

    const auto subscribe =
        commandOf(R"({"sv":1,"id":"s","type":"subscribe","topics":["state.changed","gossip"]})");
    // An unknown topic is not dropped or refused but read as warning, so "gossip" still takes up a
    // place in the list.
    EXPECT_EQ(subscribe.get<ControlCommand::Subscribe>()->topics,
              (std::vector{SubscriptionTopic::stateChanged, SubscriptionTopic::warning}));

    const auto hello =
        commandOf(R"({"sv":1,"id":"h","type":"hello","client":{"name":"deck","role":"admin"}})");
    // "admin" is no known role and becomes controller. A missing role or one that is not a string
    // is an error instead, as the failure table shows.
    EXPECT_EQ(hello.get<ControlCommand::Hello>()->client.role, ClientRole::controller);

    const auto bare = commandOf(R"({"sv":1,"id":"p","type":"state.patch"})");
    const auto* patch = bare.get<ControlCommand::StatePatch>();
    // A patch without fields is valid, and each field stays unset. The empty list below counts as
    // set, which lets a patch tell "leave alone" from "clear".
    EXPECT_FALSE(patch->styles || patch->effects || patch->visuals || patch->bpm);
    const auto empty = commandOf(R"({"sv":1,"id":"p","type":"state.patch","styles":[]})");
    EXPECT_EQ(empty.get<ControlCommand::StatePatch>()->styles, std::vector<std::string>{});

    const auto batch = commandOf(R"({"sv":1,"id":"b","type":"param.batch","entries":[]})");
    // An empty batch decodes; the codec sets no minimum number of entries.
    EXPECT_TRUE(batch.get<ControlCommand::ParamBatch>()->entries.empty());
}

// Covers what the reader tolerates in JSON text first, then what it refuses.
TEST(ControlCodec, ReadsJSONStrictlyAndOnce) {
    // A byte-order mark is skipped, the last duplicate key wins, integers take whole values
    // in any spelling.
    const auto ping = commandOf(
        "\xEF\xBB\xBF{\"sv\":1.0,\"id\":\"a\",\"id\":\"b\",\"type\":\"ping\",\"ts\":1e0}");
    EXPECT_EQ(ping.id(), "b");
    EXPECT_EQ(ping.ts(), 1);
    EXPECT_EQ(ping.kind(), ControlCommand::Kind::ping);
    // Escapes and non-ASCII text read as sent.
    EXPECT_EQ(commandOf(R"({"sv":1,"type":"ping","id":"caf\u00e9 \ud83c\udfb5"})").id(),
              "caf\xC3\xA9 \xF0\x9F\x8E\xB5");

    // Text after the object, NaN and Infinity literals, a number too large for a double and a byte
    // that is not UTF-8 each spoil the whole message. The errors therefore name "$" and carry no
    // id, although an id comes before the fault in most rows.
    for (const std::string message :
         {R"({"sv":1,"id":"a","type":"ping"} x)", R"({"sv":1,"id":"a","type":"ping"}{})",
          R"({"sv":1,"id":"a","type":"ping","ts":NaN})",
          R"({"sv":1,"id":"a","type":"ping","ts":Infinity})",
          R"({"sv":1,"id":"a","type":"clock","bpm":1e400})",
          "{\"sv\":1,\"id\":\"\xFF\",\"type\":\"ping\"}"}) {
        SCOPED_TRACE(message);
        const auto error = failureOf(message);
        EXPECT_EQ(error.code, Code::invalidEnvelope);
        EXPECT_EQ(error.id, std::nullopt);
        EXPECT_EQ(detailPath(error), "$");
    }
}

// The limits apply to unknown keys too: most cases hide the oversized value under `x`, which a
// ping does not use.
TEST(ControlCodec, RefusesEachLimitAtItsPath) {
    const std::string head = R"({"sv":1,"id":"a","type":"ping",)";
    std::string deep = head + R"("x":)";
    // The message object is the first container, so 32 arrays make 33, one too many. The array
    // that breaks the limit is the 32nd, reached through 31 indices, which is why the expected
    // path has 31 of them.
    for (int i = 0; i < 32; ++i) {
        deep += "[";
    }
    const std::string deepEnd = std::string(32, ']') + "}";
    std::string elements = "[0";
    // Starts at 1 because the opening text already holds an element: 1 + 1024 = 1025.
    for (int i = 1; i < 1025; ++i) {
        elements += ",0";
    }
    elements += "]";
    std::string members = "{";
    for (int i = 0; i < 1025; ++i) {
        // Distinct names k0 to k1024 keep the 1025 members from collapsing as duplicate keys. The
        // comma is left out before the first.
        members += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    }
    members += "}";
    const std::string longText(4097, 'x');

    struct Case {
        std::string message;
        std::string path;
        std::string text;
    };
    const std::vector<Case> cases{
        // 32 containers deep (the message itself is the first) is the most a message holds.
        {deep + deepEnd,
         "x[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]"
         "[0][0][0][0][0][0][0]",
         "nested deeper than 32 levels"},
        {head + R"("x":)" + elements + "}", "x", "more than 1024 elements"},
        {head + R"("x":)" + members + "}", "x", "more than 1024 members"},
        {head + R"("x":{"y":")" + longText + "\"}}", "x.y", "a string longer than 4096 bytes"},
        {head + R"("x":{")" + longText + "\":1}}", "x", "a key longer than 4096 bytes"},
        {R"({"sv":1,"id":"a","type":"param.batch","entries":[{"path":")" + longText +
             R"(","value":1}]})",
         "entries[0].path", "a string longer than 4096 bytes"},
    };
    // An overlong string is reported at its own path, x.y, but an overlong key at the object that
    // holds it, x. No error has an id here, because the limits are enforced while reading, before
    // the id is accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto error = failureOf(c.message);
        EXPECT_EQ(error.code, Code::invalidEnvelope);
        EXPECT_EQ(error.id, std::nullopt);
        EXPECT_EQ(detailPath(error), c.path);
        EXPECT_NE(error.message.find(c.text), std::string::npos) << error.message;
    }
    // One container less, 1024 elements, 1024 members and 4096 bytes are within bounds.
    std::string within = deep.substr(0, deep.size() - 1) + deepEnd.substr(1);
    // Removing one opening and one closing bracket leaves 31 arrays inside the message object, 32
    // containers in all.
    EXPECT_TRUE(ControlCodec::decodeCommand(within).has_value());
    // Cutting three characters drops the last ",0" and the bracket, and the bracket is then added
    // back, leaving 1024 elements.
    EXPECT_TRUE(ControlCodec::decodeCommand(head + R"("x":)" +
                                            elements.substr(0, elements.size() - 3) + "]}"));
    // Dropping one character leaves a string of exactly 4096 bytes.
    EXPECT_TRUE(ControlCodec::decodeCommand(head + R"("x":")" + longText.substr(1) + "\"}"));

    // The envelope's own id and type are judged by their own checks, not the string limit.
    const auto longID = failureOf(R"({"sv":1,"type":"ping","id":")" + longText + "\"}");
    // The 4097-byte id breaks the general string limit as well, yet the error must be the one of
    // the id check, without a path.
    EXPECT_EQ(longID.message, "missing or invalid `id` (must be 1..128 UTF-8 bytes)");
    const auto longType = failureOf(R"({"sv":1,"id":"a","type":")" + longText + "\"}");
    // An overlong type is merely an unknown one.
    EXPECT_EQ(longType.code, Code::unknownType);

    // Over the transports' cap: refused before reading, at "$".
    std::string big = head + R"("pad":")";
    // Fills the message to one byte over the cap. The 2 stands for the closing quote and brace
    // added next, so the length becomes maxMessageBytes + 1.
    big += std::string(ControlCodec::maxMessageBytes + 1 - big.size() - 2, ' ');
    big += "\"}";
    ASSERT_EQ(big.size(), 1'048'577u);
    const auto tooBig = failureOf(big);
    // The padding is also far longer than 4096 bytes. Getting "$" instead of "pad" shows that the
    // total size is checked first.
    EXPECT_EQ(detailPath(tooBig), "$");
    EXPECT_NE(tooBig.message.find("1048577 bytes"), std::string::npos) << tooBig.message;
}

TEST(ControlCodec, FieldPathsJoinKeysAndIndices) {
    // An empty path means the whole message and is written "$", the same mark the decoding errors
    // use.
    EXPECT_EQ(ControlCodec::fieldPath({}), "$");
    const std::vector<ControlCodingKey> path{std::string("entries"), std::size_t{3},
                                             std::string("value")};
    // Indices attach in brackets without a dot, and a dot goes before a key that follows
    // something.
    EXPECT_EQ(ControlCodec::fieldPath(path), "entries[3].value");
    const std::vector<ControlCodingKey> leadingIndex{std::size_t{0}, std::string("a")};
    // A leading index gets no "$" and no dot in front.
    EXPECT_EQ(ControlCodec::fieldPath(leadingIndex), "[0].a");
}

TEST(ControlCodec, NumbersAreWrittenAsTheSharedWriterSpellsThem) {
    // A whole value keeps a decimal part, so a floating-point field looks the same on the wire
    // whatever its value.
    EXPECT_EQ(ControlCodec::formatNumber(350), "350.0");
    EXPECT_EQ(ControlCodec::formatNumber(0.1), "0.1");
    EXPECT_EQ(ControlCodec::formatNumber(1e20), "1e+20");
    // The sign of negative zero is kept.
    EXPECT_EQ(ControlCodec::formatNumber(-0.0), "-0.0");
    // The formatter spells non-finite values out, although encoding an event that holds one fails.
    EXPECT_EQ(ControlCodec::formatNumber(std::nan("")), "nan");
    EXPECT_EQ(ControlCodec::formatNumber(-INFINITY), "-inf");
}

}  // namespace
}  // namespace lumetra
