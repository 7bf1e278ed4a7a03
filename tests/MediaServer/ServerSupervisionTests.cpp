/*
 * Checks the decision rules beneath the supervisor one at a time, with no server process and no
 * real waiting. Probe answers are scripted, clocks are variables the test moves, and timers are
 * stored and called by hand. The rules decide whether a listener is this install's Janus, how long
 * to wait before a restart or reconnect, how an exit and its last output become a message, and
 * which log lines count as trouble. Several tests are tables whose rows hold an input with its
 * complete result, so a changed wording fails as well. The local network permission probe comes
 * last.
 */
#include "Diagnostics/ServerLogHealth.h"
#include "MediaServer/ServerSupervision.h"
#include "Pairing/LocalNetworkPermissionProbe.h"

#include <gtest/gtest.h>

#include <map>

namespace lumetra {
namespace {

// Returns the prepared answers whatever the address or time limit. An empty optional stands for no
// answer at all, which differs from an HTTP error.
struct ScriptedTransport final : ServerProbeTransport {
    std::optional<ServerProbeResponse> info;
    std::optional<ServerProbeResponse> admin;
    std::string lastAdminBody;
    std::optional<ServerProbeResponse> get(const std::string&, double) override { return info; }
    std::optional<ServerProbeResponse> post(const std::string&, const std::string& body,
                                            double) override {
        // Kept so that a test can look at what was sent, not only at the verdict.
        lastAdminBody = body;
        return admin;
    }
};

// Names just what the probe requires: the videoroom plugin and both transports. The table below
// drops one transport to show the refusal.
const std::string kInfo =
    R"({"janus":"server_info","plugins":{"janus.plugin.videoroom":{}},)"
    R"("transports":{"janus.transport.http":{},"janus.transport.websockets":{}}})";

TEST(ServerHealthProbe, JudgesInfoAndAdminAnswers) {
    // The rows follow the order of the checks: an info answer, that it is from Janus, that the
    // transports are there, then the admin answer. HTTP 200 alone proves nothing: error 403 in the
    // body means a refused key, while error 457 only means that the check failed.
    const struct {
        std::optional<ServerProbeResponse> info, admin;
        ServerProbeResult expected;
    } cases[] = {
        {std::nullopt, std::nullopt, ServerProbeResult::notJanus("no HTTP answer on port 7883")},
        {ServerProbeResponse{404, ""}, std::nullopt,
         ServerProbeResult::notJanus("HTTP 404 from /janus/info is not janus")},
        {ServerProbeResponse{200, "<html>"}, std::nullopt,
         ServerProbeResult::notJanus("HTTP 200 from /janus/info is not janus")},
        {ServerProbeResponse{
             200,
             R"({"janus":"server_info","plugins":{"janus.plugin.videoroom":{}},"transports":{"janus.transport.http":{}}})"},
         std::nullopt,
         ServerProbeResult::notJanus("janus on port 7883 lacks janus.transport.websockets")},
        {ServerProbeResponse{200, kInfo}, std::nullopt,
         ServerProbeResult::notJanus("janus did not answer the admin check")},
        {ServerProbeResponse{200, kInfo}, ServerProbeResponse{200, R"({"janus":"success"})"},
         ServerProbeResult::healthy()},
        {ServerProbeResponse{200, kInfo},
         ServerProbeResponse{200,
                             R"({"janus":"error","error":{"code":403,"reason":"Unauthorized"}})"},
         ServerProbeResult::keyRejected()},
        {ServerProbeResponse{200, kInfo},
         ServerProbeResponse{200, R"({"janus":"error","error":{"code":457}})"},
         ServerProbeResult::notJanus("HTTP 200 from the admin check")},
        {ServerProbeResponse{200, kInfo}, ServerProbeResponse{500, ""},
         ServerProbeResult::notJanus("HTTP 500 from the admin check")},
    };
    for (const auto& c : cases) {
        ScriptedTransport transport;
        transport.info = c.info;
        transport.admin = c.admin;
        ServerHealthProbe probe{7883, 7884, &transport, 0.5};
        EXPECT_EQ(probe.check({"k", std::string(43, 's')}), c.expected) << c.expected.detail;
    }
}

TEST(ServerHealthProbe, AdminCheckCarriesDerivedSecretNotApiSecret) {
    ScriptedTransport transport;
    transport.info = ServerProbeResponse{200, kInfo};
    transport.admin = ServerProbeResponse{200, R"({"janus":"success"})"};
    const ServerCredentials credentials{"k", std::string(43, 's')};
    ServerHealthProbe{7883, 7884, &transport, 0.5}.check(credentials);
    // The derivation gives the same result for the same pair, so the test can compute the expected
    // secret itself. The admin request must carry that one and not the API secret.
    EXPECT_NE(transport.lastAdminBody.find(JanusSecrets::derive(credentials).adminSecret),
              std::string::npos);
    EXPECT_EQ(transport.lastAdminBody.find(credentials.apiSecret), std::string::npos);
}

TEST(ServerHealthProbe, FailureReasons) {
    // A healthy result has no reason, so the optional is empty.
    EXPECT_FALSE(ServerHealthProbe::failureReason(ServerProbeResult::healthy(), 7883));
    EXPECT_EQ(*ServerHealthProbe::failureReason(ServerProbeResult::keyRejected(), 7883),
              "Another Janus server on port 7883 rejects this install's key \u2014 quit it (ss "
              "-ltnp 'sport = :7883'), then Retry");
    // The probe's detail is left out: the operator gets the port and the command to find its user,
    // whatever the detail was.
    EXPECT_EQ(*ServerHealthProbe::failureReason(ServerProbeResult::notJanus("anything"), 7883),
              "Port 7883 is used by another program \u2014 quit it (ss -ltnp 'sport = :7883'), "
              "then Retry");
}

TEST(RestartBudget, DoublesToEightThenGivesUpAndResetsAfterStableRun) {
    double now = 0;
    RestartBudget budget;
    budget.clock = [&now] { return now; };
    // Each run lasts one second, too short to count as stable, so the delay doubles from 0.5 to 8.
    // The next exit has no step left and gives up.
    for (double expected : {0.5, 1.0, 2.0, 4.0, 8.0}) {
        budget.noteLaunch();
        now += 1;
        EXPECT_EQ(budget.noteExit(), (RestartBudget::Decision{false, expected}));
    }
    EXPECT_TRUE(budget.noteExit().giveUp);
    budget.reset();
    EXPECT_EQ(budget.noteExit().delay, 0.5);
    // Uses up the 1.0 step, so that without a reset the next delay would be 2.0. The 60 second run
    // that follows brings it back to 0.5, which also shows that exactly 60 is enough.
    budget.noteExit();
    budget.noteLaunch();
    now += 60;
    EXPECT_EQ(budget.noteExit().delay, 0.5);
}

TEST(ReconnectBackoff, StableSessionReconnectsAtOnce) {
    double now = 0;
    ReconnectBackoff backoff;
    backoff.clock = [&now] { return now; };
    backoff.recordConnected();
    now += 10;
    // A session that held for 10 seconds is redialled without delay, as its loss says little about
    // the next attempt.
    EXPECT_EQ(backoff.recordSessionEnded(), 0);
    // Sessions of one second climb the same steps, but the delay stays at 8 where RestartBudget
    // would give up. Connecting does not by itself clear the steps.
    for (double expected : {0.5, 1.0, 2.0, 4.0, 8.0, 8.0}) {
        backoff.recordConnected();
        now += 1;
        EXPECT_EQ(backoff.recordSessionEnded(), expected);
    }
    backoff.reset();
    EXPECT_EQ(backoff.nextDialDelay(), 0.5);
}

TEST(ServerExitCause, ConflictsAndSummaries) {
    const std::string longLine(200, 'a');
    // A row holds the exit number, whether it was a signal, and the last output lines. A conflict
    // is recognised by a port in the text or by Janus's own start-up messages. The WebSocket
    // message names no port and need not be the last line. Port 9999 is not one of the server's,
    // so that row gives the ordinary summary.
    const struct {
        ServerExitCause cause;
        std::optional<int> port;
        std::string summary;
    } cases[] = {
        {{1, false, {"bind 127.0.0.1:7884: Address already in use"}},
         7884,
         "Port 7884 (admin API) is used by another program \u2014 quit it (ss -ltnp 'sport = "
         ":7884'), then Retry"},
        {{1, false, {"[ERR] Couldn't start webserver on port 7883..."}},
         7883,
         "Port 7883 is used by another program \u2014 quit it (ss -ltnp 'sport = :7883'), then "
         "Retry"},
        {{1, false, {"[WSS-0] Error creating vhost for Websockets server...", "later"}},
         7885,
         "Port 7885 (WebSocket API) is used by another program \u2014 quit it (ss -ltnp 'sport = "
         ":7885'), then Retry"},
        {{9, true, {"first", "address already in use :9999", ""}},
         std::nullopt,
         "killed by signal 9: address already in use :9999"},
        {{3, false, {longLine}},
         std::nullopt,
         "exited with status 3: " + std::string(160, 'a') + "\u2026"},
        {{0, false, {}}, std::nullopt, "exited with status 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.cause.portConflict(), c.port) << c.summary;
        EXPECT_EQ(c.cause.summary(), c.summary);
    }
}

// A view that owns nothing. A temporary string lives until the end of the full statement, so it
// may be passed straight into append but the result must not be stored.
std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ServerOutputTail, JoinsSplitLinesKeepsTwentyAndCapsPartial) {
    ServerOutputTail tail(20);
    tail.append(bytes("hello wo"));
    // Completes the line split across the two calls, without its carriage return. Blank lines are
    // dropped, and "next" has no newline yet, so only snapshot() shows it.
    tail.append(bytes("rld\r\n\n  \nnext"));
    EXPECT_EQ(tail.lines(), (std::vector<std::string>{"hello world"}));
    EXPECT_EQ(tail.snapshot(), (std::vector<std::string>{"hello world", "next"}));
    for (int i = 0; i < 25; ++i)
        tail.append(bytes("line " + std::to_string(i) + "\n"));
    ASSERT_EQ(tail.lines().size(), 20u);
    EXPECT_EQ(tail.lines().back(), "line 24");
    tail.append(bytes(std::string(10000, 'z')));
    // Output without a newline could grow without end, so the unfinished line is cut at
    // partialCap.
    EXPECT_EQ(tail.snapshot().back().size(), ServerOutputTail::partialCap);
    ServerOutputTail invalid;
    // 0xFF cannot occur in UTF-8 and is replaced by U+FFFD, so the kept lines are valid text.
    invalid.append(std::vector<std::uint8_t>{'a', 0xFF, 'b', '\n'});
    EXPECT_EQ(invalid.lines(), (std::vector<std::string>{"a\uFFFDb"}));
}

TEST(ServerLogHealth, CountsWithinTail) {
    const std::string text =
        "x high cpu load {\"load\": 0.9}\n\nhigh cpu load\nhigh cpu load \"load\":1.2\n"
        "could not match local candidate\nother\n";
    const auto load = ServerLogHealth::analyzeHighCPULoad(text, 500);
    // The line without a figure counts as well. The load comes from the last line that has one,
    // and the space after the colon is optional.
    EXPECT_EQ(load.count, 3);
    EXPECT_EQ(load.lastLoad, 1.2);
    EXPECT_EQ(ServerLogHealth::analyzeHighCPULoad("nothing", 500), ServerLogHealth::HighCPULoad{});
    // The last two lines are the mismatch and "other"; with a tail of one only "other" is left.
    // The closing newline does not count as a line of its own.
    EXPECT_EQ(ServerLogHealth::analyzeCandidateMismatch(text, 2), 1);
    EXPECT_EQ(ServerLogHealth::analyzeCandidateMismatch(text, 1), 0);
}

// Lines as Janus 1.1 writes them with timestamps on and colours off (debug level 4); the ICE and
// DTLS lines follow the installed binary's own formats.
TEST(ServerLogHealth, CountsWhatJanusWritesWhenSomethingIsWrong) {
    using Trouble = ServerLogHealth::Trouble;
    struct Case {
        const char* line;
        Trouble counted;
    };
    // Near misses stand beside the real ones. An ICE failure that is only a warning may still
    // recover, and "Close PC" is an ordinary hang-up. An error counts as a plugin error when it
    // comes from a plugin's source file, so the SDP parser's does not.
    const std::vector<Case> cases = {
        {"[Tue Dec 29 17:10:58 2026] [ERR] [ice.c:janus_ice_check_failed:1935] "
         "[4676934008520087] ICE failed for component 1 in stream 1...",
         {.iceFailures = 1}},
        {"[Tue Dec 29 17:10:58 2026] [WARN] [4676934008520087] ICE failed for component 1 in "
         "stream 1, but let's give it some time... (trickle pending, answer received, alert not "
         "set)",
         {}},
        {"[Tue Dec 29 17:10:58 2026] [4676934008520087] Hanging up PeerConnection because of a "
         "DTLS alert",
         {.dtlsAlerts = 1}},
        {"[Tue Dec 29 17:10:58 2026] [4676934008520087] Hanging up PeerConnection because of a "
         "DTLS-SRTP stack error",
         {.dtlsAlerts = 1}},
        {"[Tue Dec 29 17:10:58 2026] [4676934008520087] Hanging up PeerConnection because of a "
         "Close PC",
         {}},
        {"[Tue Dec 29 17:10:58 2026] [ERR] [plugins/janus_videoroom.c:"
         "janus_videoroom_access_room:4491] No such room (4242)",
         {.pluginErrors = 1}},
        {"[Tue Dec 29 17:10:58 2026] [ERR] [sdp-utils.c:janus_sdp_parse:667] Invalid line (2nd "
         "char is not '='): bogus",
         {}},
        {"[Tue Dec 29 17:11:02 2026] Timeout expired for session 7191697731726068...",
         {.sessionTimeouts = 1}},
        {"[Tue Dec 29 17:10:57 2026] Creating new session: 7191697731726068; 0x7fd620001e60", {}},
        {"[Tue Dec 29 17:10:57 2026] [WARN] Plugin 'libjanus_sip.so' has been disabled, "
         "skipping...",
         {}},
        {"high cpu load {\"load\": 0.9}", {}},
        {"could not match local candidate", {}},
    };
    // The lines are also judged together: the sum is one ICE failure, two DTLS endings, one plugin
    // error and one session timeout, 5 in all.
    std::string all;
    Trouble sum;
    for (const auto& c : cases) {
        EXPECT_EQ(ServerLogHealth::analyzeTrouble(c.line, 500), c.counted) << c.line;
        all += std::string(c.line) + "\n";
        sum.iceFailures += c.counted.iceFailures;
        sum.dtlsAlerts += c.counted.dtlsAlerts;
        sum.pluginErrors += c.counted.pluginErrors;
        sum.sessionTimeouts += c.counted.sessionTimeouts;
    }
    EXPECT_EQ(ServerLogHealth::analyzeTrouble(all, 500), sum);
    EXPECT_EQ(sum.total(), 5);
    // Only the tail counts: the last five lines hold the session timeout alone.
    EXPECT_EQ(ServerLogHealth::analyzeTrouble(all, 5), Trouble{.sessionTimeouts = 1});
}

struct FakeBrowser final : LocalNetworkBrowsing {
    std::function<void(LocalNetworkBrowseEvent)> handler;
    // Points at a flag in the test, because the probe owns the browser and may destroy it before
    // the flag is read.
    bool* cancelled;
    explicit FakeBrowser(bool* c) : cancelled(c) {}
    void start(std::function<void(LocalNetworkBrowseEvent)> onEvent) override { handler = onEvent; }
    void cancel() override { *cancelled = true; }
};

TEST(LocalNetworkPermissionProbe, LinuxBrowserGrantsAtOnce) {
    LocalNetworkPermissionProbe probe;
    probe.scheduleAfter = [](double, std::function<void()>) {};  // the time-out never fires
    EXPECT_EQ(probe.check(), LocalNetworkState::granted);
}

TEST(LocalNetworkPermissionProbe, FakeBrowserTimesOutOrIsDeniedOnce) {
    // One run ends by the time-out and the other by a refusal. The stored timer is called in both.
    for (const bool deny : {false, true}) {
        bool cancelled = false;
        FakeBrowser* browser = nullptr;
        std::map<double, std::function<void()>> timers;
        LocalNetworkPermissionProbe probe;
        probe.makeBrowser = [&] {
            auto made = std::make_unique<FakeBrowser>(&cancelled);
            // Taken before ownership moves to the probe. The pointer is good only while the probe
            // keeps the browser.
            browser = made.get();
            return std::unique_ptr<LocalNetworkBrowsing>(std::move(made));
        };
        probe.scheduleAfter = [&](double seconds, std::function<void()> task) {
            // Stored under its delay and run only when the test calls it.
            timers[seconds] = std::move(task);
        };
        std::vector<LocalNetworkState> results;
        probe.check([&](LocalNetworkState state) { results.push_back(state); });
        // An event that settles nothing must not produce a result.
        browser->handler(LocalNetworkBrowseEvent::other);
        EXPECT_TRUE(results.empty());
        if (deny)
            browser->handler(LocalNetworkBrowseEvent::policyDenied);
        ASSERT_EQ(timers.count(4.0), 1u);
        // In the refused run this timer fires after the answer was given. The single entry in
        // results shows that it adds no second one; in the other run it is what ends the wait,
        // with unknown.
        timers[4.0]();
        if (!deny)
            browser = nullptr;
        EXPECT_EQ(results,
                  (std::vector{deny ? LocalNetworkState::denied : LocalNetworkState::unknown}));
        EXPECT_TRUE(cancelled);
    }
    EXPECT_EQ(localNetworkStateFromRawValue("granted"), LocalNetworkState::granted);
    EXPECT_FALSE(localNetworkStateFromRawValue("maybe"));
}

}  // namespace
}  // namespace lumetra
