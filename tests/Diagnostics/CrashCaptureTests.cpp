/*
 * Checks how a session leaves evidence of its end and how the next launch judges it. install
 * judges the previous session, then writes session.last and session.active, both naming a new
 * record that stays empty until something happens; markCleanShutdown removes session.active.
 * Stalls, exceptions and signals write to the record, and evaluatePreviousSession reads markers
 * and record together. The tests go from files written by hand, through install in this process,
 * to child processes that really die. appendSection and reportFD take no folder but use the record
 * install opened, so install has to come first.
 */
#include "Diagnostics/CrashCapture.h"

#include "TestSupport/ChildProcess.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using Outcome = CrashCapture::PreviousSessionOutcome;

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the caller goes on.
void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file) << text;
}

// A failed stat gives 0, so a missing file fails the comparison with 0600. The mask drops the file
// type and keeps the permission bits.
unsigned modeOf(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

WallClockTime at(std::int64_t milliseconds) {
    return WallClockTime(std::chrono::milliseconds(milliseconds));
}

// The record's content decides first: a signal or an exception means crashed, even after a stall,
// and a stall alone means stalled, even after an orderly quit. Only an empty or missing record
// leaves the decision to session.active: present is unclean without a trace, absent is clean, and
// the empty record of a clean quit is removed.
TEST(CrashCapture, JudgesThePreviousSessionFromItsMarkersAndRecord) {
    const std::string stall = "\n=== Lumetra main-thread stall ===\nstalledForSeconds: 3.2\n";
    struct Case {
        const char* name;
        std::optional<std::string> last;  // content of session.last
        bool active;
        std::optional<std::string> record;  // content of the named record
        Outcome expected;
        // False also where no record was written, as the file is then absent either way.
        bool recordStays;
    };
    const std::vector<Case> cases{
        {"first launch", std::nullopt, false, std::nullopt, Outcome::clean(), false},
        {"killed: empty record", "crash-a.log", true, "", Outcome::uncleanNoTrace(), true},
        {"record missing", "crash-a.log", true, std::nullopt, Outcome::uncleanNoTrace(), false},
        {"crashed", "crash-a.log\n  ", true, "signal: SIGSEGV (11)\nthread: main\n",
         Outcome::crashed("crash-a.log"), true},
        {"stall then crash", "crash-a.log", true, stall + "signal: SIGABRT (6)\n",
         Outcome::crashed("crash-a.log"), true},
        {"exception", "crash-a.log", true, "x\n=== Lumetra uncaught exception ===\n",
         Outcome::crashed("crash-a.log"), true},
        {"stalled, never ended in order", "crash-a.log", true, stall,
         Outcome::stalled("crash-a.log"), true},
        {"stalled, then quit in order", "crash-a.log", false, stall,
         Outcome::stalled("crash-a.log"), true},
        {"clean quit", "crash-a.log", false, "", Outcome::clean(), false},
        // The marker's name comes from a file: nothing outside the folder is read or removed.
        {"a name outside the folder", "../outside.log", false, std::nullopt, Outcome::clean(),
         false},
    };
    for (const auto& c : cases) {
        testing::TempDir folder;
        const auto diagnostics = folder / "Diagnostics";
        fs::create_directories(diagnostics);
        // This is where "../outside.log" leads from the Diagnostics folder. It is empty like the
        // record of a clean quit, so following the name would get it deleted.
        writeText(folder / "outside.log", "");
        if (c.last) {
            writeText(diagnostics / "session.last", *c.last);
        }
        if (c.active) {
            writeText(diagnostics / "session.active", "crash-a.log");
        }
        if (c.record) {
            writeText(diagnostics / "crash-a.log", *c.record);
        }
        EXPECT_EQ(CrashCapture::evaluatePreviousSession(diagnostics), c.expected) << c.name;
        EXPECT_EQ(fs::exists(diagnostics / "crash-a.log"), c.recordStays) << c.name;
        EXPECT_TRUE(fs::exists(folder / "outside.log")) << c.name;
        EXPECT_EQ(fs::exists(diagnostics / "session.active"), c.active) << "judging keeps it";
    }
}

TEST(CrashCapture, NamesAndHeadsTheRecord) {
    const auto launch = at(1772396107412);  // 2026-03-01T20:15:07.412Z
    // The colons of the time become dashes in the file name; the header below keeps them.
    EXPECT_EQ(CrashCapture::recordName(launch), "crash-2026-03-01T20-15-07.412Z.log");
    EXPECT_EQ(CrashCapture::renderHeader("1.2.3", std::string("abc"), 42, launch,
                                         CrashCapture::ImageInfo{"0A1B", 0x55d0c0de0000}),
              "LUMETRA crash report\nversion: 1.2.3\nbuildSHA: abc\npid: 42\nimageUUID: 0A1B\n"
              "imageSlide: 0x55d0c0de0000\ntimestamp: 2026-03-01T20:15:07.412Z\n");
    // An empty build SHA and an absent image leave out their lines altogether, so no label stands
    // without a value.
    EXPECT_EQ(CrashCapture::renderHeader("1.2.3", std::string(), 42, launch, std::nullopt),
              "LUMETRA crash report\nversion: 1.2.3\npid: 42\ntimestamp: "
              "2026-03-01T20:15:07.412Z\n");
    const auto image = CrashCapture::liveImageInfo();
    ASSERT_TRUE(image.has_value()) << "the build stamps a GNU build ID";
    // At least 16 hexadecimal digits, which is 8 bytes of build ID, in capitals only.
    EXPECT_GE(image->uuid.size(), 16u);
    EXPECT_EQ(image->uuid.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(CrashCapture, KeepsTheNewestTenRecordsAndNothingElse) {
    testing::TempDir folder;
    // Days 10 to 20 make eleven records against a limit of ten, so exactly the one of day 10 has
    // to go.
    for (int i = 10; i <= 20; ++i) {
        writeText(folder / ("crash-2026-01-" + std::to_string(i) + ".log"), "");
    }
    // Near misses of the record's name: "crash-x.txt" has the prefix without the ending, and
    // "Crash-0.log" differs only in case. They neither get removed nor use up a place among the
    // ten.
    for (const char* other : {"diagnostics-1.txt", "crash-x.txt", "Crash-0.log", "session.last"}) {
        writeText(folder / other, "");
    }
    CrashCapture::pruneCrashReports(folder.path(), 10);
    EXPECT_FALSE(fs::exists(folder / "crash-2026-01-10.log"));
    EXPECT_TRUE(fs::exists(folder / "crash-2026-01-11.log"));
    EXPECT_TRUE(fs::exists(folder / "crash-2026-01-20.log"));
    for (const char* other : {"diagnostics-1.txt", "crash-x.txt", "Crash-0.log", "session.last"}) {
        EXPECT_TRUE(fs::exists(folder / other)) << other;
    }
}

TEST(CrashCapture, InstallMarksTheSessionAndOtherWritersPutTheHeaderFirstOnce) {
    testing::TempDir folder;
    const auto diagnostics = folder / "Diagnostics";
    const auto launch = at(1772396107412);
    // The Diagnostics folder does not exist yet, so install has to create it; with no markers to
    // judge, the verdict is clean.
    EXPECT_EQ(
        CrashCapture::install(diagnostics, "1.0.0", std::nullopt, 7, launch, false, std::nullopt),
        Outcome::clean());
    const std::string name = "crash-2026-03-01T20-15-07.412Z.log";
    EXPECT_EQ(testing::readText(diagnostics / "session.last"), name);
    EXPECT_EQ(testing::readText(diagnostics / "session.active"), name);
    for (const auto* file : {"session.last", "session.active"}) {
        EXPECT_EQ(modeOf(diagnostics / file), 0600u) << file;
    }
    EXPECT_EQ(modeOf(diagnostics / name), 0600u);
    EXPECT_EQ(testing::readText(diagnostics / name), "") << "empty until something happens";
    EXPECT_GE(CrashCapture::reportFD(), 0);

    CrashCapture::appendSection("\n=== Lumetra main-thread stall ===\none\n");
    CrashCapture::appendSection("\n=== Lumetra main-thread stall ===\ntwo\n");
    const auto text = testing::readText(diagnostics / name);
    EXPECT_TRUE(text.starts_with("LUMETRA crash report\nversion: 1.0.0\npid: 7\n"));
    // The search starts at 1 to pass over the header at position 0; a second header, written with
    // the second section, would be found.
    EXPECT_EQ(text.find("LUMETRA crash report", 1), std::string::npos) << "one header";
    // The blank line between the sections is the newline each section itself begins with.
    EXPECT_NE(text.find("one\n\n=== Lumetra main-thread stall ===\ntwo\n"), std::string::npos);

    // The next launch, without an orderly shut-down in between, finds this session stalled,
    // judged before its own markers replace these.
    EXPECT_EQ(CrashCapture::install(diagnostics, "1.0.0", std::nullopt, 8, at(1772396200000), false,
                                    std::nullopt),
              Outcome::stalled(name));
    CrashCapture::markCleanShutdown(diagnostics);
    EXPECT_FALSE(fs::exists(diagnostics / "session.active"));
    CrashCapture::markCleanShutdown(diagnostics);  // already gone: nothing happens
}

TEST(CrashCapture, TheSignalPathStopsAtTheFirstFailedWriteAndRetriesInterruptions) {
    // The write functions below are passed as plain function pointers, so their lambdas can
    // capture nothing and count in statics. These outlive a run of the test, hence the reset.
    static int calls;
    static int interruptions;
    calls = 0;
    interruptions = 0;
    testing::TempDir folder;
    // Prepares the header that the signal path writes later: it is expected in "out" too, although
    // that descriptor is not the record's.
    CrashCapture::install(folder.path(), "1.0.0", std::nullopt, 7, at(0), false, std::nullopt);

    auto failing = +[](int, const void*, std::size_t) -> ssize_t {
        ++calls;
        errno = EIO;
        return -1;
    };
    // EIO is not an interruption, so the first failure ends the whole report: one call, no retry
    // and no attempt at the remaining pieces.
    EXPECT_FALSE(CrashCapture::writeSignalFirst(SIGSEGV, CrashCapture::reportFD(), failing));
    EXPECT_EQ(calls, 1);

    // Interrupted three times per piece: every piece still goes out whole.
    const int fd = ::open((folder / "out").c_str(), O_WRONLY | O_CREAT, 0600);
    // Calls 1 to 3 fail with EINTR and call 4 writes, then 5 to 7 fail and 8 writes. Giving up
    // after fewer than three retries, or skipping a piece, would leave gaps in the text.
    auto interrupted = +[](int descriptor, const void* bytes, std::size_t count) -> ssize_t {
        if (++interruptions % 4 != 0) {
            errno = EINTR;
            return -1;
        }
        return ::write(descriptor, bytes, count);
    };
    EXPECT_TRUE(CrashCapture::writeSignalFirst(SIGBUS, fd, interrupted));
    ::close(fd);
    const auto text = testing::readText(folder / "out");
    EXPECT_TRUE(text.starts_with("signal: SIGBUS (" + std::to_string(SIGBUS) + ")\nthread: main ("))
        << text;
    EXPECT_NE(text.find("\nframes:\n"), std::string::npos);
    // The text starts with the signal, so here the header comes after it, whereas appendSection
    // puts the header first.
    EXPECT_NE(text.find("LUMETRA crash report\n"), std::string::npos);
    EXPECT_NE(text.find("\n=== Lumetra event log tail ===\n"), std::string::npos);
    // A signal without a name of its own gets a fixed placeholder instead of a null pointer.
    EXPECT_STREQ(CrashCapture::signalName(SIGUSR1), "SIG?");
}

// The signals have to be fatal for real, so each case runs in a child process and the parent
// examines what it left in the folder.
TEST(CrashCapture, AProcessThatDiesLeavesItsRecord) {
    struct Case {
        const char* how;
        // The signal the parent must see as the cause of death. An uncaught exception ends in
        // SIGABRT, because std::terminate aborts by default.
        int signal;
        std::vector<std::string> inOrder;  // texts the record holds, in this order
    };
    // The header's place depends on what writes first. A plain signal puts its own lines and the
    // frames before it; with an exception, the header and the exception's section are already
    // there when the abort adds its signal.
    std::vector<Case> cases{
        {"segv",
         SIGSEGV,
         {"signal: SIGSEGV (" + std::to_string(SIGSEGV) + ")\n", "thread: main (tid-", "frames:\n",
          "LUMETRA crash report\nversion: 9.8.7\nbuildSHA: abc123\n", "imageUUID: ",
          "=== Lumetra event log tail ===\n", "[app] the last thing before the crash"}},
        {"thread",
         SIGABRT,
         {"signal: SIGABRT (" + std::to_string(SIGABRT) + ")\n", "thread: lumetra-worker (tid-",
          "LUMETRA crash report\n", "=== Lumetra event log tail ==="}},
        {"exception",
         SIGABRT,
         {"LUMETRA crash report\n", "\n=== Lumetra uncaught exception ===\n",
          "Name: std::runtime_error\nReason: the stage caught fire\nCall stack:\n",
          "signal: SIGABRT", "=== Lumetra event log tail ==="}},
    };
#if !defined(__SANITIZE_ADDRESS__)
    // The handler runs on a stack of its own, so an overflow leaves a full record. (The address
    // sanitizer reports an overflow itself.)
    cases.push_back({"overflow",
                     SIGSEGV,
                     {"signal: SIGSEGV", "thread: main (tid-", "LUMETRA crash report\n",
                      "=== Lumetra event log tail ==="}});
#endif
    for (const auto& c : cases) {
        testing::TempDir folder;
        const pid_t pid = testing::spawnProcess(testing::testChildPath(),
                                                {"crash-capture", folder.path(), c.how});
        const int status = testing::waitProcess(pid);
        // A child that exited by itself, even with an error status, fails here: the handler must
        // not turn the crash into an ordinary exit.
        ASSERT_TRUE(WIFSIGNALED(status)) << c.how;
        EXPECT_EQ(WTERMSIG(status), c.signal) << "the system's own handling runs after ours";

        // The parent does not know the child's launch time, so it takes the record's name from
        // session.last, as a next launch would.
        const auto name = testing::readText(folder / "session.last");
        ASSERT_TRUE(fs::exists(folder / "session.active")) << c.how;
        const auto record = testing::readText(folder / name);
        // Each search starts where the previous match ended, so a text that occurs only earlier in
        // the record does not count and the order is checked too.
        std::size_t position = 0;
        for (const auto& text : c.inOrder) {
            const auto found = record.find(text, position);
            ASSERT_NE(found, std::string::npos) << c.how << ": " << text << "\n" << record;
            position = found + text.size();
        }
        // The record of a real crash goes through the same judgement as the hand-written ones
        // above, which ties the format written to the format read.
        EXPECT_EQ(CrashCapture::evaluatePreviousSession(folder.path()), Outcome::crashed(name))
            << c.how;
        EXPECT_TRUE(fs::exists(folder / name)) << "a crash record stays";
    }
}

}  // namespace
}  // namespace lumetra
