/*
 * Exercises a log file that is kept under a size cap by renaming it to a single older generation
 * and starting anew. An append adds a missing newline, rotates first if the chunk would pass the
 * cap, then writes. If opening or writing fails, output is dropped and counted, and the file is
 * tried again only after thirty seconds. Opener and clock can be injected, so failures and waiting
 * need neither a broken disk nor real time.
 */
#include "Diagnostics/RotatingLogFile.h"

#include "Platform/Files/FileSystem.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::readText;
using testing::splitLines;
using testing::TempDir;

// Monotonic seconds that move only when the test moves them.
struct VirtualUptime {
    double now = 1000;
    void advance(double seconds) { now += seconds; }
    MonotonicClock function() {
        // The returned clock refers to this object, which must therefore outlive the log file
        // using it.
        return [this] { return now; };
    }
};

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Opens real handles, or fails every call while failOpen is set. Counts calls.
struct ScriptedOpener {
    bool failOpen = false;
    int calls = 0;
    RotatingLogFile::OpenFileHandle function() {
        return
            [this](
                const fs::path& path) -> std::expected<std::unique_ptr<LogFileHandle>, FileError> {
                // Counted before the failure check, so refused attempts show up too.
                ++calls;
                if (failOpen) {
                    return std::unexpected(FileError{EACCES, "open", path});
                }
                return SystemLogFileHandle::open(path);
            };
    }
};

// A handle whose writes fail with an I/O error.
class FailingWriteHandle final : public LogFileHandle {
public:
    std::expected<void, FileError> write(std::span<const std::uint8_t>) override {
        // The path differs from the real file's, so a test can tell that the logged error came
        // from this handle.
        return std::unexpected(FileError{EIO, "write", "broken.log"});
    }
    // Succeeds with an empty file, so the handle opens normally and the trouble first shows at the
    // write.
    std::expected<std::uint64_t, FileError> seekToEnd() override { return 0; }
    std::expected<void, FileError> close() override { return {}; }
};

TEST(RotatingLogFile, NamesItsFilesAfterTheBaseNameAndExtension) {
    TempDir dir;
    RotatingLogFile file(dir.path() / "Logs", "lumetra-events", "log", 1024);
    EXPECT_EQ(file.activeURL(), dir.path() / "Logs" / "lumetra-events.log");
    EXPECT_EQ(file.rotatedURL(), dir.path() / "Logs" / "lumetra-events.1.log");
    // The folder is made and the active file created at construction.
    EXPECT_TRUE(fs::exists(file.activeURL()));
}

TEST(RotatingLogFile, LogsAreTheOwnersAlone) {
    TempDir dir;
    const auto modeOf = [](const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        // Keeps the permission bits and drops the file type.
        return info.st_mode & 0777;
    };
    // What an older version left open to every user.
    fs::create_directories(dir / "Logs");
    fs::permissions(dir / "Logs", fs::perms(0755));
    writeText(dir / "Logs" / "app.log", std::string(90, 'a'));
    writeText(dir / "Logs" / "app.1.log", "older");
    fs::permissions(dir / "Logs" / "app.log", fs::perms(0644));
    fs::permissions(dir / "Logs" / "app.1.log", fs::perms(0644));
    // Construction alone must tighten the folder and both existing files, before anything is
    // appended.
    RotatingLogFile file(dir / "Logs", "app", "log", 100);
    EXPECT_EQ(modeOf(dir / "Logs"), 0700u);
    EXPECT_EQ(modeOf(file.activeURL()), 0600u);
    EXPECT_EQ(modeOf(file.rotatedURL()), 0600u);
    // 20 characters and a newline on top of 90 bytes make 111, over the cap of 100.
    file.append(std::string_view(std::string(20, 'b')));  // rotates
    EXPECT_EQ(modeOf(file.activeURL()), 0600u);
    EXPECT_EQ(modeOf(file.rotatedURL()), 0600u);
    // A folder and file made from nothing must get the same modes as those that were tightened.
    TempDir fresh;
    RotatingLogFile made(fresh / "Logs", "app", "log", 100);
    EXPECT_EQ(modeOf(fresh / "Logs"), 0700u);
    EXPECT_EQ(modeOf(made.activeURL()), 0600u);
}

