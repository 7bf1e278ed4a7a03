// The real executable with its own media server: the camera receiver joins the room through the
// signalling front on the port the front took.
#include "TestSupport/ChildProcess.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"
#include "TestSupport/XvfbApplication.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

namespace lumetra {
namespace {

namespace fs = std::filesystem;

TEST(ApplicationRoom, TheReceiverJoinsTheRoomThroughTheFrontOnItsFreePort) {
    if (!fs::exists("/usr/bin/janus")) {
        GTEST_SKIP() << "janus is not installed";
    }
    testing::TempDir folder;
    // A free port for the front (LUMETRA_ROOM_PORT=0) and for the media server's three.
    auto environment = testing::withoutOutsideServer(
        testing::privateApplicationEnvironment(folder.path().string()));
    const auto output = folder / "output.txt";
    const pid_t app = testing::spawnProcess(LUMETRA_EXECUTABLE, {}, environment, output.string());
    ASSERT_GT(app, 0);
    const auto events =
        folder / "home" / ".local" / "share" / "Lumetra" / "Logs" / "lumetra-events.log";
    const bool joined = testing::waitFor(30, [&] {
        return testing::readText(events).find("room joined: mac-receiver") != std::string::npos;
    });
    const std::string stacks = joined ? std::string() : testing::threadStacks(app);
    ::kill(app, SIGTERM);
    const auto status = testing::waitProcessFor(app, 20);
    const std::string log = testing::readText(events);
    EXPECT_TRUE(joined) << log << "\n" << testing::readText(output) << stacks;
    EXPECT_NE(log.find("[receiver] room connected"), std::string::npos) << log;
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n"
                                                                 << testing::readText(output);
}

}  // namespace
}  // namespace lumetra
