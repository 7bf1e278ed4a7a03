/*
 * Checks the orderly shutdown at two levels. Child processes get real signals and are judged by
 * their exit status, their output and whether the session.active marker is still there, while the
 * in-process tests run the shutdown on a manual queue and finish each slow step by hand. Two
 * further tests spawn real programs from a thread that blocks the termination signals and check
 * that a signal still ends them. The in-process tests touch state shared by the whole test
 * program, namely the shared main queue, the terminating flag and the signal mask, and set it back
 * before they return.
 */
#include "UI/App/SignalShutdown.h"

#include "Output/Stream/NginxTestServer.h"
#include "Platform/Process/ProcessSpawner.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/TempDir.h"
#include "UI/App/AppTerminationHooks.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Waits (briefly, on a real child) until its output holds the text.
bool waitForOutput(testing::ChildProgram& child, const std::string& text) {
    // 500 looks with 10 ms between them give the child at least five seconds; text that is already
    // there returns without a sleep.
    for (int i = 0; i < 500; ++i) {
        if (child.output().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(SignalShutdownProcess, ASecondSignalChangesNothingAndTheSessionEndsCleanWithZero) {
    testing::TempDir folder;
    testing::ChildProgram child(testing::testChildPath(),
                                {"signal-shutdown", folder.path().string(), "stops", "15"},
                                folder.path());
    // A signal that arrives before the child has its handling in place would take the default
    // action and kill it, so no test signals before "ready".
    ASSERT_TRUE(waitForOutput(child, "ready")) << child.errors();
    // The marker has to be seen now, or its absence at the end would prove nothing.
    ASSERT_TRUE(fs::exists(folder / "session.active"));
    // Standard signals do not queue: while the first is pending, a second one merges into it. The
    // child may thus see one signal or two, and the outcome must be the same.
    child.signal(SIGTERM);
    child.signal(SIGTERM);
    // An empty result means the child was still running after five seconds; the assertion below
    // keeps it from being dereferenced.
    const auto status = child.wait(5);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << child.errors();
    EXPECT_FALSE(fs::exists(folder / "session.active"));
    EXPECT_NE(child.errors().find("terminated by SIGTERM; running the orderly shutdown"),
              std::string::npos)
        << child.errors();
}

TEST(SignalShutdownProcess, AHungServerStopEndsAtTheDeadlineWithOneAndTheStepNamed) {
    testing::TempDir folder;
    testing::ChildProgram child(testing::testChildPath(),
                                {"signal-shutdown", folder.path().string(), "hangs", "1"},
                                folder.path());
    ASSERT_TRUE(waitForOutput(child, "ready")) << child.errors();
    // Read before the signal goes out, so that the measured time covers its delivery and the whole
    // shutdown.
    const auto signalled = Clock::now();
    child.signal(SIGINT);  // Ctrl+C takes the same road
    const auto status = child.wait(5);
    const double took = std::chrono::duration<double>(Clock::now() - signalled).count();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1) << child.errors();
#if defined(__SANITIZE_THREAD__)
    // Under the thread sanitizer the child handles the signal and exits up to a second slower.
    EXPECT_LT(took, 3.0);
#else
    // Tighter than the five seconds of wait(): a child that ended after 2 s would still give a
    // status, but fails here.
    EXPECT_LT(took, 1.5);
#endif
    EXPECT_TRUE(fs::exists(folder / "session.active")) << "not marked clean";
    const auto errors = child.errors();
    EXPECT_NE(errors.find("terminated by SIGINT"), std::string::npos) << errors;
    EXPECT_NE(errors.find("[Shutdown] deadline passed while stopping the server; exiting with "
                          "status 1, the session not marked clean"),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("atexit ran"), std::string::npos) << "the deadline runs no handler";
}

// The destructors after the event loop join worker threads; one that never ends once held the
// process past the deadline with the log already saying it quit.
TEST(SignalShutdownProcess, AJoinThatNeverEndsAfterTheExitEndsAtTheDeadlineWithZero) {
    testing::TempDir folder;
    testing::ChildProgram child(testing::testChildPath(),
                                {"signal-shutdown", folder.path().string(), "joins-forever", "1"},
                                folder.path());
    ASSERT_TRUE(waitForOutput(child, "ready")) << child.errors();
    child.signal(SIGTERM);
    const auto status = child.wait(5);
    ASSERT_TRUE(status.has_value()) << "still running after the deadline";
    // The deadline ends this child too, yet the status is 0 and not 1, because the shut-down work
    // was already finished when the join hung. The "exit 0" in the output and the removed marker
    // show how far it got.
    EXPECT_EQ(*status, 0) << child.errors();
    EXPECT_NE(child.output().find("exit 0"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "session.active"));
}

TEST(ProcessSpawner, AChildStartsWithAnEmptyMaskAndDefaultActions) {
    // This thread blocks SIGTERM as main does, and ignores SIGINT: the child must inherit
    // neither.
    std::optional<int> status;
    // A signal mask belongs to a thread, so blocking in a thread of its own leaves the test
    // program's mask alone. The action for SIGINT belongs to the whole process and has to be put
    // back by hand.
    std::thread([&] {
        SignalShutdown::blockTerminationSignals();
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction previous {};
        sigaction(SIGINT, &ignore, &previous);
        // SIGTERM tries the inherited mask and SIGINT the inherited action: an ignored signal
        // stays ignored across exec, unlike one with a handler.
        for (int signal : {SIGTERM, SIGINT}) {
            const auto pid = ProcessSpawner::spawn("/bin/sleep", {"30"});
            ASSERT_TRUE(pid.has_value());
            ::kill(*pid, signal);
            int raw = 0;
            ::waitpid(*pid, &raw, 0);
            // A child that had inherited either would sleep out its 30 seconds and exit normally,
            // which makes WIFSIGNALED false.
            EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << signal << " " << raw;
        }
        sigaction(SIGINT, &previous, nullptr);
        // A failed ASSERT leaves only the lambda, not the test. The status is set on the last
        // line, so an empty one after the join shows that the thread stopped early.
        status = 0;
    }).join();
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(ProcessSpawner::spawn("/nonexistent/program", {}).has_value());
}

TEST(ProcessSpawner, ARealServerStartedWhileTheTerminationSignalsAreBlockedStopsOnSIGTERM) {
    // nginx without a master process waits in epoll with the mask it started with: started
    // with SIGTERM blocked, it would never stop.
    if (!fs::exists("/usr/sbin/nginx")) {
        GTEST_SKIP() << "nginx is not installed (scripts/bootstrap.sh installs it)";
    }
    testing::TempDir folder;
    const std::uint16_t port = testing::freeLoopbackPort();
    // The stream is a temporary, closed at the end of this statement, so the configuration is on
    // disk before nginx starts. With no daemon and no master process, the spawned pid is the
    // server itself.
    std::ofstream(folder / "nginx.conf")
        << "daemon off;\nmaster_process off;\n"
        << "error_log " << (folder / "error.log").string() << ";\n"
        << "pid " << (folder / "nginx.pid").string() << ";\n"
        << "events { worker_connections 16; }\n"
        << "http { access_log off; server { listen 127.0.0.1:" << port << "; } }\n";
    std::optional<int> raw;
    std::thread([&] {
        SignalShutdown::blockTerminationSignals();
        const auto pid =
            ProcessSpawner::spawn("/usr/sbin/nginx", {"-p", folder.path().string(), "-c",
                                                      (folder / "nginx.conf").string(), "-e",
                                                      (folder / "error.log").string()});
        ASSERT_TRUE(pid.has_value());
        for (int i = 0; i < 1000 && !testing::listeningOnLoopback(port); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(testing::listeningOnLoopback(port)) << "the server came up";
        ::kill(*pid, SIGTERM);
        // A bounded wait, since a server that kept SIGTERM blocked would hang a plain waitpid for
        // good.
        raw = testing::waitProcessFor(*pid, 10);
    }).join();
    ASSERT_TRUE(raw.has_value()) << "still running 10 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*raw) || WIFSIGNALED(*raw));
}

// Recordings that finish when the test says so.
struct SlowRecordings final : TerminationRecordings {
    std::vector<std::string>* log;
    // The shutdown's continuation, held until the test calls it; it is empty before
    // finalizeAllForTermination has run.
    std::function<void(TerminationFlushResult)> pending;
    explicit SlowRecordings(std::vector<std::string>* log) : log(log) {}
    bool hasRecordingsInFlight() const override { return true; }
    void finalizeAllForTermination(double timeout,
                                   std::function<void(TerminationFlushResult)> done) override {
        log->push_back("finalize " + std::to_string(static_cast<int>(timeout)));
        pending = std::move(done);
    }
    void stopAllSynchronouslyForTermination(double) override {}
};

TEST(SignalShutdown, RecordingsFinishFirstThenTheShutDownWorkThenExitZero) {
    testing::TempDir folder;
    auto queue = std::make_shared<ManualMainQueue>();
    queue->adoptCurrentThread();
    auto previous = MainQueue::sharedPointer();
    MainQueue::setShared(queue);
    std::ofstream(folder / "session.active") << "active";
    std::vector<std::string> log;
    AppTerminationHooks hooks(folder.path());
    auto recordings = std::make_shared<SlowRecordings>(&log);
    hooks.recordings = recordings;
    hooks.flushPersistence = [&] { log.push_back("flush"); };
    // The developer dump's last write, while the session is still marked active.
    hooks.writeDiagnosticsDump = [&] {
        log.push_back(fs::exists(folder / "session.active") ? "dump" : "dump too late");
    };
    hooks.stopServerAsync = [&](std::function<void()> done) {
        log.push_back("stop server");
        // The stop answers only after half a second of the queue's own time, so the exit cannot
        // come before the test advances it.
        queue->postAfter(0.5, done);
    };
    AppTermination::isTerminating = false;
    SignalShutdown::orderlyTerminate(
        hooks, 60, [&](int status) { log.push_back("exit " + std::to_string(status)); });
    EXPECT_TRUE(AppTermination::isTerminating);
    // Everything after the recordings waits for their completion, so nothing else is in the log
    // yet.
    EXPECT_EQ(log, (std::vector<std::string>{"finalize 8"}));
    recordings->pending({});
    queue->runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"finalize 8", "dump", "flush", "stop server"}));
    // The marker outlives the flush and goes only once the server has stopped; ending earlier
    // leaves the session marked as active.
    EXPECT_TRUE(fs::exists(folder / "session.active"));
    queue->advance(0.5);
    EXPECT_EQ(log,
              (std::vector<std::string>{"finalize 8", "dump", "flush", "stop server", "exit 0"}));
    EXPECT_FALSE(fs::exists(folder / "session.active"));

    // After the shut-down work has run (the quit came first), a later road only exits.
    log.clear();
    // SlowRecordings always reports a recording in flight and would hold this second pass too.
    hooks.recordings = nullptr;
    SignalShutdown::orderlyTerminate(
        hooks, 60, [&](int status) { log.push_back("exit " + std::to_string(status)); });
    EXPECT_EQ(log, (std::vector<std::string>{"exit 0"}));
    AppTermination::isTerminating = false;
    MainQueue::setShared(previous);
}

TEST(SignalShutdown, TheFirstSignalIsHandledOnceAndASecondInstallKeepsTheFirst) {
    ManualMainQueue queue;
    SignalShutdown shutdown;
    int terminations = 0;
    shutdown.handleSignal(SIGTERM, [&] { ++terminations; });
    shutdown.handleSignal(SIGTERM, [&] { ++terminations; });
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(shutdown.isHandling());

    // Installing blocks the signals in this thread: put the test program's mask back after.
    sigset_t mask;
    // With a null new set this only reads the current mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    {
        SignalShutdown fresh;
        EXPECT_TRUE(fresh.install([] {}, queue));
        EXPECT_TRUE(fresh.isInstalled());
        // The result is true although the new handler is dropped: it tells that the signals are
        // handled, not that this handler was taken.
        EXPECT_TRUE(fresh.install([] { FAIL() << "the second install is not used"; }, queue));
    }
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

}  // namespace
}  // namespace lumetra
