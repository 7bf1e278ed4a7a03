/*
 * Drives the server supervisor through launch, readiness, crash, hang, adoption and shutdown
 * without running Janus. The fixture supplies scripted children, a probe whose answer the test
 * changes at will, and a manual queue on which time passes only when advanced. A test calls
 * start(), runs the queue to let the probe's verdict arrive, then makes the child exit or the
 * probe fail, and reads the state, the launch count and the pid file. Exits come back through a
 * callback, and the manager decides whether they mean a restart, a failure or a finished stop. The
 * port checks, the pid file test and the front port test use real kernel objects.
 */
#include "MediaServer/ServerProcessManager.h"
#include "RoomFront/SignalingFront.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Process/ProcessSpawner.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <deque>
#include <set>

namespace lumetra {
namespace {

using Kind = ServerProcessManager::State::Kind;

// A scripted child: exits when signalled unless it plays hung (a stopped process).
struct FakeProcess final : ServerChildProcess {
    pid_t id;
    bool running = true;
    // The child stays up after a terminate, which is still counted. Only kill() then ends it, as
    // with a stopped process.
    bool ignoresTerm = false;
    // Holds the exit report back in pendingExit until the test calls it. The child already says it
    // is not running, which imitates a report that arrives late.
    bool deferExit = false;
    int terms = 0;
    int kills = 0;
    // Takes a number and whether a signal ended the child: (9, true) is signal 9, (1, false) is
    // exit status 1.
    std::function<void(int, bool)> onExit;
    std::function<void()> pendingExit;

    pid_t pid() const override { return id; }
    bool isRunning() const override { return running; }
    void terminate() override {
        ++terms;
        if (!ignoresTerm)
            exit(SIGTERM, true);
    }
    void kill() override {
        ++kills;
        exit(SIGKILL, true);
    }
    void exit(int status, bool signaled) {
        // A child reports one exit at most. Signals sent afterwards are still counted but report
        // nothing.
        if (!running)
            return;
        // Cleared before the report, so a manager that asks isRunning() from within the callback
        // gets the right answer.
        running = false;
        // The callback is copied into the report, so a deferred report does not depend on the
        // member still being there.
        auto report = [callback = onExit, status, signaled] { callback(status, signaled); };
        if (deferExit) {
            pendingExit = report;
        } else {
            report();
        }
    }
};

struct FakeLauncher final : ServerProcessLauncher {
    // Keeps each child alive after its exit, so a test can hold a reference to an old one while a
    // new one runs.
    std::vector<std::shared_ptr<FakeProcess>> launched;
    std::vector<std::vector<std::string>> arguments;
    pid_t nextPid = 40000;
    // Launching always succeeds here and ignores the program path. The output line is delivered
    // before the function returns, which is why the failure texts below end in "Janus commit:
    // fake".
    std::expected<std::shared_ptr<ServerChildProcess>, std::string> launch(
        const std::string&, const std::vector<std::string>& args, Handlers handlers) override {
        auto process = std::make_shared<FakeProcess>();
        process->id = nextPid++;
        process->onExit = handlers.onExit;
        if (handlers.onOutput) {
            const std::string line = "Janus commit: fake\n";
            // The span points into the local string and is valid only during this call, so a
            // handler has to copy what it keeps.
            handlers.onOutput(
                std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
        }
        launched.push_back(process);
        arguments.push_back(args);
        return process;
    }
};

class ServerProcessManagerTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    // Shared with the probe function, so assigning through the pointer changes the answer of later
    // probes, also for a manager already made.
    std::shared_ptr<ServerProbeResult> probeResult =
        std::make_shared<ServerProbeResult>(ServerProbeResult::healthy());
    std::shared_ptr<int> probes = std::make_shared<int>(0);
    // Says whether something accepts connections on the server's port. When true, start() looks at
    // that listener instead of launching.
    bool portAnswers = false;
    std::set<std::uint16_t> takenPorts;
    int readyCalls = 0;
    int otherInstanceCalls = 0;
    // Copied by make(), so a test must set it before it builds the manager.
    std::function<std::optional<std::string>()> ensureFront;

