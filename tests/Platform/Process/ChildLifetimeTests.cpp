// A started program does not outlive what started it, and the run's last check finds one that
// did.
#include "Platform/Process/ProcessSpawner.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/LeftoverProcesses.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace lumetra {
namespace {

namespace fs = std::filesystem;

std::optional<int> statusWithin(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

// The kernel ends the child when the thread that started it ends: a killed application's
// media server, a killed test's browser.
TEST(ProcessSpawner, AChildThatDiesWithItsParentEndsWithTheThreadThatStartedIt) {
    ProcessSpawner::Options options;
    options.dieWithParent = true;
    options.newSession = true;
    pid_t pid = -1;
    std::thread([&] {
        const auto spawned = ProcessSpawner::spawn("/bin/sleep", {"30"}, options);
        pid = spawned.value_or(-1);
    }).join();
    ASSERT_GT(pid, 0);
    const auto status = statusWithin(pid, std::chrono::seconds(10));
    if (!status)
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(status) << "the child outlived the thread that started it";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);

    // Started from a thread that lives on, it runs in a session of its own.
    auto living = ProcessSpawner::spawn("/bin/sleep", {"30"}, options);
    ASSERT_TRUE(living);
    EXPECT_FALSE(statusWithin(*living, std::chrono::seconds(0)));
    EXPECT_EQ(::getsid(*living), *living);
    ::kill(*living, SIGKILL);
    ::waitpid(*living, nullptr, 0);

    // What the exec refused comes back as its error.
    const auto missing = ProcessSpawner::spawn("/nonexistent/program", {}, options);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
}

// The output file and the environment reach the program that dies with its parent as they
// reach any other.
TEST(ProcessSpawner, AChildThatDiesWithItsParentGetsItsOutputFileAndEnvironment) {
    testing::TempDir folder;
    ProcessSpawner::Options options;
    options.dieWithParent = true;
    options.environment = std::vector<std::string>{"GREETING=hello"};
    options.outputFile = (folder / "out").string();
    options.workingDirectory = folder.path().string();
    const auto pid = ProcessSpawner::spawn("/bin/sh", {"-c", "echo $GREETING; pwd; echo e >&2"},
                                           options);
    ASSERT_TRUE(pid);
    const auto status = statusWithin(*pid, std::chrono::seconds(10));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(testing::readText(folder / "out"),
              "hello\n" + fs::canonical(folder.path()).string() + "\ne\n");
}

bool runningProcess(pid_t pid) {
    const auto stat = testing::readText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A program's descendant that left its group and session (as a browser's crash handler does)
// still ends with the program's fixture.
TEST(ChildProgram, EndsADescendantThatLeftItsGroup) {
    testing::TempDir folder;
    pid_t escaped = 0;
    {
        testing::ChildProgram shell("/bin/sh", {"-c", "setsid sleep 30 & echo $!"}, folder.path());
        ASSERT_TRUE(shell.wait(10));
        escaped = std::stoi(shell.output());
        ASSERT_TRUE(runningProcess(escaped));
        EXPECT_NE(::getsid(escaped), ::getsid(shell.pid()));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (runningProcess(escaped) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(runningProcess(escaped)) << "pid " << escaped << " outlived its fixture";
    if (runningProcess(escaped))
        ::kill(escaped, SIGKILL);
}

void writeProcess(const fs::path& root, pid_t pid, const std::string& name, pid_t parent,
                  const std::string& environment, const std::string& commandLine) {
    const auto folder = root / std::to_string(pid);
    fs::create_directories(folder);
    std::ofstream(folder / "stat") << pid << " (" << name << ") S " << parent << " 1 1 0";
    std::ofstream(folder / "environ", std::ios::binary) << environment;
    std::ofstream(folder / "cmdline", std::ios::binary) << commandLine;
}

// Which marked processes the check names: those no running test owns, whatever their depth.
TEST(LeftoverProcesses, AreTheMarkedOnesNoRunningTestOwns) {
    testing::TempDir proc;
    using namespace std::string_literals;
    const auto marked = "PATH=/bin\0LUMETRA_TEST_RUN=abc123\0"s;
    writeProcess(proc.path(), 1, "init", 0, "", "init"s);
    writeProcess(proc.path(), 100, "ctest", 1, "PATH=/bin\0"s, "ctest\0-j\0006"s);
    writeProcess(proc.path(), 101, "lumetra_tests", 100, marked, "lumetra_tests"s);
    writeProcess(proc.path(), 102, "janus", 101, marked, "janus\0-F\0/tmp/x"s);
    writeProcess(proc.path(), 103, "chromium", 102, marked, "chromium"s);
    writeProcess(proc.path(), 200, "janus", 1, marked, "janus\0-F\0/tmp/y"s);
    writeProcess(proc.path(), 201, "worker", 200, marked, "worker"s);
    writeProcess(proc.path(), 300, "sleep", 1, "PATH=/bin\0"s, "sleep"s);
    writeProcess(proc.path(), 400, "sleep", 1, "LUMETRA_TEST_RUN=abc1234\0"s, "sleep"s);
    writeProcess(proc.path(), 500, "sh", 77, marked, "sh"s);
    fs::create_directories(proc / "self");

    auto found = testing::leftoverProcesses("abc123", proc.path());
    std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.pid < b.pid; });
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].pid, 200);
    EXPECT_EQ(found[0].parent, 1);
    EXPECT_EQ(found[0].commandLine, "janus -F /tmp/y");
    EXPECT_EQ(found[1].pid, 201);
    // Its parent gone from the table (another user's, or ended).
    EXPECT_EQ(found[2].pid, 500);
    EXPECT_TRUE(testing::leftoverProcesses("other", proc.path()).empty());
}

