// The manager with the real janus of Debian's package, on loopback ports of the test's own.
#include "MediaServer/ServerProcessManager.h"

#include "Diagnostics/RotatingLogFile.h"
#include "Diagnostics/ServerLogHealth.h"
#include "Platform/Files/FileSystem.h"
#include "Platform/Process/ProcessSpawner.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "MediaServer/JanusTestServer.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace lumetra {
namespace {

using Kind = ServerProcessManager::State::Kind;
using Clock = std::chrono::steady_clock;

// Runs the command through the shell and collects its standard output until the end. The exit
// status is dropped and a pipe that cannot be opened gives an empty string, so callers judge the
// text alone.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Gives each test a temporary folder, free ports, a credentials store, a log and a manager wired
// to a hand-driven main queue. The manager's queued work runs when a test pumps that queue, so
// waiting for a state goes through pumpUntil() and not a plain sleep.
class JanusServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/bin/janus", X_OK) != 0)
            GTEST_SKIP() << "janus is not installed";
        // The store and the manager's settings must get the same ports: one set goes into what the
        // server is configured with, the other into what the manager looks for.
        ports = ServerProcessManager::freeLoopbackPorts();
        store = std::make_shared<ServerCredentialsStore>(
            dir.path(), ServerCredentialsStore::Environment{}, PersistenceHealth::create(queue),
            ServerCredentialsStore::Writer{}, fillSecureRandom, ports);
        log = std::make_shared<RotatingLogFile>(dir / "Logs", "livekit-server", "log", 5 << 20);
        // Comes last, because it hands the store and the log to the new manager.
        remake(3, 3);
    }
    // Shorter intervals keep a test within seconds; the virtual-clock tests hold the figures.
    void remake(double reprobeInterval, double grace) {
        // The old manager is stopped and released first, so that its child no longer holds the
        // ports when the next one starts. The new manager takes whatever log points to at this
        // moment, so a test that wants another log replaces it before calling this.
        if (manager)
            manager->stopAndWait();
        manager.reset();
        ServerProcessManager::Settings settings;
        settings.externalReprobeInterval = reprobeInterval;
        settings.stopGracePeriod = grace;
        settings.searchPaths = {"/usr/bin/janus"};
        settings.ports = ports;
        ServerProcessManager::Collaborators collaborators;
        collaborators.mainQueue = queue;
        manager = std::make_shared<ServerProcessManager>(store, log, settings, collaborators);
    }
    void TearDown() override {
        // Still null when SetUp() skipped, since TearDown() runs even then.
        if (manager)
            manager->stopAndWait();
    }

    // Runs the manual queue in step with real time until the condition holds.
    bool pumpUntil(const std::function<bool()>& condition, double seconds) {
        // Each turn advances the queue's virtual clock by the real time since the last turn, so a
        // three-second timer fires after about three real seconds. The condition is tested after
        // the advance and before the deadline, so it is tested at least once and work that has
        // just run counts. The short sleep leaves time to the server and to other threads.
        const auto start = Clock::now();
        auto last = start;
        while (true) {
            const auto now = Clock::now();
            queue->advance(std::chrono::duration<double>(now - last).count());
            last = now;
            if (condition())
                return true;
            if (now - start > std::chrono::duration<double>(seconds))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    bool running() const { return manager->state().kind == Kind::running; }

    // Declared first and so destroyed last: the store, the log and the manager use files in this
    // folder.
    testing::TempDir dir;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    JanusPorts ports;
    std::shared_ptr<ServerCredentialsStore> store;
    std::shared_ptr<RotatingLogFile> log;
    std::shared_ptr<ServerProcessManager> manager;
};

TEST_F(JanusServerTest, StartsVerifiedOnLoopbackKeepsSecretsOutAndStops) {
    manager->start();
    // Waits for any state but starting, so that a failed launch ends the wait at once and the next
    // assertion can print the log.
    ASSERT_TRUE(pumpUntil([&] { return manager->state().kind != Kind::starting; }, 15))
        << manager->diagnosticsSummary();
    ASSERT_TRUE(running()) << manager->diagnosticsSummary() << "\n"
                           << *readTextFile(log->activeURL());
    const pid_t pid = manager->state().pid;

    // Every API listens on 127.0.0.1 only.
    const auto listeners = run("ss -ltnpH 2>/dev/null");
    for (const auto port : {ports.http, ports.admin, ports.websocket}) {
        // The trailing space keeps a port from matching the beginning of a longer one, as 808
        // would match in 8080.
        const std::string suffix = ":" + std::to_string(port) + " ";
        bool seen = false;
        std::size_t at = 0;
        while ((at = listeners.find(suffix, at)) != std::string::npos) {
            // On the first line rfind finds nothing and returns npos; adding 1 wraps it to 0, the
            // start of the text.
            const auto lineStart = listeners.rfind('\n', at) + 1;
            // Cut off before the port, so the line holds the local address but not the peer column
            // that follows it.
            const auto line = listeners.substr(lineStart, at - lineStart);
            if (line.find("LISTEN") != std::string::npos) {
                seen = true;
                EXPECT_NE(line.find("127.0.0.1"), std::string::npos) << line;
            }
            ++at;
        }
        // Without this, a port that nothing listens on would pass, as the address check would not
        // have run.
        EXPECT_TRUE(seen) << port;
    }

    const auto credentials = store->prepare(store->pinnedInterfaceOnDisk()).credentials;
    const auto secrets = JanusSecrets::derive(credentials);
    // The kernel separates the arguments with zero bytes, which the string keeps, so the search
    // below covers every argument and not just the program's name.
    const auto cmdline = readTextFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
    const auto output = readTextFile(log->activeURL()).value_or("");
    // The searches below would prove nothing on an empty log.
    EXPECT_FALSE(output.empty());
    for (const auto& secret : {credentials.apiSecret, secrets.apiSecret, secrets.adminSecret,
                               secrets.videoroomAdminKey, secrets.roomSecret}) {
        EXPECT_EQ(cmdline.find(secret), std::string::npos);
        EXPECT_EQ(output.find(secret), std::string::npos);
    }
    EXPECT_TRUE(ServerProcessManager::isJanusServer(pid, store->configFolder()));
    // A session of its own: a hang-up of our terminal or process group does not reach it.
    EXPECT_EQ(::getsid(pid), pid);
    EXPECT_NE(::getpgid(pid), ::getpgid(0));
    // The same live process, asked about with another folder: being a janus is not enough, it has
    // to be one of the given folder.
    EXPECT_FALSE(ServerProcessManager::isJanusServer(pid, dir / "elsewhere"));

    // How fast it starts and stops is bench/server_supervision_tool's to measure.
    manager->stopAndWait();
    EXPECT_EQ(manager->state().kind, Kind::stopped);
    EXPECT_FALSE(std::filesystem::exists(manager->pidFileURL()));
    // Signal 0 delivers nothing and only tests that the process exists. A zombie would still
    // answer, so a failure means that the child was reaped as well as ended.
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(JanusServerTest, StoppedJanusIsKilledByTheSynchronousStop) {
    // A process halted by SIGSTOP runs no handler, so a request to terminate stays pending and
    // SIGKILL is what ends it. The half-second grace keeps the wait for that short, well inside
    // the four seconds allowed below.
    remake(3, 0.5);
    manager->start();
    ASSERT_TRUE(pumpUntil([&] { return running(); }, 15));
    const pid_t pid = manager->state().pid;
    ::kill(pid, SIGSTOP);
    const auto stopping = Clock::now();
    manager->stopAndWait();
    EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(4));
    EXPECT_EQ(manager->state().kind, Kind::stopped);
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(JanusServerTest, OutputFillsTheRotatingLogAndTheTail) {
    // Small enough for the output of one run to overflow it, which makes the log rotate. The call
    // to remake() is needed because the manager from SetUp() holds the earlier log.
    log = std::make_shared<RotatingLogFile>(dir / "Logs", "livekit-server", "log", 2048);
    remake(3, 3);
    manager->start();
    ASSERT_TRUE(pumpUntil([&] { return running(); }, 15));
    manager->stopAndWait();
    EXPECT_TRUE(std::filesystem::exists(log->rotatedURL()));
    EXPECT_GT(std::filesystem::file_size(log->activeURL()), 0u);
    EXPECT_LE(std::filesystem::file_size(log->rotatedURL()), 2048u);
    EXPECT_EQ(manager->outputTail().snapshot().size(), 20u);
}

TEST_F(JanusServerTest, KilledChildIsRestartedUnderANewPid) {
    manager->start();
    ASSERT_TRUE(pumpUntil([&] { return running(); }, 15)) << manager->diagnosticsSummary();
    const pid_t first = manager->state().pid;
    ::kill(first, SIGKILL);
    // The failure has to be seen first. Right after the kill the state may still say running, and
    // a wait for running would then end at once with the old pid.
    ASSERT_TRUE(pumpUntil([&] { return manager->state().kind == Kind::failed; }, 15));
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(manager->state().text.rfind("killed by signal 9: ", 0), 0u) << manager->state().text;
    EXPECT_EQ(manager->restartCount(), 1);
    ASSERT_TRUE(pumpUntil([&] { return running(); }, 15)) << manager->diagnosticsSummary();
    EXPECT_NE(manager->state().pid, first);
}

TEST_F(JanusServerTest, StoppedChildFailsTwoProbesAndIsReplaced) {
    remake(0.5, 0.5);
    manager->start();
    ASSERT_TRUE(pumpUntil([&] { return running(); }, 15));
    const pid_t first = manager->state().pid;
    ::kill(first, SIGSTOP);
    // The pid is part of the condition because the state goes on saying running, with the halted
    // child, until the probes have failed.
    ASSERT_TRUE(pumpUntil([&] { return running() && manager->state().pid != first; }, 15))
        << manager->diagnosticsSummary();
    EXPECT_NE(::kill(first, 0), 0);
    // For a child ended by a signal the status is the signal's number. A halted process cannot
    // exit by itself, so SIGKILL is expected here.
    EXPECT_EQ(manager->lastExit()->status, SIGKILL);
}

// A janus started by hand from the generated folder; reaped on a thread of its own, so that a
// signalled one does not linger as a zombie that still answers signal 0.
struct HandStartedJanus {
    // Stays -1 when the spawn fails. The tests check it, and the destructor then has nothing to
    // kill or join.
    pid_t pid = -1;
    std::thread reaper;
    explicit HandStartedJanus(const std::filesystem::path& folder) {
        ProcessSpawner::Options options;
        options.outputFile = (folder.parent_path() / "hand-janus.log").string();
        auto spawned = ProcessSpawner::spawn(
            "/usr/bin/janus", {"-F", folder.string(), "-C", (folder / "janus.jcfg").string()},
            options);
        if (spawned) {
            pid = *spawned;
            // The thread gets its own copy of the pid and does not touch this object. It blocks in
            // waitpid() until the process ends.
            reaper = std::thread([p = pid] { ::waitpid(p, nullptr, 0); });
        }
    }
    ~HandStartedJanus() {
        // The kill must come before the join: the reaper returns only once the process has ended,
        // so joining first would hang on a live server.
        if (pid > 0)
            ::kill(pid, SIGKILL);
        if (reaper.joinable())
            reaper.join();
    }
};

TEST_F(JanusServerTest, AdoptsAJanusOfOurFolderAndReapsOneItsPidFileNames) {
    // Creates the configuration that the hand-started server reads; the manager, which has not
    // been started, has not asked for it yet.
    store->prepare(std::nullopt);
    {
        // Lives in a block of its own, so that this server is gone and its ports are free before
        // the next one is started from the same folder.
        HandStartedJanus outside(store->configFolder());
        ASSERT_GT(outside.pid, 0);
        ASSERT_TRUE(
            pumpUntil([&] { return ServerProcessManager::portAnswers(ports.http, 50); }, 15));
        // The short reprobe interval lets the manager notice within the wait below that the
        // adopted server has died.
        remake(0.3, 0.5);
        manager->start();
        ASSERT_TRUE(pumpUntil([&] { return manager->state().kind == Kind::external; }, 15))
            << manager->diagnosticsSummary();
        ::kill(outside.pid, SIGKILL);
        ASSERT_TRUE(pumpUntil([&] { return manager->state().kind == Kind::failed; }, 15));
        EXPECT_EQ(manager->state().text, "The external Janus server on port " +
                                             std::to_string(ports.http) +
                                             " stopped answering \u2014 restart it, then Retry");
    }
    // One left by an earlier run, named by the pid file: reaped, then ours is launched.
    HandStartedJanus stale(store->configFolder());
    ASSERT_TRUE(pumpUntil([&] { return ServerProcessManager::portAnswers(ports.http, 50); }, 15));
    // Both servers were started by hand from the same folder; this file is what sets them apart.
    // The first had no pid file naming it and was adopted, while this one is named and has to be
    // replaced.
    ASSERT_TRUE(writeFileAtomically(manager->pidFileURL(), std::to_string(stale.pid) + "\n"));
    remake(3, 3);
    manager->start();
    ASSERT_TRUE(pumpUntil([&] { return running(); }, 15)) << manager->diagnosticsSummary();
    EXPECT_NE(manager->state().pid, stale.pid);
    EXPECT_NE(::kill(stale.pid, 0), 0);
}

// Neither API answers a web page: only the origin the front and the probe present is served.
TEST_F(JanusServerTest, NoWebPageReadsTheServersAnswers) {
    manager->start();
    ASSERT_TRUE(pumpUntil([&] { return running(); }, 15)) << manager->diagnosticsSummary();
    // With -i curl prints the status line and headers before the body, so one string serves every
    // check. An empty origin leaves the header out altogether.
    const auto info = [&](const std::string& origin) {
        return run("curl -s -i --max-time 5 http://127.0.0.1:" + std::to_string(ports.http) +
                   "/janus/info" + (origin.empty() ? "" : " -H 'Origin: " + origin + "'"));
    };
    const auto upgrade = [&](const std::string& origin) {
        // An accepted upgrade keeps the connection open, so the time limit is what ends curl. The
        // headers printed by then are enough to tell whether the switch was made.
        return run("curl -s -i --max-time 3 http://127.0.0.1:" + std::to_string(ports.websocket) +
                   " -H 'Connection: Upgrade' -H 'Upgrade: websocket' -H "
                   "'Sec-WebSocket-Version: 13' -H 'Sec-WebSocket-Protocol: janus-protocol' -H "
                   "'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' -H 'Origin: " +
                   origin + "'");
    };
    const std::string ours(janusClientOrigin);
    const auto served = info(ours);
    EXPECT_EQ(served.rfind("HTTP/1.1 200", 0), 0u) << served;
    EXPECT_NE(served.find("\"server-name\""), std::string::npos) << served;
    EXPECT_EQ(served.find("Access-Control-Allow-Origin: *"), std::string::npos) << served;
    EXPECT_NE(upgrade(ours).find("101 Switching Protocols"), std::string::npos);
    // No origin at all, another site, the "null" that browsers send for opaque origins such as
    // sandboxed frames, and a loopback page on another port. The last shows that sharing the host
    // is not enough.
    for (const char* origin : {"", "http://example.com", "null", "http://127.0.0.1:8000"}) {
        const auto fromPage = info(origin);
        EXPECT_EQ(fromPage.rfind("HTTP/1.1 403", 0), 0u) << origin << "\n" << fromPage;
        EXPECT_EQ(fromPage.find("\"server-name\""), std::string::npos) << fromPage;
        EXPECT_EQ(fromPage.find("Access-Control-Allow-Origin: *"), std::string::npos);
        // The case without an origin is checked over HTTP alone, because upgrade() puts an Origin
        // header into every command.
        if (*origin != '\0') {
            EXPECT_EQ(upgrade(origin).find("101 Switching Protocols"), std::string::npos) << origin;
        }
    }
}

TEST_F(JanusServerTest, AJanusOfOtherCredentialsRejectsOurKey) {
    // Has a folder and random credentials of its own but is given the same ports, so its server
    // answers exactly where the manager expects ours.
    ServerCredentialsStore other(dir / "other", {}, PersistenceHealth::create(queue), {},
                                 fillSecureRandom, ports);
    ASSERT_FALSE(other.prepare(std::nullopt).configWriteError);
    HandStartedJanus foreign(other.configFolder());
    ASSERT_TRUE(pumpUntil([&] { return ServerProcessManager::portAnswers(ports.http, 50); }, 15));
    // Both APIs must answer before the manager starts, so that it meets a complete server and not
    // one still coming up.
    ASSERT_TRUE(pumpUntil([&] { return ServerProcessManager::portAnswers(ports.admin, 50); }, 15));
    manager->start();
    ASSERT_TRUE(pumpUntil([&] { return manager->state().kind == Kind::failed; }, 15))
        << manager->diagnosticsSummary();
    const std::string p = std::to_string(ports.http);
    EXPECT_EQ(manager->state().text, "Another Janus server on port " + p +
                                         " rejects this install's key \u2014 quit it (ss -ltnp "
                                         "'sport = :" +
                                         p + "'), then Retry");
}

TEST_F(JanusServerTest, AnotherProgramOnTheHTTPPortIsNamedAndNothingLaunches) {
    ProcessSpawner::Options options;
    options.outputFile = (dir / "http.log").string();
    auto python = ProcessSpawner::spawn(
        "/usr/bin/python3",
        {"-m", "http.server", "--bind", "127.0.0.1", std::to_string(ports.http)}, options);
    ASSERT_TRUE(python);
    // From here to the join nothing may return early: destroying a thread that is still joinable
    // ends the whole test process. That is why the result is kept in a variable and asserted after
    // the join.
    std::thread reaper([p = *python] { ::waitpid(p, nullptr, 0); });
    const bool up =
        pumpUntil([&] { return ServerProcessManager::portAnswers(ports.http, 50); }, 15);
    if (up) {
        manager->start();
        // The result is not checked here. If the wait runs out, the comparison of the text below
        // fails instead.
        pumpUntil([&] { return manager->state().kind != Kind::starting; }, 15);
    }
    ::kill(*python, SIGKILL);
    reaper.join();
    ASSERT_TRUE(up);
    const std::string p = std::to_string(ports.http);
    EXPECT_EQ(manager->state().text, "Port " + p +
                                         " is used by another program \u2014 quit it (ss -ltnp "
                                         "'sport = :" +
                                         p + "'), then Retry");
}

constexpr const char* insideNamespace = "LUMETRA_TEST_JANUS_IN_NAMESPACE";

// Inside a network namespace of its own, where a dummy interface can be made and pinned.
TEST_F(JanusServerTest, NetworkChangeRepinsAndRestartsUnderANewPid) {
    // The test runs twice. The outer run finds the variable unset, starts this same binary under
    // unshare with a filter for this one test, and reports what it printed. The inner run finds
    // "1" and goes on to the real steps.
    const char* inside = std::getenv(insideNamespace);
    if (inside == nullptr || std::string_view(inside) != "1") {
        const auto output = (dir / "namespace-output").string();
        std::vector<std::string> arguments = {"--net"};
        // Root can make a network namespace directly. Another user needs a user namespace too, in
        // which it is mapped to root and may add interfaces.
        if (::geteuid() != 0)
            arguments.push_back("--map-root-user");
        // The link is resolved here, because passed as it stands it would be followed inside
        // unshare and name that program instead.
        arguments.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
        arguments.push_back(
            "--gtest_filter=JanusServerTest.NetworkChangeRepinsAndRestartsUnderANewPid");
        // Any inherited value is removed first, so that the child sees one definition of the
        // variable.
        auto environment = testing::environmentWithout({insideNamespace});
        environment.push_back(std::string(insideNamespace) + "=1");
        const pid_t child =
            testing::spawnProcess("/usr/bin/unshare", arguments, environment, output);
        ASSERT_GT(child, 0);
        const auto status = testing::waitProcessFor(child, 60);
        const auto text = testing::readText(output);
        // The inner run prints this line as soon as a test begins. If it is missing, unshare
        // failed before reaching the test binary, which is a limit of the machine and not a
        // failure.
        if (text.find("[ RUN      ]") == std::string::npos) {
            GTEST_SKIP() << "no network namespace could be made: " << text;
        }
        // A skipped test still exits with status 0, so without this the outer run would report a
        // pass for steps that did not run.
        if (text.find("[  SKIPPED ]") != std::string::npos)
            GTEST_SKIP() << text;
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << text;
        return;
    }
    // A new network namespace starts with its loopback interface down, and the servers listen
    // there, so that comes first. A veth pair stands in where no dummy interface can be made; if
    // any other step fails, the test is skipped.
    if (std::system("ip link set lo up >/dev/null 2>&1") != 0 ||
        (std::system("ip link add lm0 type dummy >/dev/null 2>&1") != 0 &&
         std::system("ip link add lm0 type veth peer name lm0p >/dev/null 2>&1") != 0) ||
        std::system("ip addr add 192.168.77.5/24 dev lm0 >/dev/null 2>&1") != 0 ||
        std::system("ip link set lm0 up >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no dummy interface in the namespace";
    }
    manager->start();
    ASSERT_TRUE(pumpUntil([&] { return running(); }, 15)) << manager->diagnosticsSummary();
    const pid_t first = manager->state().pid;
    EXPECT_FALSE(manager->renderedPinnedInterface());
    // Set after the first start, so that the first configuration pins nothing and the pin checked
    // below can only come from the restart.
    manager->rtcInterfaceProvider = [] { return std::optional<std::string>("lm0"); };
    bool done = false;
    manager->restartForNetworkChange([&] { done = true; });
    // The state is checked once the callback has run, so a completed restart has to mean a server
    // that is already up under its new pid.
    ASSERT_TRUE(pumpUntil([&] { return done; }, 15));
    EXPECT_TRUE(running()) << manager->diagnosticsSummary();
    EXPECT_NE(manager->state().pid, first);
    EXPECT_EQ(manager->renderedPinnedInterface(), "lm0");
    EXPECT_NE(readTextFile(store->configFile())->find("ice_enforce_list = \"lm0\""),
              std::string::npos);
}

// The log health reads what the running janus writes: a request for a room that does not exist
// is one plugin error, and a healthy start is none.
TEST(JanusServerLog, TheLogHealthCountsAPluginErrorOfTheRunningServer) {
    if (!testing::JanusTestServer::installed())
        GTEST_SKIP() << "janus is not installed";
    testing::JanusTestServer server;
    // start() returns a description of what went wrong, so an empty string means that the server
    // is up.
    ASSERT_EQ(server.start(), "");
    // Reads the file afresh on each call, so the waits and checks below see what the server has
    // written since.
    const auto text = [&] { return readTextFile(server.log->activeURL()).value_or(""); };
    // The zero count before the request is what ties the single error found later to that request.
    EXPECT_EQ(ServerLogHealth::analyzeTrouble(text(), 500), ServerLogHealth::Trouble{}) << text();
    server.videoroom({{"request", "listparticipants"}, {"room", "no-such-room"}});
    // Waits for the line to reach the file; counting straight after the request could read the log
    // too early.
    ASSERT_TRUE(server.pumpUntil(
        [&] { return text().find("No such room") != std::string::npos; }, 10))
        << text();
    // Compares the whole structure, so any other kind of trouble in the log fails this as well as
    // a wrong number of plugin errors.
    EXPECT_EQ(ServerLogHealth::analyzeTrouble(text(), 500),
              ServerLogHealth::Trouble{.pluginErrors = 1})
        << text();
    server.stop();
}

}  // namespace
}  // namespace lumetra
