// The real executable stopped from outside, as a service manager or a logout would.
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

TEST(ApplicationSignal, SigtermStopsInOrderWithStatusZeroAndACleanSession) {
    testing::TempDir folder;
    const auto environment = testing::privateApplicationEnvironment(folder.path().string());
    const auto log = folder / "output.txt";
    const pid_t pid = testing::spawnProcess(LUMETRA_EXECUTABLE, {}, environment, log.string());
    ASSERT_GT(pid, 0);
    for (int i = 0;
         i < 2000 && testing::readText(log).find("[App] started version") == std::string::npos;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto data = folder / "home" / ".local" / "share" / "Lumetra";
    ASSERT_TRUE(fs::exists(data / "Diagnostics" / "session.active")) << testing::readText(log);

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
}

}  // namespace
}  // namespace lumetra