    // Builds a manager with its own store on the shared queue and launcher. Without an argument
    // managers share the test's folder, which matters because a second copy on one folder gives
    // way to the first.
    std::shared_ptr<ServerProcessManager> make(std::filesystem::path folder = {}) {
        if (folder.empty())
            folder = dir.path();
        auto store = std::make_shared<ServerCredentialsStore>(
            folder, ServerCredentialsStore::Environment{}, PersistenceHealth::create(queue));
        ServerProcessManager::Settings settings;
        // The first path does not exist, so the search has to go on to the second. /bin/sh is
        // merely a program that is present; the fake launcher does not run it.
        settings.searchPaths = {"/nonexistent/janus", "/bin/sh"};
        ServerProcessManager::Collaborators collaborators;
        collaborators.mainQueue = queue;
        collaborators.launcher = launcher;
        collaborators.probe = [result = probeResult, probes = probes](const ServerCredentials&) {
            ++*probes;
            return *result;
        };
        // Runs the task at once on the calling thread, so there is no thread to wait for and
        // results reach the manager by way of the queue.
        collaborators.executor = [](std::function<void()> task) { task(); };
        collaborators.portProbe = [this](std::uint16_t) { return portAnswers; };
        collaborators.portFree = [this](std::uint16_t port) { return !takenPorts.contains(port); };
        collaborators.ensureFrontListening = ensureFront;
        auto manager =
            std::make_shared<ServerProcessManager>(store, nullptr, settings, collaborators);
        manager->onReady = [this] { ++readyCalls; };
        manager->onAnotherInstanceRunning = [this] { ++otherInstanceCalls; };
        return manager;
    }
    // The child launched last. At least one launch must have happened, and after a restart the
    // same call gives the new child.
    FakeProcess& current() { return *launcher->launched.back(); }
};

// Ports the kernel hands to no one else: below its ephemeral range, distinct and bindable.
TEST(ServerProcessManagerPorts, FreeLoopbackPortsLieBelowTheEphemeralRange) {
    // The kernel takes automatic ports from this range, so a chosen port inside it could be handed
    // to another program before the server binds it.
    unsigned low = 0, high = 0;
    FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r");
    ASSERT_NE(range, nullptr);
    ASSERT_EQ(std::fscanf(range, "%u %u", &low, &high), 2);
    std::fclose(range);
    std::set<std::uint16_t> taken;
    // Twenty rounds of three make 60 ports, all of which must differ.
    for (int round = 0; round < 20; ++round) {
        const auto ports = ServerProcessManager::freeLoopbackPorts();
        for (const auto port : {ports.http, ports.admin, ports.websocket}) {
            // Claimed for this process: none comes twice.
            EXPECT_TRUE(taken.insert(port).second) << port;
            EXPECT_GE(port, 10000u);
            // With a range that begins at 32768, ports must lie in 10000 to 32767. If the range
            // begins at 10003 or lower there is hardly any room beneath it, so only the floor is
            // checked.
            if (low > 10003) {
                EXPECT_LT(port, low);
            }
            EXPECT_TRUE(ServerProcessManager::portBindable(port)) << port;
        }
        EXPECT_NE(ports.http, ports.admin);
        EXPECT_NE(ports.http, ports.websocket);
        EXPECT_NE(ports.admin, ports.websocket);
    }
}

TEST_F(ServerProcessManagerTest, LaunchesFromGeneratedFolderAndBecomesReady) {
    auto manager = make();
    manager->start();
    // The child is launched within start(), but readiness needs the queue, so the state is still
    // starting here.
    EXPECT_EQ(manager->state().kind, Kind::starting);
    ASSERT_EQ(launcher->launched.size(), 1u);
    const auto folder = (dir / "janus-generated").string();
    // Janus takes its configuration folder from -F and its main file from -C; both must point at
    // the generated folder, not at the system's.
    EXPECT_EQ(launcher->arguments[0],
              (std::vector<std::string>{"-F", folder, "-C", folder + "/janus.jcfg"}));
    queue->runUntilIdle();
    EXPECT_EQ(manager->state(), ServerProcessManager::State::running(current().id));
    EXPECT_EQ(readyCalls, 1);
    EXPECT_EQ(readTextFile(manager->pidFileURL()), std::to_string(current().id) + "\n");
    EXPECT_EQ(manager->diagnosticsSummary(),
              "running (managed, pid " + std::to_string(current().id) + ")");
}

TEST_F(ServerProcessManagerTest, RestartsAfterBudgetDelaysThenGivesUp) {
    auto manager = make();
    testing::LogCapture log;
    manager->start();
    queue->runUntilIdle();
    // The delays double from 0.5 to 8 seconds. Each is tested from both sides: for 0.5, nothing
    // may launch at 0.49 and the child must be there at 0.51. The runs between crashes are far too
    // short to restore the budget.
    for (double delay : {0.5, 1.0, 2.0, 4.0, 8.0}) {
        current().exit(9, true);
        queue->runUntilIdle();
        // While the manager waits for the next attempt it shows failed along with the cause of the
        // last exit.
        EXPECT_EQ(manager->state().kind, Kind::failed);
        EXPECT_EQ(manager->state().text, "killed by signal 9: Janus commit: fake");
        const auto launches = launcher->launched.size();
        queue->advance(delay - 0.01);
        EXPECT_EQ(launcher->launched.size(), launches) << delay;
        queue->advance(0.02);
        EXPECT_EQ(launcher->launched.size(), launches + 1) << delay;
        EXPECT_EQ(manager->state().kind, Kind::running);
    }
    // The sixth exit finds the budget spent, so thirty seconds bring no further launch. The total
    // stays at 6: the first launch and five restarts.
    current().exit(1, false);
    queue->advance(30);
    EXPECT_EQ(launcher->launched.size(), 6u);
    // Counts unexpected exits, including the one that was not followed by a launch.
    EXPECT_EQ(manager->restartCount(), 6);
    EXPECT_EQ(log.count(LogCategory::livekit, "janus restart budget exhausted after 5 attempts"),
              1u);
    EXPECT_EQ(manager->diagnosticsSummary(),
              "failed: exited with status 1: Janus commit: fake  \u00B7  last exit: exited with "
              "status 1: Janus commit: fake");
    EXPECT_FALSE(std::filesystem::exists(manager->pidFileURL()));

    // The operator's Retry gets the whole allowance back.
    manager->retryAfterFailure();
    queue->runUntilIdle();
    EXPECT_EQ(manager->state().kind, Kind::running);
    current().exit(9, true);
    // Enough time only for the first step of 0.5 seconds, so the child running again shows that
    // the budget went back to its start.
    queue->advance(0.51);
    EXPECT_EQ(manager->state().kind, Kind::running);
}

TEST_F(ServerProcessManagerTest, StableRunResetsTheBudget) {
    auto manager = make();
    manager->start();
    queue->runUntilIdle();
    // Three crashes use up the steps 0.5, 1 and 2. Advancing 5 seconds each time covers the delay
    // and leaves a short run.
    for (int i = 0; i < 3; ++i) {
        current().exit(9, true);
        queue->advance(5);
    }
    *probeResult = ServerProbeResult::healthy();
    // A run of more than 60 seconds restores the budget. Without that the next delay would be 4
    // seconds and the check at 0.51 would see no launch.
    queue->advance(61);
    const auto launches = launcher->launched.size();
    current().exit(9, true);
    queue->advance(0.51);
    EXPECT_EQ(launcher->launched.size(), launches + 1);
}

TEST_F(ServerProcessManagerTest, ReadinessTimeoutTerminatesThenKillsAHungChild) {
    *probeResult = ServerProbeResult::notJanus("no HTTP answer on port 7883");
    auto manager = make();
    manager->start();
    // Set after start(), because the child does not exist before.
    current().ignoresTerm = true;
    queue->advance(9.9);
    EXPECT_EQ(current().terms, 0);
    // Passes the limit of 10 seconds at 10.1. The state stays starting until the child is really
    // gone; the kill follows 3 seconds after the terminate.
    queue->advance(0.2);
    EXPECT_EQ(current().terms, 1);
    EXPECT_EQ(manager->state().kind, Kind::starting);
    queue->advance(3);
    EXPECT_EQ(current().kills, 1);
    EXPECT_EQ(manager->state().kind, Kind::failed);
    // The text joins the manager's reason for stopping the child with how the child ended, so the
    // signal alone does not look like a crash.
    EXPECT_EQ(manager->state().text,
              "did not become ready within 10 s; killed by signal 9: Janus commit: fake");
}

TEST_F(ServerProcessManagerTest, RunningChildThatStopsAnsweringIsKilledAndRestarted) {
    auto manager = make();
    testing::LogCapture log;
    manager->start();
    queue->runUntilIdle();
    // Keeps hold of the first child, since current() refers to the new one after the restart.
    auto& hung = current();
    hung.ignoresTerm = true;
    *probeResult = ServerProbeResult::notJanus("no HTTP answer on port 7883");
    // Health checks come every 3 seconds. The first failure at 3 is tolerated and the second at 6
    // leads to the terminate; the extra 0.01 keeps each step just beyond a timer.
    queue->advance(3.01);
    EXPECT_EQ(hung.terms, 0);
    queue->advance(3);
    EXPECT_EQ(hung.terms, 1);
    EXPECT_EQ(log.count(LogCategory::livekit, "stopped answering health checks; terminating"), 1u);
    queue->advance(3);
    EXPECT_EQ(hung.kills, 1);
    EXPECT_EQ(manager->state().text,
              "stopped answering health checks; killed by signal 9: Janus commit: fake");
    *probeResult = ServerProbeResult::healthy();
    queue->advance(0.5);
    EXPECT_EQ(launcher->launched.size(), 2u);
    EXPECT_EQ(manager->state().kind, Kind::running);
}

TEST_F(ServerProcessManagerTest, LateExitAfterHandledStopChangesNothing) {
    auto manager = make();
    manager->start();
    queue->runUntilIdle();
    current().deferExit = true;
    bool done = false;
    manager->shutdown([&] { done = true; });
    // The stop completes although the exit report is still held back, so it cannot depend on that
    // report.
    queue->advance(0.05);
    EXPECT_TRUE(done);
    EXPECT_EQ(manager->state().kind, Kind::stopped);
    EXPECT_FALSE(std::filesystem::exists(manager->pidFileURL()));
    current().pendingExit();
    // Ten seconds is well beyond the first restart delay. A late report taken for a crash would
    // show up as a second launch or a restart count above 0.
    queue->advance(10);
    EXPECT_EQ(manager->state().kind, Kind::stopped);
    EXPECT_EQ(launcher->launched.size(), 1u);
    EXPECT_EQ(manager->restartCount(), 0);
}

TEST_F(ServerProcessManagerTest, StopsFromEachStateAndRetryActsOnlyAfterFailure) {
    auto idle = make();
    idle->stopAndWait();
    EXPECT_EQ(idle->state().kind, Kind::idle);
    idle->retryAfterFailure();
    EXPECT_TRUE(launcher->launched.empty());

    // A folder of its own keeps this manager apart from the first one, which still exists.
    auto manager = make(dir / "other");
    manager->start();
    queue->runUntilIdle();
    manager->stopAndWait();
    EXPECT_EQ(manager->state().kind, Kind::stopped);
    manager->retryAfterFailure();
    EXPECT_EQ(launcher->launched.size(), 1u);
}

TEST_F(ServerProcessManagerTest, NetworkChangeRestartsOnlyAManagedServer) {
    auto manager = make();
    manager->start();
    queue->runUntilIdle();
    std::string pin = "eth0.10";
    // Installed after the first launch, so the pin can only reach the configuration if the restart
    // asks the provider and prepares the files again.
    manager->rtcInterfaceProvider = [&pin] { return std::optional<std::string>(pin); };
    bool done = false;
    manager->restartForNetworkChange([&] { done = true; });
    queue->advance(0.05);
    EXPECT_TRUE(done);
    EXPECT_EQ(launcher->launched.size(), 2u);
    EXPECT_EQ(manager->state(), ServerProcessManager::State::running(current().id));
    EXPECT_EQ(manager->renderedPinnedInterface(), "eth0.10");

    manager->stopAndWait();
    done = false;
    manager->restartForNetworkChange([&] { done = true; });
    // With nothing running the completion is called at once, before the queue moves, so a caller
    // waiting for it is not left hanging.
    EXPECT_TRUE(done);
    EXPECT_EQ(launcher->launched.size(), 2u);
}

TEST_F(ServerProcessManagerTest, AdoptsVerifiedListenerAndGivesUpAfterTwoFailedReprobes) {
    portAnswers = true;
    auto manager = make();
    manager->start();
    queue->runUntilIdle();
    EXPECT_EQ(manager->state().kind, Kind::external);
    EXPECT_EQ(readyCalls, 1);
    EXPECT_TRUE(launcher->launched.empty());
    EXPECT_EQ(manager->diagnosticsSummary(), "external (verified janus on port 7883)");
    *probeResult = ServerProbeResult::notJanus("x");
    // The answers are bad, good, bad, bad, one every 3 seconds. The good one clears the count, so
    // the third check leaves the state external and only the fourth, the second failure in a row,
    // gives up.
    queue->advance(3.01);
    *probeResult = ServerProbeResult::healthy();
    queue->advance(3);
    *probeResult = ServerProbeResult::notJanus("x");
    queue->advance(3);
    EXPECT_EQ(manager->state().kind, Kind::external);
    queue->advance(3);
    EXPECT_EQ(manager->state(),
              ServerProcessManager::State::failed(
                  "The external Janus server on port 7883 stopped answering \u2014 restart it, "
                  "then Retry"));
    // A stop leaves the outside server alone.
    manager->stopAndWait();
    EXPECT_EQ(manager->state().kind, Kind::stopped);
}

TEST_F(ServerProcessManagerTest, ForeignListenersAndSquattersAreRefused) {
    portAnswers = true;
    *probeResult = ServerProbeResult::keyRejected();
    auto rejected = make();
    rejected->start();
    queue->runUntilIdle();
    EXPECT_EQ(rejected->state().text,
              "Another Janus server on port 7883 rejects this install's key \u2014 quit it (ss "
              "-ltnp 'sport = :7883'), then Retry");

    // Nothing answers on the main port now, but the WebSocket port is taken. This is found before
    // a launch, within start() itself.
    portAnswers = false;
    takenPorts = {7885};
    auto squatted = make(dir / "squatted");
    squatted->start();
    EXPECT_EQ(squatted->state().text,
              "Port 7885 (WebSocket API) is used by another program \u2014 quit it (ss -ltnp "
              "'sport = :7885'), then Retry");
    EXPECT_TRUE(launcher->launched.empty());
}

TEST_F(ServerProcessManagerTest, SecondCopyOnOneDataFolderGivesWay) {
    auto first = make();
    first->start();
    queue->runUntilIdle();
    auto second = make();
    second->start();
    // Refused at once, with no queue run. The counter is shared by both managers, so 1 means that
    // only the second reported another instance.
    EXPECT_EQ(second->state(), ServerProcessManager::State::failed("LUMETRA is already running"));
    EXPECT_EQ(otherInstanceCalls, 1);
    EXPECT_EQ(launcher->launched.size(), 1u);
    EXPECT_EQ(first->state().kind, Kind::running);
}

TEST_F(ServerProcessManagerTest, PidFileOfUnrelatedProcessIsRemovedAndProcessLeftAlone) {
    auto sleeper = ProcessSpawner::spawn("/bin/sleep", {"30"});
    ASSERT_TRUE(sleeper);
    // Sends each start to the external server, where no child is launched and thus no new pid file
    // is written. A missing file then means that the old one was removed.
    portAnswers = true;
    auto manager = make();
    // A live process that is not the server, text that is no number, pid 1, and a number too large
    // for a 32-bit pid. Each must lead to the same end: file removed, start carried on.
    for (const std::string& text : {std::to_string(*sleeper) + "\n", std::string("abc"),
                                    std::string("1"), std::string("99999999999")}) {
        ASSERT_TRUE(writeFileAtomically(manager->pidFileURL(), text));
        manager->start();
        queue->runUntilIdle();
        EXPECT_FALSE(std::filesystem::exists(manager->pidFileURL())) << text;
        EXPECT_EQ(manager->state().kind, Kind::external) << text;
        manager->stopAndWait();
    }
    EXPECT_EQ(::kill(*sleeper, 0), 0);
    ::kill(*sleeper, SIGKILL);
    ::waitpid(*sleeper, nullptr, 0);
}

TEST_F(ServerProcessManagerTest, ATakenFrontPortFailsWithItsTextAndLaunchesNothing) {
    // Another program holds the front's port.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0, so the kernel picks a free one; getsockname then reads it back for the
    // front and the expected text.
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 4), 0);
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const auto port = ntohs(address.sin_port);
    SignalingFront::Configuration configuration;
    configuration.port = port;
    configuration.credentials = [] { return ServerCredentials{"k", "s"}; };
    auto front = SignalingFront::make(configuration, nullptr);
    // Must come before make(), which copies the function.
    ensureFront = [front] { return front->ensureListening(); };
    auto manager = make();
    manager->start();
    queue->runUntilIdle();
    EXPECT_EQ(manager->state(), ServerProcessManager::State::failed(
                                    "Port " + std::to_string(port) +
                                    " is used by another program \u2014 quit it (ss -ltnp "
                                    "'sport = :" +
                                    std::to_string(port) + "'), then Retry"));
    EXPECT_TRUE(launcher->launched.empty());
    ::close(holder);
    // With the port released, Retry must run the front's check again and not only the launch: the
    // front listens and the first child appears.
    manager->retryAfterFailure();
    queue->runUntilIdle();
    EXPECT_TRUE(front->isListening());
    EXPECT_EQ(launcher->launched.size(), 1u);
    front->shutdown();
}

}  // namespace
}  // namespace lumetra