TEST(RotatingLogFile, LineFormsAndEmptyChunks) {
    TempDir dir;
    VirtualUptime clock;
    ScriptedOpener opener;
    RotatingLogFile file(dir.path(), "app", "log", 1024, opener.function(), clock.function());
    file.append(std::string_view("abc"));
    file.append(std::string_view("abc\n"));
    file.append(std::string_view(""));
    file.append(std::span<const std::uint8_t>());
    // A newline is added only where it is missing. Empty text is an empty line and writes one
    // newline, while an empty byte span writes nothing.
    EXPECT_EQ(readText(file.activeURL()), "abc\nabc\n\n");

    // Empty bytes touch nothing, not even during a back-off.
    opener.failOpen = true;
    // 2001 bytes with the newline cannot join the 9 already there under a cap of 1024. The rename
    // happens, the reopen is refused, and the chunk is the one dropped write.
    file.append(std::string_view(std::string(2000, 'x')));  // rotates, then cannot reopen
    const auto dropped = file.droppedWrites();
    const auto calls = opener.calls;
    ASSERT_EQ(dropped, 1);
    file.append(std::span<const std::uint8_t>());
    EXPECT_EQ(opener.calls, calls);
    EXPECT_EQ(file.droppedWrites(), dropped);
}

TEST(RotatingLogFile, RotatesBeforeTheChunkThatWouldPassTheCap) {
    struct Case {
        const char* name;
        std::size_t existing;
        std::size_t chunk;
        std::size_t activeAfter;
        // No value means no rotation, so the older generation must still be there.
        std::optional<std::size_t> rotatedAfter;
    };
    // Chunk sizes include the newline. 90 + 10 = 100 fits and 90 + 11 = 101 does not. A chunk of
    // 150 can never fit, so it is not split: the empty file is rotated away, which replaces the
    // older generation with 0 bytes, and the chunk gets a file to itself.
    const Case cases[] = {
        {"exactly the cap stays", 90, 10, 100, std::nullopt},
        {"one byte over rotates first", 90, 11, 11, 90},
        {"a chunk over the cap is written whole", 0, 150, 150, 0},
        {"an empty file and a chunk at the cap", 0, 100, 100, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeText(dir / "app.log", std::string(c.existing, 'a'));
        writeText(dir / "app.1.log", "older generation");
        RotatingLogFile file(dir.path(), "app", "log", 100);
        // One character less than the chunk size, as append adds the newline.
        file.append(std::string_view(std::string(c.chunk - 1, 'b')));
        EXPECT_EQ(fs::file_size(file.activeURL()), c.activeAfter);
        if (c.rotatedAfter) {
            EXPECT_EQ(fs::file_size(file.rotatedURL()), *c.rotatedAfter);
            EXPECT_EQ(readText(file.rotatedURL()), std::string(c.existing, 'a'));
        } else {
            EXPECT_EQ(readText(file.rotatedURL()), "older generation");
        }
    }
}

// A child's output read in blocks larger than the cap: rotation still falls between lines.
TEST(RotatingLogFile, BlocksOfLinesRotateBetweenLinesWithinTheCap) {
    TempDir dir;
    RotatingLogFile file(dir.path(), "app", "log", 2048);
    std::string block;
    for (int i = 0; i < 60; ++i) {
        // Each line takes 49 bytes, so the block is 60 × 49 + 7 = 2947 bytes and at most 41 whole
        // lines fit under the cap of 2048.
        block += fmt::format("line {:02} {}\n", i, std::string(40, 'x'));
    }
    block += "partial";
    ASSERT_GT(block.size(), 2048u);
    // Unlike append, this adds no newline, so the unfinished last line can be continued by the
    // next block.
    file.appendLines(std::span(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()));
    EXPECT_LE(fs::file_size(file.activeURL()), 2048u);
    EXPECT_LE(fs::file_size(file.rotatedURL()), 2048u);
    const std::string rotated = readText(file.rotatedURL());
    const std::string active = readText(file.activeURL());
    ASSERT_FALSE(rotated.empty());
    EXPECT_EQ(rotated.back(), '\n');
    EXPECT_TRUE(active.ends_with("line 59 " + std::string(40, 'x') + "\npartial")) << active;
    // Joined, the two files must be an unbroken tail of the input: nothing added, lost or
    // reordered at the rotation.
    EXPECT_TRUE(block.ends_with(rotated + active));
    EXPECT_EQ(file.droppedWrites(), 0);
}

TEST(RotatingLogFile, ThreeMebibytesThroughAOneMebibyteCapLeaveTwoFilesOfWholeLines) {
    TempDir dir;
    constexpr std::int64_t cap = 1 << 20;
    RotatingLogFile file(dir.path(), "app", "log", cap);
    std::int64_t written = 0;
    int sequence = 0;
    while (written < 3 * cap) {
        // Lengths vary so that rotations fall at different offsets.
        std::string line =
            fmt::format("{:08} {}", sequence, std::string(100 + (sequence * 37) % 300, 'x'));
        // One more for the newline that append adds.
        written += static_cast<std::int64_t>(line.size()) + 1;
        file.append(std::string_view(line));
        ++sequence;
    }

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        files.push_back(entry.path().filename());
    }
    std::sort(files.begin(), files.end());
    // Several rotations have taken place by now, yet only one older generation is kept.
    EXPECT_EQ(files, (std::vector<fs::path>{"app.1.log", "app.log"}));
    EXPECT_LT(static_cast<std::int64_t>(fs::file_size(file.activeURL())), cap);
    EXPECT_LE(static_cast<std::int64_t>(fs::file_size(file.rotatedURL())), cap);

    // The two files hold the newest lines, each whole, in order and without a gap.
    const std::string rotated = readText(file.rotatedURL());
    const std::string active = readText(file.activeURL());
    ASSERT_EQ(rotated.back(), '\n');
    ASSERT_EQ(active.back(), '\n');
    auto lines = splitLines(rotated);
    for (auto& line : splitLines(active)) {
        lines.push_back(std::move(line));
    }
    ASSERT_FALSE(lines.empty());
    // Each line starts with its eight-digit number, from which the loop below rebuilds the whole
    // expected line.
    const int first = std::stoi(lines.front().substr(0, 8));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int n = first + static_cast<int>(i);
        ASSERT_EQ(lines[i], fmt::format("{:08} {}", n, std::string(100 + (n * 37) % 300, 'x')));
    }
    // The last line found must be the last one written, so nothing is missing at the end either.
    EXPECT_EQ(first + static_cast<int>(lines.size()), sequence);
    EXPECT_EQ(file.droppedWrites(), 0);
}

