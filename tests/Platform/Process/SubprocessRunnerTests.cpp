/*
 * Runs real programs, mostly /bin/sh scripts, and checks what comes back: no result when the tool
 * cannot start or overruns its deadline, otherwise a status with stdout and stderr in one string.
 * Most cases reach defaultRun directly or through shell(). The last one goes through run, whose
 * behaviour replace swaps until it is called again, so that case has to put the default back.
 */
#include "Platform/Process/SubprocessRunner.h"

#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace lumetra {
namespace {

namespace fs = std::filesystem;

std::optional<SubprocessRunner::Result> shell(const std::string& script,
                                              SubprocessRunner::Options options = {}) {
    return SubprocessRunner::defaultRun("/bin/sh", {"-c", script}, options);
}

TEST(SubprocessRunner, AToolThatCannotStartGivesNoResult) {
    testing::TempDir folder;
    const auto plain = folder / "not-executable";
    std::ofstream(plain) << "#!/bin/sh\necho hi\n";
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    // Three ways for a start to fail: no such file, a file without the execute bit, and a
    // directory.
    for (const auto& path : std::vector<std::string>{(folder / "missing").string(), plain.string(),
                                                     folder.path().string()}) {
        EXPECT_FALSE(SubprocessRunner::defaultRun(path, {}, {})) << path;
    }
    SubprocessRunner::Options elsewhere;
    elsewhere.workingDirectory = (folder / "no-such-folder").string();
    // /bin/true itself would start, so only the missing working directory can make this fail.
    EXPECT_FALSE(SubprocessRunner::defaultRun("/bin/true", {}, elsewhere));
}

TEST(SubprocessRunner, StatusAndBothStreamsComeBackWhole) {
    const auto failed = shell("echo out; echo err >&2; exit 1");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 1);
    EXPECT_EQ(failed->output, "out\nerr\n");

    // Far more than a pipe buffers, written before the tool exits.
    const auto large = shell("yes abcdefg | head -c 1048576 >&2");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 0);
    ASSERT_EQ(large->output.size(), 1048576u);
    std::string expected;
    // Each line is 8 bytes and 1048576 / 8 = 131072, so the loop stops exactly at the size.
    while (expected.size() < 1048576) {
        expected += "abcdefg\n";
    }
    expected.resize(1048576);
    EXPECT_EQ(large->output, expected);

    // $$ is the shell's own pid, so the tool dies by SIGKILL and the signal's number comes back as
    // the status.
    const auto signalled = shell("kill -9 $$");
    ASSERT_TRUE(signalled);
    EXPECT_EQ(signalled->status, 9);
}

TEST(SubprocessRunner, TheToolRunsDetachedFromOurInputFolderAndDescriptors) {
    testing::TempDir folder;
    // Without close-on-exec, as a listener or the crash record might be.
    const int inherited = open("/dev/null", O_RDONLY);
    // 0 to 2 are the standard streams, which the tool has anyway; only a higher number can show a
    // descriptor that leaked.
    ASSERT_GE(inherited, 3);
    SubprocessRunner::Options options;
    options.workingDirectory = folder.path().string();
    // cat reads stdin and ends without printing only if stdin is already at its end, which keeps
    // the later lines in their places. Field 5 of /proc/PID/stat is the process group.
    const auto result =
        shell("pwd; cat; test -e /proc/$$/fd/" + std::to_string(inherited) +
                  " && echo open || echo closed; cut -d\" \" -f5 /proc/$$/stat; echo $$",
              options);
    close(inherited);
    ASSERT_TRUE(result);
    std::istringstream lines(result->output);
    std::string pwd, descriptor, group, pid;
    std::getline(lines, pwd);
    std::getline(lines, descriptor);
    lines >> group >> pid;
    EXPECT_EQ(fs::path(pwd), fs::canonical(folder.path()));
    EXPECT_EQ(descriptor, "closed");
    EXPECT_EQ(group, pid) << "the tool leads a process group of its own";
}

// A zombie counts as ended too: it keeps its /proc entry until its parent collects it.
bool processHasEnded(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    // The name in parentheses may itself hold spaces or a ')', so the search starts from the end.
    // In "42 (sleep) Z 1" the state letter stands two characters after the last ')'.
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// The kernel closes a killed process's files (our end of file) a moment before it turns into a
// zombie; this waits out that moment on the real process.
bool processIsGone(const std::string& pid) {
    // 500 tries 10 ms apart: gives up after about 5 seconds.
    for (int i = 0; i < 500; ++i) {
        if (processHasEnded(pid)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(SubprocessRunner, AtItsDeadlineTheWholeGroupIsKilled) {
    testing::TempDir folder;
    const auto pidFile = folder / "grandchild";
    SubprocessRunner::Options options;
    options.deadline = std::chrono::milliseconds(300);
    const auto begin = std::chrono::steady_clock::now();
    // The tool exits at once; its grandchild keeps the pipe open.
    const auto leftOpen =
        shell("sleep 60 & echo $! > '" + pidFile.string() + "'; echo started", options);
    EXPECT_FALSE(leftOpen);
    // Far above the 300 ms deadline, yet half of the grandchild's 60 seconds, so a run that waited
    // for the sleep would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
    std::string pid;
    std::ifstream(pidFile) >> pid;
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(processIsGone(pid));

    // exec puts sleep in the shell's place, so here the tool itself outlasts the deadline, not a
    // process it left behind.
    EXPECT_FALSE(shell("exec sleep 60", options)) << "a tool that never ends";
}

TEST(SubprocessRunner, AReplacementServesEveryCallerUntilPutBack) {
    SubprocessRunner::replace([](const std::string& path, const std::vector<std::string>& arguments,
                                 const SubprocessRunner::Options&) {
        return SubprocessRunner::Result{7, path + " " + arguments.at(0)};
    });
    const auto replaced = SubprocessRunner::run("/usr/bin/zip", {"-q"});
    // Done before the assertions, because a failed ASSERT leaves the test at once and the
    // replacement would stay in place for later callers.
    SubprocessRunner::replace({});
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->status, 7);
    EXPECT_EQ(replaced->output, "/usr/bin/zip -q");
    const auto real = SubprocessRunner::run("/bin/echo", {"back"});
    ASSERT_TRUE(real);
    EXPECT_EQ(real->output, "back\n");
}

}  // namespace
}  // namespace lumetra
