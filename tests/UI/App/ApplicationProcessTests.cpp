// The real executable, started as a user would (on Qt's offscreen platform), quitting through
// its menu after a moment.
#include "TestSupport/ChildProcess.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include "Platform/Files/FileSystem.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace lumetra {
namespace {

namespace fs = std::filesystem;

struct Run {
    int status = -1;
    std::string output;
};

// Starts the application with a home and a temporary folder of its own and lets it quit through
// the menu; testHost marks it as a test host.
Run runApplication(const testing::TempDir& folder, bool testHost) {
    auto environment = testing::privateApplicationEnvironment(folder.path().string());
    environment.push_back("LUMETRA_QUIT_AFTER_MS=100");
    if (testHost) {
        environment.push_back("LUMETRA_TEST_HOST=1");
    }
    const auto log = folder / "output.txt";
    const pid_t pid = testing::spawnProcess(LUMETRA_EXECUTABLE, {}, environment, log.string());
    EXPECT_GT(pid, 0);
    const int status = testing::waitProcess(pid);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
            testing::readText(log)};
}

// Every entry under a folder with its size and modification time.
std::map<std::string, std::string> listing(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::error_code ignored;
        const auto size = entry.is_regular_file() ? entry.file_size(ignored) : 0;
        const auto time = fs::last_write_time(entry.path(), ignored).time_since_epoch().count();
        entries[entry.path().string()] = std::to_string(size) + "@" + std::to_string(time);
    }
    return entries;
}

TEST(ApplicationProcess, QuitThroughTheMenuLeavesACleanSessionJudgedCleanNextTime) {
    testing::TempDir folder;
    const auto data = folder / "home" / ".local" / "share" / "Lumetra";
    std::vector<std::string> records;
    for (int launch = 0; launch < 2; ++launch) {
        const auto run = runApplication(folder, false);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("quit with status 0"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(data / "Diagnostics" / "session.active"));
        const auto name = testing::readText(data / "Diagnostics" / "session.last");
        ASSERT_TRUE(name.starts_with("crash-")) << name;
        EXPECT_EQ(testing::readText(data / "Diagnostics" / name), "") << "nothing went wrong";
        records.push_back(name);
    }
    // The quit stopped the media server it had started from the data folder.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto cmdline = readTextFile(entry.path() / "cmdline").value_or("");
        EXPECT_EQ(cmdline.find((data / "janus-generated").string()), std::string::npos) << cmdline;
    }
    EXPECT_FALSE(fs::exists(data / "Diagnostics" / records[0]))
        << "the second launch judged the first clean and let its empty record go";
    // Each launch's session line; the media server's own events come between them.
    std::vector<std::string> events;
    for (auto& line :
         testing::splitLines(testing::readText(data / "Logs" / "lumetra-events.log"))) {
        if (line.starts_with("===")) {
            events.push_back(std::move(line));
        }
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::regex_match(
        events[0], std::regex(R"(=== session start [0-9.]+ \(([0-9a-f]{40}|unknown)\) ===)")))
        << events[0];
    EXPECT_EQ(events[1], events[0]);
}

TEST(ApplicationProcess, UnderTheTestHostNothingIsWrittenOutsideItsPrivateFolder) {
    testing::TempDir folder;
    fs::create_directories(folder / "home" / ".config");
    std::ofstream(folder / "home" / ".config" / "unrelated.conf") << "kept";
    fs::create_directories(folder / "tmp");
    // The helper's own files (the finished onboarding) are in place before the listing.
    (void)testing::privateApplicationEnvironment(folder.path().string());
    const auto homeBefore = listing(folder / "home");
    const auto tmpBefore = listing(folder / "tmp");

    const auto run = runApplication(folder, true);
    ASSERT_EQ(run.status, 0) << run.output;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(run.output, found, std::regex(R"(test host: files go to (\S+))")))
        << run.output;
    const fs::path sandbox = found[1].str();
    EXPECT_EQ(sandbox.parent_path(), folder / "tmp");
    EXPECT_FALSE(fs::exists(sandbox)) << "removed at exit";
    EXPECT_EQ(listing(folder / "home"), homeBefore);
    EXPECT_EQ(listing(folder / "tmp"), tmpBefore);
}

}  // namespace
}  // namespace lumetra
