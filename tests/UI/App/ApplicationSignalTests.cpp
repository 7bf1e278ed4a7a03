// The real executable stopped from outside, as a service manager or a logout would.
#include "Platform/Files/FileSystem.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace lumetra {
namespace {

namespace fs = std::filesystem;

// Starts the application as a user would and waits until it has started.
pid_t startApplication(const testing::TempDir& folder, const fs::path& log,
                       bool withServer = false) {
    auto environment = testing::privateApplicationEnvironment(folder.path().string());
    if (withServer) {
        environment = testing::withoutOutsideServer(std::move(environment));
    }
    const pid_t pid = testing::spawnProcess(LUMETRA_EXECUTABLE, {}, environment, log.string());
    for (int i = 0; pid > 0 && i < 2000 &&
                    testing::readText(log).find("[App] started version") == std::string::npos;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
}

TEST(ApplicationSignal, SigtermStopsInOrderWithStatusZeroAndACleanSession) {
    testing::TempDir folder;
    const auto log = folder / "output.txt";
    const pid_t pid = startApplication(folder, log, true);
    ASSERT_GT(pid, 0);
    const auto data = folder / "home" / ".local" / "share" / "Lumetra";
    ASSERT_TRUE(fs::exists(data / "Diagnostics" / "session.active")) << testing::readText(log);

    // The media server the window started is up before the signal comes.
    const auto events = data / "Logs" / "lumetra-events.log";
    for (int i = 0; i < 3000 && testing::readText(events).find("janus ready") == std::string::npos;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(testing::readText(events).find("janus ready"), std::string::npos)
        << testing::readText(events) << testing::readText(log);

    const auto signalled = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGTERM);  // a second signal changes nothing
    const auto status = testing::waitProcessFor(pid, 15);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    ASSERT_TRUE(status.has_value()) << "still running 15 s after the signal";
    const auto output = testing::readText(log);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << output;
    // The deadline is the bound; how long inside it depends on the machine's load, so the
    // figure is printed, not checked.
    std::cout << "stopped " << took << " s after SIGTERM\n";
    EXPECT_NE(output.find("quit with status 0"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(data / "Diagnostics" / "session.active"));
    EXPECT_NE(testing::readText(data / "Logs" / "lumetra-events.log").find("terminated by SIGTERM"),
              std::string::npos);
    EXPECT_NE(testing::readText(events).find("janus stopped"), std::string::npos);
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto cmdline = readTextFile(entry.path() / "cmdline").value_or("");
        EXPECT_EQ(cmdline.find((data / "janus-generated").string()), std::string::npos) << cmdline;
    }
}

// The warm-up of the whole catalogue is still compiling when the signal comes: it stops before
// main returns, and nothing of ours runs (or races, under the thread sanitizer) after the quit.
TEST(ApplicationSignal, AnEarlySigtermStopsTheShaderWarmUpBeforeMainReturns) {
    testing::TempDir folder;
    const auto log = folder / "output.txt";
    const pid_t pid = startApplication(folder, log);
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGTERM);
    const auto status = testing::waitProcessFor(pid, 60);
    ASSERT_TRUE(status.has_value()) << "still running 60 s after the signal";
    const auto output = testing::readText(log);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << output;
    const auto quit = output.find("[App] quit with status 0");
    ASSERT_NE(quit, std::string::npos) << output;
    const auto stopped = output.find("[App] workers stopped", quit);
    ASSERT_NE(stopped, std::string::npos) << output;
    // The warm-up is usually cut short (it may also end with its last step as the signal
    // comes); either way nothing of it runs once the workers have stopped.
    const auto cancelled = output.find("[ShaderPrewarmer] warm-up cancelled with", quit);
    if (cancelled != std::string::npos) {
        EXPECT_LT(cancelled, stopped) << output;
    }
    EXPECT_EQ(output.find("kernel compiled", stopped), std::string::npos) << output;
    EXPECT_EQ(output.find("ThreadSanitizer", quit), std::string::npos) << output;
}

}  // namespace
}  // namespace lumetra
