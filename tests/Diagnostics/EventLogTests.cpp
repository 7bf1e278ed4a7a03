#include "Diagnostics/EventLog.h"

#include "Platform/Files/FileSystem.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"
#include "TestSupport/VirtualWallClock.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readText;
using testing::splitLines;
using testing::TempDir;
using testing::VirtualWallClock;

// 2025-03-01T20:15:07Z
const WallClockTime start{std::chrono::seconds(1'740'860'107)};

bool isValidUTF8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t n = lead < 0x80       ? 1
                              : lead >> 5 == 6  ? 2
                              : lead >> 4 == 14 ? 3
                              : lead >> 3 == 30 ? 4
                                                : 0;
        if (n == 0 || i + n > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

class EventLogTest : public ::testing::Test {
protected:
    VirtualWallClock clock{start};
    EventLog log{200, 60, clock.function()};
};

TEST_F(EventLogTest, FoldsARepeatWithinTheWindowInMemoryTailAndLineForm) {
    TempDir dir;
    log.attachPersistentLog(dir.path(), 1 << 20, std::nullopt);
    log.record("control", "OSC rate-limited: messages dropped");
    clock.now += 10s;
    log.record("control", "OSC rate-limited: messages dropped");
    log.flushPersistentLog();

    const auto entries = log.snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (EventLog::Entry{start, "control", "OSC rate-limited: messages dropped",
                                           start + 10s, 2}));
    EXPECT_EQ(EventLog::lines(entries),
              (std::vector<std::string>{
                  "2025-03-01T20:15:07Z [control] OSC rate-limited: messages dropped x2"}));
    EXPECT_EQ(log.rawTail(),
              "2025-03-01T20:15:07Z [control] OSC rate-limited: messages dropped x2\n");
    // The file has the line as first recorded, once.
    EXPECT_EQ(readText(dir / "lumetra-events.log"),
              "2025-03-01T20:15:07Z [control] OSC rate-limited: messages dropped\n");
}

TEST_F(EventLogTest, OnlyAnImmediateRepeatWithinSixtySecondsFolds) {
    struct Step {
        std::chrono::seconds after;
        const char* category;
        const char* text;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::int64_t> counts;
    };
    const Case cases[] = {
        {"A A A", {{0s, "a", "x"}, {1s, "a", "x"}, {1s, "a", "x"}}, {3}},
        {"A B A", {{0s, "a", "x"}, {1s, "b", "x"}, {1s, "a", "x"}}, {1, 1, 1}},
        {"same text, other category", {{0s, "a", "x"}, {1s, "b", "x"}}, {1, 1}},
        {"other text", {{0s, "a", "x"}, {1s, "a", "X"}}, {1, 1}},
        {"exactly 60 s", {{0s, "a", "x"}, {60s, "a", "x"}}, {2}},
        {"61 s", {{0s, "a", "x"}, {61s, "a", "x"}}, {1, 1}},
        {"window runs from the last repeat",
         {{0s, "a", "x"}, {50s, "a", "x"}, {50s, "a", "x"}},
         {3}},
        {"clock stepped back", {{0s, "a", "x"}, {-3600s, "a", "x"}}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualWallClock caseClock{start};
        EventLog caseLog(200, 60, caseClock.function());
        for (const auto& step : c.steps) {
            caseClock.now += step.after;
            caseLog.record(step.category, step.text);
        }
        std::vector<std::int64_t> counts;
        for (const auto& entry : caseLog.snapshot()) {
            counts.push_back(entry.count);
        }
        EXPECT_EQ(counts, c.counts);
    }
}

TEST_F(EventLogTest, KeepsTheNewestTwoHundred) {
    for (int i = 0; i < 201; ++i) {
        log.record("server", fmt::format("event {}", i));
    }
    const auto entries = log.snapshot();
    ASSERT_EQ(entries.size(), 200u);
    EXPECT_EQ(entries.front().text, "event 1");
    EXPECT_EQ(entries.back().text, "event 200");

    EventLog tiny(0, 60, clock.function());  // raised to 1
    tiny.record("a", "1");
    tiny.record("a", "2");
    ASSERT_EQ(tiny.snapshot().size(), 1u);
    EXPECT_EQ(tiny.snapshot()[0].text, "2");
}

TEST_F(EventLogTest, NewlinesBecomeSpacesInFileAndTailButNotInMemory) {
    TempDir dir;
    log.attachPersistentLog(dir.path(), 1 << 20, std::nullopt);
    log.record("receiver", "camera refused\nreason: blocked\n");
    log.flushPersistentLog();
    EXPECT_EQ(log.snapshot()[0].text, "camera refused\nreason: blocked\n");
    const std::string expected =
        "2025-03-01T20:15:07Z [receiver] camera refused reason: blocked \n";
    EXPECT_EQ(readText(dir / "lumetra-events.log"), expected);
    EXPECT_EQ(log.rawTail(), expected);
}

TEST_F(EventLogTest, LongLineStaysWholeInFileAndMemoryAndIsCutInTheTail) {
    TempDir dir;
    log.attachPersistentLog(dir.path(), 1 << 20, std::nullopt);
    const std::string text(500, 'q');
    log.record("stream", text);
    log.flushPersistentLog();
    const std::string line = "2025-03-01T20:15:07Z [stream] " + text;
    EXPECT_EQ(log.snapshot()[0].text, text);
    EXPECT_EQ(readText(dir / "lumetra-events.log"), line + "\n");
    EXPECT_EQ(log.rawTail(), line.substr(0, 159) + "\n");
}

TEST_F(EventLogTest, TailHoldsTheNewestSixtyFourLinesOldestFirst) {
    for (int i = 0; i < 64; ++i) {
        log.record("network", fmt::format("event {:03}", i));
    }
    auto tail = splitLines(log.rawTail());
    ASSERT_EQ(tail.size(), 64u);
    EXPECT_EQ(tail.front(), "2025-03-01T20:15:07Z [network] event 000");

    log.record("network", "event 064");
    clock.now += 1s;
    log.record("network", "event 064");  // the repeat rewrites the newest line in place
    tail = splitLines(log.rawTail());
    ASSERT_EQ(tail.size(), 64u);
    EXPECT_EQ(tail.front(), "2025-03-01T20:15:07Z [network] event 001");
    EXPECT_EQ(tail.back(), "2025-03-01T20:15:07Z [network] event 064 x2");
    EXPECT_EQ(log.rawTailLength()->load(), static_cast<std::int64_t>(log.rawTail().size()));
}

TEST_F(EventLogTest, CrashTailStaysInItsBlockThroughABurstOfMixedScriptText) {
    const std::string fragments[] = {"Kamera getrennt ",
                                     "カメラが切断されました ",
                                     "📷🎛️🔊 ",
                                     "Ελληνικά ",
                                     "∑≠∞ ",
                                     "ascii ",
                                     "Ünïcödé ",
                                     "中文字符 ",
                                     "👩‍👩‍👧‍👦 ",
                                     "\n"};
    for (int i = 0; i < 10'000; ++i) {
        std::string text = fmt::format("{} ", i);
        for (int k = 0; k < 3 + i % 40; ++k) {
            text += fragments[(i * 7 + k * 3) % std::size(fragments)];
        }
        log.record(i % 2 ? "pairing" : "receiver", text);

        const auto length = log.rawTailLength()->load();
        ASSERT_LE(length, static_cast<std::int64_t>(EventLog::rawTailCapacity));
        if (i % 97 == 0 || i == 9'999) {
            const std::string tail = log.rawTail();
            ASSERT_EQ(static_cast<std::int64_t>(tail.size()), length);
            ASSERT_EQ(tail.back(), '\n');
            const auto lines = splitLines(tail);
            ASSERT_EQ(lines.size(), std::min<std::size_t>(i + 1, 64));
            const auto entries = log.snapshot();
            const auto full = EventLog::lines(std::span(entries).last(lines.size()));
            for (std::size_t k = 0; k < lines.size(); ++k) {
                ASSERT_LE(lines[k].size() + 1, EventLog::tailLineMaxBytes);
                ASSERT_TRUE(isValidUTF8(lines[k])) << lines[k];
                // A byte prefix of the entry's line, newlines turned into spaces.
                std::string expected = full[k].substr(0, lines[k].size());
                std::replace(expected.begin(), expected.end(), '\n', ' ');
                ASSERT_EQ(lines[k], expected);
                // Cut no shorter than a character boundary requires.
                ASSERT_GE(lines[k].size() + 4, std::min<std::size_t>(full[k].size(), 159));
            }
        }
    }
}

TEST_F(EventLogTest, WithoutAFileMemoryAndTailStillFill) {
    log.record("recording", "disk almost full");
    EXPECT_EQ(log.snapshot().size(), 1u);
    EXPECT_EQ(log.rawTail(), "2025-03-01T20:15:07Z [recording] disk almost full\n");
}

TEST_F(EventLogTest, LinesHaveTheCountSuffixOnlyForRepeats) {
    const EventLog::Entry entries[] = {
        {start, "server", "restarted", start, 1},
        {start + 1s, "server", "restarted", start + 5s, 3},
    };
    EXPECT_EQ(EventLog::lines(entries),
              (std::vector<std::string>{"2025-03-01T20:15:07Z [server] restarted",
                                        "2025-03-01T20:15:08Z [server] restarted x3"}));
}

TEST_F(EventLogTest, FileGetsTheSessionStartFirstThenEventsRecordedAfterAttaching) {
    TempDir dir;
    log.record("server", "before attaching");
    log.attachPersistentLog(dir.path() / "Logs", 1 << 20, "=== session start 1.0.0 ===");
    log.record("server", "first");
    log.record("server", "second");
    log.flushPersistentLog();
    EXPECT_EQ(readText(dir / "Logs" / "lumetra-events.log"),
              "=== session start 1.0.0 ===\n"
              "2025-03-01T20:15:07Z [server] first\n"
              "2025-03-01T20:15:07Z [server] second\n");
}

TEST_F(EventLogTest, FileRotatesAtItsCap) {
    TempDir dir;
    log.attachPersistentLog(dir.path(), 200, std::nullopt);
    for (int i = 0; i < 20; ++i) {
        log.record("network", fmt::format("change {:02}", i));
    }
    log.flushPersistentLog();
    const auto rotated = splitLines(readText(dir / "lumetra-events.1.log"));
    const auto active = splitLines(readText(dir / "lumetra-events.log"));
    ASSERT_FALSE(rotated.empty());
    ASSERT_FALSE(active.empty());
    EXPECT_EQ(active.back(), "2025-03-01T20:15:07Z [network] change 19");
    EXPECT_LE(fs::file_size(dir / "lumetra-events.log"), 200u);
}

TEST_F(EventLogTest, AnUnwritableFileLeavesMemoryAndTailUntouched) {
    TempDir dir;
    log.attachPersistentLog(
        dir.path(), 1 << 20, "session",
        [](const fs::path& path) -> std::expected<std::unique_ptr<LogFileHandle>, FileError> {
            return std::unexpected(FileError{EACCES, "open", path});
        });
    log.record("pairing", "code expired");
    log.flushPersistentLog();
    EXPECT_EQ(log.snapshot().size(), 1u);
    EXPECT_EQ(log.rawTail(), "2025-03-01T20:15:07Z [pairing] code expired\n");
    EXPECT_EQ(readText(dir / "lumetra-events.log"), "");
}

TEST_F(EventLogTest, AWallClockSteppedBackDuringAFileOutageDoesNotStretchIt) {
    TempDir dir;
    double uptime = 500;
    EventLog events{200, 60, clock.function(), [&] { return uptime; }};
    bool failing = true;
    events.attachPersistentLog(
        dir.path(), 1 << 20, std::nullopt,
        [&](const fs::path& path) -> std::expected<std::unique_ptr<LogFileHandle>, FileError> {
            if (failing) {
                return std::unexpected(FileError{EIO, "open", path});
            }
            return SystemLogFileHandle::open(path);
        });
    events.record("pairing", "lost to the outage");
    events.flushPersistentLog();

    failing = false;
    clock.now -= 1h;
    uptime += RotatingLogFile::reopenBackoffSeconds;
    events.record("pairing", "after the back-off");
    events.flushPersistentLog();
    EXPECT_EQ(readText(dir / "lumetra-events.log"),
              "2025-03-01T19:15:07Z [pairing] after the back-off\n");
}

TEST_F(EventLogTest, RecordsFromManyThreadsReachMemoryAndFileInTheOrderRecorded) {
    TempDir dir;
    log.attachPersistentLog(dir.path(), 1 << 20, std::nullopt);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 250; ++i) {
                log.record(fmt::format("thread{}", t), fmt::format("{:03}", i));
                log.record(fmt::format("thread{}", t), "repeat");  // folds only when adjacent
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    log.flushPersistentLog();

    // A thread never records the same pair twice in a row, so nothing folds: every record is
    // a new entry and a file line, and the file ends with what memory holds.
    const auto entries = log.snapshot();
    ASSERT_EQ(entries.size(), 200u);
    const auto fileLines = splitLines(readText(dir / "lumetra-events.log"));
    ASSERT_EQ(fileLines.size(), 2000u);
    const auto memoryLines = EventLog::lines(entries);
    EXPECT_TRUE(std::equal(memoryLines.begin(), memoryLines.end(), fileLines.end() - 200));
    // Each thread's lines keep its order.
    for (int t = 0; t < 4; ++t) {
        int next = 0;
        const std::string tag = fmt::format("[thread{}] ", t);
        for (const auto& line : fileLines) {
            const auto at = line.find(tag);
            if (at != std::string::npos && line.substr(at + tag.size()) != "repeat") {
                ASSERT_EQ(line.substr(at + tag.size()), fmt::format("{:03}", next++));
            }
        }
        EXPECT_EQ(next, 250);
    }
}

TEST(EventLogCrashTail, ASignalHandlerCopiesTheTailOfTheSharedLog) {
    TempDir dir;
    const auto output = dir / "tail.txt";
    const pid_t pid =
        testing::spawnProcess(testing::testChildPath(), {"eventlog-crash-tail", output.string()});
    ASSERT_GT(pid, 0);
    const int status = testing::waitProcess(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const auto lines = splitLines(readText(output));
    ASSERT_EQ(lines.size(), 64u);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        EXPECT_NE(lines[k].find(fmt::format("] event {} ", 100 - 64 + k)), std::string::npos)
            << lines[k];
        EXPECT_TRUE(isValidUTF8(lines[k]));
    }
}

}  // namespace
}  // namespace lumetra
