/*
 * Checks where the application keeps its files, both inside a test run and outside one. The first
 * two tests ask AppStorage directly in this process, which counts as running under tests. The
 * others start a child with a chosen environment, because the folder's removal at exit and the
 * locations used outside tests can't be observed from here; the child writes one location per line
 * and the tests compare them by position.
 */
#include "Persistence/AppStorage.h"

#include "TestSupport/ChildProcess.h"
#include "TestSupport/LeftoverProcesses.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lumetra {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& file, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before a child is started.
    std::ofstream(file) << text;
}

// Runs the child that reports AppStorage's locations, with the given environment.
std::vector<std::string> childLocations(const testing::TempDir& folder,
                                        std::vector<std::string> environment) {
    const auto report = folder / "locations.txt";
    const pid_t pid = testing::spawnProcess(testing::testChildPath(),
                                            {"app-storage", report.string()}, environment, "");
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value. Callers therefore check the number of lines before they index into them.
    EXPECT_GT(pid, 0);
    const int status = testing::waitProcess(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return testing::splitLines(testing::readText(report));
}

TEST(AppStorage, UnderTestsEveryLocationIsInsideOnePrivateFolder) {
    ASSERT_TRUE(AppStorage::isRunningUnderTests());
    const fs::path root = AppStorage::testSandboxRoot();
    EXPECT_EQ(root.parent_path(), fs::temp_directory_path());
    // Under CTest the run's name comes first, as in the run's other temporary folders.
    const auto run = testing::testRunMarker();
    // With no run marker and process id 4321 the name has to start with "lumetra-tests-4321-";
    // what follows is left open.
    EXPECT_TRUE(root.filename().string().starts_with(
        (run.empty() ? "lumetra-tests-" : testing::tempFolderPrefix(run)) +
        std::to_string(::getpid()) + "-"))
        << root;
    struct stat info {};
    ASSERT_EQ(::stat(root.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "mkdtemp's folder is the owner's alone";

    EXPECT_EQ(AppStorage::applicationSupportDirectory(), root / "Application Support");
    EXPECT_EQ(AppStorage::lumetraDirectory(), root / "Application Support" / "Lumetra");
    EXPECT_TRUE(fs::is_directory(AppStorage::lumetraDirectory()));
    EXPECT_EQ(AppStorage::moviesDirectory("Lumetra"), root / "Movies" / "Lumetra");
    // The added slash keeps out a sibling folder whose name merely begins with the root's name.
    EXPECT_TRUE(AppStorage::userDefaultsFile().string().starts_with(root.string() + "/"));
}

TEST(AppStorage, NamedFoldersAreMadeAgainAfterTheyWereDeleted) {
    const auto logs = AppStorage::directory("Logs");
    ASSERT_TRUE(fs::is_directory(logs));
    fs::remove_all(logs);
    EXPECT_EQ(AppStorage::directory("Logs"), logs);
    EXPECT_TRUE(fs::is_directory(logs));

    const auto movies = AppStorage::moviesDirectory("Lumetra");
    // Removes the parent as well, so two levels have to be made again.
    fs::remove_all(movies.parent_path());
    EXPECT_EQ(AppStorage::moviesDirectory("Lumetra"), movies);
    EXPECT_TRUE(fs::is_directory(movies));
}

// The private folder carries the run's name when it is a plain one, and goes at exit.
TEST(AppStorage, ThePrivateFolderIsGoneWhenTheProcessExits) {
    testing::TempDir folder;
    // A null run leaves the variable unset. "abc123" becomes part of the folder name, while
    // "../up", which would lead out of the temporary folder, and the upper-case "ABC" give the
    // default prefix.
    const struct {
        const char* run;
        std::string prefix;
    } cases[] = {{nullptr, "lumetra-tests-"},
                 {"abc123", "lumetra-test-abc123-"},
                 {"", "lumetra-tests-"},
                 {"../up", "lumetra-tests-"},
                 {"ABC", "lumetra-tests-"}};
    for (const auto& [run, prefix] : cases) {
        // Drops the marker this process may have inherited, so that each case alone decides what
        // the child sees.
        auto environment = testing::environmentWithout({testing::testRunVariable});
        if (run)
            environment.push_back(std::string(testing::testRunVariable) + "=" + run);
        const auto reported = childLocations(folder, environment);
        ASSERT_EQ(reported.size(), 6u);
        const fs::path root = reported[0];
        EXPECT_EQ(root.parent_path(), fs::temp_directory_path());
        EXPECT_TRUE(root.filename().string().starts_with(prefix)) << root;
        for (std::size_t i = 1; i < reported.size(); ++i) {
            EXPECT_TRUE(reported[i].starts_with(root.string() + "/")) << reported[i];
        }
        // childLocations has waited for the child, so its exit clean-up is over by now.
        EXPECT_FALSE(fs::exists(root));
    }
}

TEST(AppStorage, OutsideTestsTheLocationsFollowTheXDGFolders) {
    testing::TempDir home;
    fs::create_directories(home / ".config");
    writeText(home / ".config" / "user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Clips\"\n");
    // Without the test host variable the child takes itself for a normal run. XDG_CONFIG_HOME
    // stays unset, so the configuration has to be found in .config under the new HOME.
    auto environment = testing::environmentWithout(
        {std::string(AppStorage::testHostVariable), "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"});
    environment.push_back("HOME=" + home.path().string());
    environment.push_back("XDG_DATA_HOME=" + (home / "data").string());
    // Folders an older version made open to every user.
    fs::create_directories(home / "data" / "Lumetra" / "Logs");
    // Set explicitly, because the mode that create_directories leaves depends on the umask.
    fs::permissions(home / "data" / "Lumetra", fs::perms(0755));
    fs::permissions(home / "data" / "Lumetra" / "Logs", fs::perms(0755));

    const auto reported = childLocations(home, environment);
    ASSERT_EQ(reported.size(), 6u);
    // The child reports "-" in the sandbox root's place when there is none.
    EXPECT_EQ(reported[0], "-");
    EXPECT_EQ(reported[1], (home / "data").string());
    EXPECT_EQ(reported[2], (home / "data" / "Lumetra").string());
    EXPECT_EQ(reported[3], (home / "data" / "Lumetra" / "Logs").string());
    EXPECT_EQ(reported[4], (home / "Clips" / "Lumetra").string());
    EXPECT_EQ(reported[5], (home / ".config" / "Lumetra" / "defaults.json").string());
    EXPECT_TRUE(fs::is_directory(home / "Clips" / "Lumetra"));
    // Folders that already existed must be narrowed from 0755 to 0700, not just new ones made
    // private.
    for (const auto& folder : {home / "data" / "Lumetra", home / "data" / "Lumetra" / "Logs"}) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

}  // namespace
}  // namespace lumetra