// A folder of the run is left behind once the process that made it no longer runs in the run.
TEST(LeftoverProcesses, TheRunsFoldersWhoseMakerEnded) {
    testing::TempDir proc;
    testing::TempDir temporary;
    using namespace std::string_literals;
    writeProcess(proc.path(), 101, "lumetra_tests", 100, "LUMETRA_TEST_RUN=abc123\0"s, "t"s);
    writeProcess(proc.path(), 300, "sleep", 1, "PATH=/bin\0"s, "sleep"s);
    for (const char* name : {"lumetra-test-abc123-101-aaaaaa", "lumetra-test-abc123-999-bbbbbb",
                             "lumetra-test-abc123-300-cccccc", "lumetra-test-abc999-999-dddddd",
                             "lumetra-test-abc123-xx-eeeeee", "other"}) {
        fs::create_directories(temporary / name);
    }
    auto found = testing::leftoverTempFolders("abc123", temporary.path(), proc.path());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<fs::path>{temporary / "lumetra-test-abc123-300-cccccc",
                                            temporary / "lumetra-test-abc123-999-bbbbbb",
                                            temporary / "lumetra-test-abc123-xx-eeeeee"}));
}

// A real orphan: a shell's background sleep outlives the shell, the one child of ours that
// died with this process; the check names it by its pid.
TEST(LeftoverProcesses, NamesARealOrphanThatCarriesTheMarker) {
    testing::TempDir folder;
    const std::string marker = "probe" + std::to_string(::getpid());
    auto environment = testing::environmentWithout({testing::testRunVariable});
    environment.push_back(std::string(testing::testRunVariable) + "=" + marker);
    const auto pidFile = folder / "pid";
    const pid_t shell = testing::spawnProcess(
        "/bin/sh", {"-c", "sleep 30 & echo $! > " + pidFile.string()}, environment, "");
    ASSERT_GT(shell, 0);
    ASSERT_TRUE(testing::waitProcessFor(shell, 10));
    const pid_t orphan = std::stoi(testing::readText(pidFile));
    const auto found = testing::leftoverProcesses(marker);
    ::kill(orphan, SIGKILL);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, orphan);
    EXPECT_EQ(found[0].commandLine, "sleep 30");
    EXPECT_NE(found[0].parent, ::getpid());
}

}  // namespace
}  // namespace lumetra