TEST(RotatingLogFile, FailedOpenBacksOffThirtySecondsAndReportsOutageAndRecoveryOnce) {
    TempDir dir;
    LogCapture log;
    VirtualUptime clock;
    ScriptedOpener opener;
    // Set before the log file is built, so that the attempt made at construction fails as well.
    opener.failOpen = true;
    RotatingLogFile file(dir.path(), "app", "log", 1 << 20, opener.function(), clock.function());
    EXPECT_EQ(opener.calls, 1);  // construction tries once and reports nothing
    EXPECT_EQ(log.count(LogCategory::diagnostics, "[RotatingLogFile]"), 0u);

    file.append(std::string_view("lost 1"));  // opens again, fails, starts the back-off
    EXPECT_EQ(opener.calls, 2);
    EXPECT_EQ(log.count(LogCategory::diagnostics,
                        "[RotatingLogFile] write to app.log failed, dropping output and retrying "
                        "in 30s: could not open file"),
              1u);

    // The failure was at 1000 on the fake clock. These writes come at 1010 and 1029.9, both inside
    // the thirty seconds.
    clock.advance(10);
    file.append(std::string_view("lost 2"));
    clock.advance(19.9);
    file.append(std::string_view("lost 3"));
    EXPECT_EQ(opener.calls, 2);  // dropped without touching the disk

    clock.advance(0.1);  // 30 s after the failure: one more attempt, still failing
    file.append(std::string_view("lost 4"));
    EXPECT_EQ(opener.calls, 3);

    opener.failOpen = false;
    // The failed retry at 1030 started a new wait, so 1059 is still too early and 1060 is not.
    clock.advance(29);
    file.append(std::string_view("lost 5"));
    EXPECT_EQ(opener.calls, 3);
    clock.advance(1);
    file.append(std::string_view("kept 1"));
    file.append(std::string_view("kept 2"));
    // One open serves both kept lines; the handle stays in use after the recovery.
    EXPECT_EQ(opener.calls, 4);

    // The writes lost 1 to lost 5 each count, whether they reached the opener or were dropped
    // during the wait.
    EXPECT_EQ(file.droppedWrites(), 5);
    EXPECT_EQ(readText(file.activeURL()), "kept 1\nkept 2\n");
    // Two attempts failed on append, but they belong to one outage and give one line.
    EXPECT_EQ(log.count(LogCategory::diagnostics, "failed, dropping output"), 1u);
    const auto recovered =
        log.matching(LogCategory::diagnostics, "[RotatingLogFile] write to app.log recovered");
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].level, LogLevel::standard);
}

