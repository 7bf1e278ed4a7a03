// A real browser against the control server: headless Chromium loads a page served from another
// loopback port, whose script calls the server as any web page could.
#include "Control/Transports/HubServerFixture.h"
#include "Control/Transports/PeerScript.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/PercentDecoded.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>

namespace lumetra {
namespace {

using nlohmann::json;
using testing::ChildProgram;
using testing::ControlServerFixture;

constexpr const char* chromium = "/usr/bin/chromium";

// Fetches "/state", posts a command as a plain-text form would, and opens "/ws" and sends the
// same command there; then asks its own server for "/result?" and what it saw, as JSON.
std::string page(std::uint16_t port) {
    const std::string base = "127.0.0.1:" + std::to_string(port);
    return R"(<!doctype html><html><body><script>
const command = JSON.stringify({sv: 1, id: "b1", type: "param.set", path: "visual.viz-a.gain",
                                value: 0});
const seen = {};
async function attempt(name, call) {
  try { seen[name] = (await call()).status; } catch (error) { seen[name] = "failed"; }
}
(async () => {
  await attempt("state", () => fetch("http://)" +
           base + R"(/state"));
  await attempt("command", () => fetch("http://)" +
           base + R"(/command", {method: "POST",
      headers: {"Content-Type": "text/plain"}, body: command}));
  seen.ws = await new Promise(resolve => {
    const socket = new WebSocket("ws://)" +
           base + R"(/ws");
    socket.onopen = () => { socket.send(command); resolve("open"); };
    socket.onclose = event => resolve("closed " + event.code);
  });
  await fetch("/result?" + encodeURIComponent(JSON.stringify(seen)));
})();
</script></body></html>)";
}

class BrowserPeerTest : public testing::HubServerFixture {
protected:
    testing::TempDir folder;

    void SetUp() override {
        if (!std::filesystem::exists(chromium)) {
            GTEST_SKIP() << chromium << " is not installed";
        }
        HubServerFixture::SetUp();
        serve(ControlAccessScope::localhostOnly);
    }

    // Runs a program to its end while the server's queue is pumped.
    std::optional<int> run(ChildProgram& program, double seconds = 30) {
        server->pumpUntil([&] { return !program.running(); }, seconds);
        return program.wait(1);
    }
};

TEST_F(BrowserPeerTest, APageOnAnotherLoopbackPortIsRefusedWhereCurlAndAScriptPass) {
    testing::LogCapture log;
    std::ofstream(folder / "index.html") << page(server->port());
    ChildProgram pages(testing::debianPython,
                       {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                        folder.path().string()},
                       folder.path());
    std::smatch serving;
    std::string announced;
    ASSERT_TRUE(server->pumpUntil([&] {
        announced = pages.output();
        return std::regex_search(announced, serving, std::regex("port ([0-9]+)")) ||
               !pages.running();
    })) << pages.errors();
    const std::string url = "http://127.0.0.1:" + serving[1].str() + "/index.html";

    ChildProgram browser(chromium,
                         {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                          "--user-data-dir=" + (folder / "profile").string(), url},
                         folder.path());
    // The page server logs each request on its standard error.
    std::smatch result;
    const std::regex resultLine("GET /result\\?([^ ]*) ");
    std::string requests;
    const bool reported = server->pumpUntil(
        [&] {
            requests = pages.errors();
            return std::regex_search(requests, result, resultLine) || !browser.running();
        },
        30);
    if (!browser.running() && !std::regex_search(requests, result, resultLine)) {
        GTEST_SKIP() << "chromium cannot run here: " << browser.errors().substr(0, 400);
    }
    browser.kill(SIGTERM);
    ASSERT_TRUE(reported) << requests << browser.errors();
    const auto seen = json::parse(testing::percentDecoded(result[1].str()), nullptr, false);
    // The refusals carry no CORS header, so the page learns nothing of them.
    EXPECT_EQ(seen, json::parse(R"({"state":"failed","command":"failed","ws":"closed 1006"})"))
        << result[1].str();
    for (const char* request : {"GET /state", "POST /command", "GET /ws"}) {
        EXPECT_EQ(
            log.matching(LogCategory::control, std::string("[HTTPWebSocketTransport] refused ") +
                                                   request + ": browser origin not allowed")
                .size(),
            1u)
            << request;
    }
    EXPECT_EQ(runs("b1"), 0u);
    EXPECT_DOUBLE_EQ(vizA->gain, 1.0);

    // The same calls from a program on this computer.
    const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
    ChildProgram state("/usr/bin/curl", {"-s", "-w", " %{http_code}", base + "/state"},
                       folder.path());
    ASSERT_EQ(run(state), 0) << state.errors();
    EXPECT_TRUE(state.output().ends_with(" 200")) << state.output();
    ChildProgram command(
        "/usr/bin/curl",
        {"-s", "-H", "Content-Type: text/plain", "--data",
         R"({"sv":1,"id":"c1","type":"param.set","path":"visual.viz-a.gain","value":0})",
         base + "/command"},
        folder.path());
    ASSERT_EQ(run(command), 0) << command.errors();
    EXPECT_EQ(json::parse(command.output(), nullptr, false)["type"], "ack") << command.output();
    EXPECT_DOUBLE_EQ(vizA->gain, 0.0);
    if (!testing::websocketsPeerMissing()) {
        testing::PeerScript script("ws_peer.py", {"upgrade", std::to_string(server->port())});
        ASSERT_TRUE(server->pumpUntil([&] { return !script.running(); }, 30));
        script.poll();
        EXPECT_EQ(script.last("status"), 101) << script.errors();
    }
}

}  // namespace
}  // namespace lumetra
