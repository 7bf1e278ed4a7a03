// The integrator guides (Docs/API.md, Docs/ControlContract.md) against the code: every route,
// OSC address, command, event, topic and error code the code knows is named in them, and their
// curl, oscsend and Python examples run as written against a test host.
#include "Control/ControlCommand.h"
#include "Control/ControlErrorCode.h"
#include "Control/ControlEvent.h"
#include "Control/Transports/ControlRateLimitText.h"
#include "Control/Transports/HTTPWebSocketTransport.h"
#include "Control/Transports/HubServerFixture.h"
#include "Control/Transports/OSCTransport.h"
#include "Control/Transports/PeerScript.h"
#include "Control/Transports/WSConnection.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace lumetra {
namespace {

using testing::ChildProgram;

// A file that cannot be opened yields an empty string rather than an error, so callers have to
// check for emptiness before they search the text.
std::string guide(const char* name) {
    std::ifstream in(std::filesystem::path(LUMETRA_DOCS_DIR) / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The closing backtick makes a search exact at both ends: a short name is not found inside a
// longer one that merely begins with it.
std::string ticked(std::string_view text) {
    return "`" + std::string(text) + "`";
}

// The lines of every fenced block whose info string is the language.
std::vector<std::string> codeBlocks(const std::string& text, std::string_view language) {
    // The info string must equal the language exactly, and a block whose closing fence is absent
    // is dropped, because a block is added when its end is reached.
    std::vector<std::string> blocks;
    std::istringstream lines(text);
    std::string line;
    // Set while the loop is inside a block of the wanted language. Lines in other blocks and in
    // prose find it unset and are skipped.
    std::optional<std::string> block;
    while (std::getline(lines, line)) {
        // Fences are not paired for other languages. With "sh" wanted, a json block's opening line
        // does not match, and its closing line has an empty info string that does not match
        // either, so neither starts a block.
        if (line.starts_with("```")) {
            if (block) {
                blocks.push_back(*block);
                block.reset();
            } else if (line.substr(3) == language) {
                block = std::string();
            }
            continue;
        }
        if (block) {
            *block += line + "\n";
        }
    }
    return blocks;
}

// Replaces each occurrence, left to right. The search resumes after the inserted text, so a
// replacement that contains the pattern is not replaced again and the loop ends. The pattern must
// not be empty.
std::string replaced(std::string text, std::string_view from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The name lists come from the code, so a name added there fails here until the guide has it. The
// check runs one way: a name in the guides that the code lacks goes unnoticed.
TEST(IntegratorDocs, TheGuidesNameEverythingTheCodeKnows) {
    const std::string api = guide("API.md");
    const std::string contract = guide("ControlContract.md");
    // Checked first, so that an unreadable guide gives one clear failure instead of one for each
    // name.
    ASSERT_FALSE(api.empty());
    ASSERT_FALSE(contract.empty());
    for (const auto& route : WSConnection::routes) {
        // Method and target must stand together in one pair of backticks, separated by a single
        // space.
        EXPECT_NE(api.find(ticked(std::string(route.method) + " " + std::string(route.target))),
                  std::string::npos)
            << route.method << " " << route.target;
    }
    for (const auto address : OSCTransport::addresses) {
        EXPECT_NE(api.find(ticked(address)), std::string::npos) << address;
    }
    for (const auto type : ControlWireNames<ControlCommand::Kind>::names) {
        // The bars around the name require a table cell of its own; a mention in running text does
        // not count.
        EXPECT_NE(contract.find("| " + ticked(type) + " |"), std::string::npos) << type;
    }
    for (const auto type : ControlWireNames<ControlEvent::Kind>::names) {
        EXPECT_NE(contract.find("| " + ticked(type) + " |"), std::string::npos) << type;
    }
    for (const auto code : ControlWireNames<ControlErrorCode>::names) {
        EXPECT_NE(contract.find("| " + ticked(code) + " |"), std::string::npos) << code;
    }
    for (const auto topic : ControlWireNames<SubscriptionTopic>::names) {
        // The contract has to show a topic as a quoted JSON string, the API guide as inline code.
        EXPECT_NE(contract.find("\"" + std::string(topic) + "\""), std::string::npos) << topic;
        EXPECT_NE(api.find(ticked(topic)), std::string::npos) << topic;
    }
    for (const auto scope : ControlWireNames<ControlAccessScope>::names) {
        EXPECT_NE(api.find(ticked(scope)), std::string::npos) << scope;
    }
    EXPECT_NE(api.find(std::to_string(HTTPWebSocketTransport::defaultPort)), std::string::npos);
    EXPECT_NE(api.find(std::to_string(OSCTransport::defaultPort)), std::string::npos);
    EXPECT_NE(api.find(ControlRateLimitText::connection), std::string::npos);
}

// Adds an OSC transport to the HTTP server, both on the same hub and queue. The hub's log
// therefore shows what an example did, whichever way it came in.
class IntegratorDocsExamples : public testing::HubServerFixture {
protected:
    // Working directory of the child programs, so files they write stay out of the source tree.
    testing::TempDir folder;
    std::shared_ptr<OSCTransport> osc;

    void SetUp() override {
        HubServerFixture::SetUp();
        serve(ControlAccessScope::localhostOnly);
        // Port 0 lets the system choose a free port; runExample asks for the resolved one.
        osc = std::make_shared<OSCTransport>(hub, templateStore, queue, 0, ControlAccessPolicy{});
        ASSERT_TRUE(osc->start());
    }
    void TearDown() override {
        // Goes before the base fixture takes down the hub and queue it was given.
        osc.reset();
        HubServerFixture::TearDown();
    }

    // Runs the example line in a shell, the ports those of the test host, while the server's
    // queue is pumped; its output, or none when it failed.
    std::optional<std::string> runExample(const std::string& line) {
        std::string command = replaced(line, ":57823", ":" + std::to_string(server->port()));
        // The spaces belong to the pattern, so just a port standing as its own argument is
        // exchanged.
        command = replaced(command, " 57824 ", " " + std::to_string(*osc->resolvedPort()) + " ");
        // Taken before the child starts; otherwise a command logged early would be counted as old
        // and the wait below would run out.
        const std::size_t logged = hub->recentCommands().size();
        // TOKEN is assigned as a statement of its own. Written as a prefix of the command, it
        // would be set too late for the shell to expand $TOKEN in that command's arguments.
        ChildProgram program("/bin/sh",
                             {"-c", "TOKEN=" + std::string(testing::testToken) + "; " + command},
                             folder.path());
        // The server answers from the queue this thread pumps. Waiting for the child without
        // pumping would leave its request unanswered.
        server->pumpUntil([&] { return !program.running(); }, 30);
        const auto status = program.wait(1);
        if (status != 0) {
            ADD_FAILURE() << line << "\n" << program.errors();
            return std::nullopt;
        }
        // A command example has run once the hub has logged it (a datagram may still be on its
        // way when oscsend ends). Every example is then its own moment: the per-path limit of
        // the still clock stays out.
        if (line.find("/command") != std::string::npos || line.starts_with("oscsend")) {
            EXPECT_TRUE(
                server->pumpUntil([&] { return hub->recentCommands().size() > logged; }, 30));
        }
        queue->advance(1);
        return program.output();
    }
};

// Each line of a sh block runs in a new shell. An example must therefore fit on one line and
// cannot use variables set by the line before it.
TEST_F(IntegratorDocsExamples, TheCurlAndOscsendExamplesWorkAsWritten) {
    const auto blocks = codeBlocks(guide("API.md"), "sh");
    ASSERT_FALSE(blocks.empty());
    int curls = 0;
    int oscsends = 0;
    for (const auto& block : blocks) {
        std::istringstream lines(block);
        std::string line;
        while (std::getline(lines, line)) {
            SCOPED_TRACE(line);
            const auto output = runExample(line);
            // The failure is already recorded with the child's error text, so the remaining
            // examples still run.
            if (!output) {
                continue;
            }
            if (line.starts_with("curl")) {
                ++curls;
                if (line.find("/command") != std::string::npos) {
                    EXPECT_NE(output->find("\"type\":\"ack\""), std::string::npos) << *output;
                }
            } else {
                // A blank or comment line inside a block also ends here: the shell accepts it, but
                // it is neither curl nor oscsend.
                ASSERT_TRUE(line.starts_with("oscsend")) << "an example that is not run";
                ++oscsends;
                ASSERT_TRUE(
                    testing::pumpQueueUntil(*queue, [&] { return osc->backlogCount() == 0; }));
            }
        }
    }
    // Lower bounds keep the test from passing when blocks are no longer found, for instance after
    // their info string changes.
    EXPECT_GE(curls, 8);
    EXPECT_GE(oscsends, 7);
    // oscsend gets no reply and ends with success even if its message was refused, so the outcome
    // is read from the transport and the hub's log.
    const auto counters = osc->counters();
    EXPECT_EQ(counters.notUnderstood, 0u) << counters.lastNotUnderstood;
    EXPECT_EQ(counters.refusedByHub, 0u);
    std::size_t refused = 0;
    for (const auto& entry : hub->recentCommands()) {
        refused += entry.outcome == "ack" ? 0 : 1;
    }
    EXPECT_EQ(refused, 0u);
}

TEST_F(IntegratorDocsExamples, ThePythonExampleWorksAsWritten) {
    if (const auto missing = testing::websocketsPeerMissing()) {
        GTEST_SKIP() << *missing;
    }
    const auto blocks = codeBlocks(guide("API.md"), "python");
    // Exactly one block is expected, since just the first is run.
    ASSERT_EQ(blocks.size(), 1u);
    const auto script = folder / "example.py";
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before Python opens it.
    std::ofstream(script) << replaced(blocks[0], ":57823", ":" + std::to_string(server->port()));
    ChildProgram program(testing::debianPython, {script.string()}, folder.path());
    server->pumpUntil([&] { return !program.running(); }, 30);
    ASSERT_EQ(program.wait(1), 0) << program.errors();
    EXPECT_NE(program.output().find("hello.reply"), std::string::npos) << program.output();
    // Single quotes because the script prints a Python dict; the curl examples show JSON with
    // double quotes.
    EXPECT_NE(program.output().find("'type': 'ack'"), std::string::npos) << program.output();
}

}  // namespace
}  // namespace lumetra