TEST(RotatingLogFile, FailedWriteReportsTheErrorAndReopensAfterTheBackOff) {
    TempDir dir;
    LogCapture log;
    VirtualUptime clock;
    int opens = 0;
    RotatingLogFile file(
        dir.path(), "app", "log", 1 << 20,
        [&](const fs::path& path) -> std::expected<std::unique_ptr<LogFileHandle>, FileError> {
            // The open at construction gets the broken handle, and later ones get a real file.
            if (++opens == 1) {
                return std::make_unique<FailingWriteHandle>();
            }
            return SystemLogFileHandle::open(path);
        },
        clock.function());

    // Here the open has succeeded and the write fails, so the message has to carry the write's own
    // error.
    file.append(std::string_view("lost"));
    const auto failed = log.matching(LogCategory::diagnostics, "failed, dropping output");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].level, LogLevel::error);
    EXPECT_NE(failed[0].message.find("write broken.log: Input/output error"), std::string::npos);

    clock.advance(30);
    // The broken handle is not used again: after the wait a new one is opened, and the line
    // reaches the disk.
    file.append(std::string_view("kept"));
    EXPECT_EQ(readText(file.activeURL()), "kept\n");
    EXPECT_EQ(file.droppedWrites(), 1);
    EXPECT_EQ(log.count(LogCategory::diagnostics, "recovered"), 1u);
}

TEST(RotatingLogFile, AppendsFromManyThreadsStayWholeLines) {
    TempDir dir;
    // 2000 lines of 60 bytes are 120000 bytes, so the file rotates once while the threads are
    // still writing.
    RotatingLogFile file(dir.path(), "app", "log", 64 * 1024);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, because the loop changes it while the threads run.
        threads.emplace_back([&file, t] {
            for (int i = 0; i < 500; ++i) {
                // The filler letter follows from the thread number, which ties the end of a line
                // to its start.
                file.append(std::string_view(
                    fmt::format("thread {} line {:04} {}", t, i, std::string(40, 'a' + t))));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& path : {file.rotatedURL(), file.activeURL()}) {
        for (const auto& line : splitLines(readText(path))) {
            ASSERT_EQ(line.size(), std::string("thread 0 line 0000 ").size() + 40) << line;
            // Character 7 is the thread's digit. A line begun by thread 1 must end in b, so a mix
            // of two threads' output would show even at the right length.
            EXPECT_EQ(line.back(), 'a' + (line[7] - '0'));
        }
    }
}

}  // namespace
}  // namespace lumetra
