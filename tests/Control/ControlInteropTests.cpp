/*
 * Checks ControlCodec against Python's json module in both directions: Python prints commands that
 * decodeCommand must read, and a Python script asserts the values and types of events that encode
 * has written. Both tests go through runPython, which puts script and input in a temporary
 * directory and returns the exit status with all that was printed. The values are ones where two
 * JSON implementations can differ, such as whole doubles, large integers, escapes and text outside
 * ASCII.
 */
#include "Control/ControlCodec.h"

#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lumetra {
namespace {

// Debian's interpreter (another python3 may come first on the PATH).
constexpr const char* kPython = "/usr/bin/python3";

struct Run {
    // Stays -1 when the pipe can't be opened, so a failed start never passes for success;
    // otherwise it is pclose's wait status, 0 after a normal exit with code 0.
    int status = -1;
    std::string output;
};

Run runPython(const testing::TempDir& dir, const std::string& script, const std::string& input) {
    const auto scriptPath = dir / "script.py";
    const auto inputPath = dir / "input.txt";
    // Each stream is a temporary, closed at the semicolon, so both files are fully written before
    // the interpreter starts.
    std::ofstream(scriptPath) << script;
    std::ofstream(inputPath, std::ios::binary) << input;
    // Standard error joins the output, so a Python traceback shows up in the failure message.
    const std::string command =
        std::string(kPython) + " " + scriptPath.string() + " < " + inputPath.string() + " 2>&1";
    Run run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.output.append(buffer, read);
    }
    run.status = ::pclose(pipe);
    return run;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

TEST(ControlInterop, MessagesWrittenByPythonDecodeAsExpected) {
    testing::TempDir dir;
    const auto run = runPython(dir, R"(
import json
messages = [
    {"sv": 1, "id": "py-1", "type": "param.set", "path": "visual.bands.gain", "value": 0.75},
    {"sv": 1, "id": "py-2", "type": "param.set", "path": "pipeline.bpm", "value": 128},
    {"sv": 1, "id": "caf\u00e9-\u266b-\U0001F3B5", "type": "ping", "ts": 1700000000000},
    {"sv": 1.0, "id": "py-4", "type": "clock", "bpm": 1e2, "phase": 0.1 + 0.2},
    {"sv": 1, "id": "py-5", "type": "trigger.fire", "name": "kick \"x\"\n", "tags": ["\u00fc"]},
    {"sv": 1, "id": "py-6", "type": "param.batch",
     "entries": [{"path": "a.b", "value": 1.5e-3}, {"path": "a.c", "value": -2**53}]},
]
for message in messages:
    print(json.dumps(message))
print(json.dumps(messages[2], ensure_ascii=False))
)",
                               "");
    ASSERT_EQ(run.status, 0) << run.output;
    const auto received = lines(run.output);
    // Six messages plus the third printed again make seven; a wrong count ends the test before the
    // indexing below.
    ASSERT_EQ(received.size(), 7u) << run.output;
    std::vector<ControlCommand> commands;
    for (const auto& line : received) {
        auto command = ControlCodec::decodeCommand(line);
        ASSERT_TRUE(command.has_value()) << line << ": " << command.error().description();
        commands.push_back(*command);
    }
    EXPECT_EQ(commands[0].get<ControlCommand::ParamSet>()->value, 0.75);
    EXPECT_EQ(commands[1].get<ControlCommand::ParamSet>()->value, 128.0);
    // json.dumps escapes U+1F3B5 as the surrogate pair d83c, dfb5, which the decoder must join
    // into the four bytes F0 9F 8E B5.
    EXPECT_EQ(commands[2].id(), "caf\xC3\xA9-\xE2\x99\xAB-\xF0\x9F\x8E\xB5");
    EXPECT_EQ(commands[2].ts(), 1700000000000);
    // The seventh line spells the same id in raw UTF-8 instead of escapes.
    EXPECT_EQ(commands[6], commands[2]);
    EXPECT_EQ(commands[3].get<ControlCommand::Clock>()->bpm, 100.0);
    // Compared exactly: Python prints 0.30000000000000004, enough digits to name this very double.
    EXPECT_EQ(commands[3].get<ControlCommand::Clock>()->phase, 0.1 + 0.2);
    EXPECT_EQ(commands[4].get<ControlCommand::TriggerFire>()->name, "kick \"x\"\n");
    EXPECT_EQ(commands[4].get<ControlCommand::TriggerFire>()->tags,
              std::vector<std::string>{"\xC3\xBC"});
    const auto& entries = commands[5].get<ControlCommand::ParamBatch>()->entries;
    EXPECT_EQ(entries[0].value, 1.5e-3);
    EXPECT_EQ(entries[1].value, -9007199254740992.0);
}

TEST(ControlInterop, OurEventsLoadInPythonWithTheirValuesAndTypes) {
    ControlEvent::StateChanged state;
    // `changed` is not set here, and the script expects it written all the same, as an empty list.
    // 120.0 must arrive as a float and 3 as an int.
    state.state = {{"bpm", 120.0},
                   {"activeCamera", nullptr},
                   {"blackout", false},
                   {"count", 3},
                   {"styles", ControlJSON::Array{"caf\xC3\xA9"}}};
    ControlEvent::DiscoverReply reply;
    reply.id = "d";
    reply.state.bpm = 0.1 + 0.2;
    // Both trailing flags are false, yet the script expects `visible` written as false and
    // `sessionOnly` left out.
    reply.tunables = {{"visual",
                       "bands",
                       "Bands",
                       true,
                       "low",
                       true,
                       {{"gain", "Gain \xE2\x99\xAB", 0, 2, 1e-7, 1, false, false}}}};
    const std::vector<ControlEvent> events{
        ControlEvent::Ack{1, "a", std::vector<std::string>{"bpm"}},
        ControlEvent::ErrorEvent{1, std::nullopt, "error.invalid_envelope", "bad \"x\"",
                                 ControlJSON::Object{{"path", "$"}}},
        state,
        ControlEvent::TriggerFired{1, "kick", 1.0, std::nullopt},
        ControlEvent::Pong{1, "p", 1700000000123},
        reply,
    };
    std::string input;
    for (const auto& event : events) {
        // One event to a line: the script unpacks exactly six in this order, so a change to the
        // list above needs the same change there.
        input += ControlCodec::encode(event).value() + "\n";
    }
    testing::TempDir dir;
    const auto run = runPython(dir, R"(
import json, sys
ack, error, state, fired, pong, reply = [json.loads(line) for line in sys.stdin]
assert ack == {"sv": 1, "id": "a", "type": "ack", "applied": ["bpm"]}, ack
assert type(ack["sv"]) is int
assert "id" not in error and error["message"] == 'bad "x"' and error["detail"] == {"path": "$"}
assert type(state["state"]["bpm"]) is float and state["state"]["bpm"] == 120.0
assert state["state"]["activeCamera"] is None and state["state"]["blackout"] is False
assert type(state["state"]["count"]) is int and state["state"]["styles"] == ["caf\u00e9"]
assert state["changed"] == []
assert type(fired["velocity"]) is float and "tags" not in fired
assert type(pong["serverTs"]) is int and pong["serverTs"] == 1700000000123
assert reply["state"]["bpm"] == 0.1 + 0.2 and "activeCamera" not in reply["state"]
parameter = reply["tunables"][0]["parameters"][0]
assert parameter["visible"] is False and "sessionOnly" not in parameter
assert parameter["value"] == 1e-7 and parameter["name"] == "Gain \u266b"
assert type(parameter["min"]) is float
print("ok")
)",
                               input);
    EXPECT_EQ(run.status, 0) << run.output;
    // The script prints ok only after its last assert, so this shows that it ran to the end.
    EXPECT_EQ(run.output, "ok\n");
}

}  // namespace
}  // namespace lumetra
