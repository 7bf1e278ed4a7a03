#include "Diagnostics/StallWatchdog.h"

#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace lumetra {
namespace {

// The watchdog's loop on a virtual clock: the main thread answers its queue every 0.1 s except
// while blocked; the watchdog passes once a second.
struct StallSimulation {
    double now = 0;
    ManualMainQueue queue;
    std::vector<std::string> reports;
    std::vector<double> reportTimes;
    StallWatchdog watchdog{[this] {
        StallWatchdog::Options options;
        options.clock = [this] { return now; };
        options.heartbeatTransport = [this](std::function<void()> task) {
            queue.post(std::move(task));
        };
        options.backtraceProvider = [] { return std::vector<std::string>{"frame"}; };
        options.outputSink = [this](const std::string& report) {
            reports.push_back(report);
            reportTimes.push_back(now);
        };
        return options;
    }()};
    std::vector<std::pair<double, double>> blocks;

    bool blocked() const {
        for (const auto& [from, to] : blocks) {
            if (now >= from && now < to)
                return true;
        }
        return false;
    }
    void runUntil(double end) {
        while (now < end - 1e-9) {
            now = std::round((now + 0.1) * 10) / 10;
            if (std::fmod(now + 1e-9, 1.0) < 1e-6) {
                watchdog.beat();
            }
            if (!blocked()) {
                queue.runUntilIdle();
            }
        }
    }
    double stalledFor(std::size_t report) const {
        std::smatch match;
        const std::regex pattern("stalledForSeconds: ([0-9.]+)");
        EXPECT_TRUE(std::regex_search(reports.at(report), match, pattern));
        return std::stod(match[1]);
    }
};

TEST(StallWatchdog, ShortBlocksGiveNoneALongOneGivesOneReport) {
    StallSimulation sim;
    sim.blocks = {{10.5, 12.5}, {20.3, 22.3}, {40.5, 46.5}};
    sim.runUntil(60);
    ASSERT_EQ(sim.reports.size(), 1u);
    EXPECT_GT(sim.stalledFor(0), 3.0);
    EXPECT_LE(sim.stalledFor(0), 4.0);
    EXPECT_GE(sim.reportTimes[0], 43.5);
}

TEST(StallWatchdog, TheCooldownHoldsBackAStallThatEndsInsideItButNotOneStillGoing) {
    struct Case {
        double secondStallAfter;  // seconds after the first report
        double length;
        std::size_t reports;
    };
    for (const Case c : {Case{10, 6, 1}, Case{31, 6, 2}, Case{20, 20, 2}}) {
        StallSimulation sim;
        sim.blocks = {{10.5, 16.5}};
        sim.runUntil(20);
        ASSERT_EQ(sim.reports.size(), 1u);
        const double start = sim.reportTimes[0] + c.secondStallAfter;
        sim.blocks.push_back({start, start + c.length});
        sim.runUntil(start + c.length + 5);
        EXPECT_EQ(sim.reports.size(), c.reports) << c.secondStallAfter << " " << c.length;
        if (c.secondStallAfter == 20 && sim.reports.size() == 2) {
            EXPECT_NEAR(sim.reportTimes[1] - sim.reportTimes[0], 30, 1.0)
                << "reported when the cooldown ends";
        }
    }
}

TEST(StallWatchdog, TheReportCarriesItsFieldsAndUnavailableForNoBacktrace) {
    StallWatchdog::Options options;
    options.backtraceProvider = [] { return std::vector<std::string>{}; };
    options.outputSink = [](const std::string&) {};
    options.wallClock = [] {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(1772396107123));
    };
    StallWatchdog watchdog(options);
    EXPECT_EQ(watchdog.composeReport(3.26, {}, 12.345, 2),
              "\n=== Lumetra main-thread stall ===\ntimestamp: 2026-03-01T20:15:07.123Z\n"
              "stalledForSeconds: 3.3\nmainQueueWorstLatencyMs: 12.3\nactiveCameraCount: 2\n"
              "Main thread backtrace:\n(unavailable)\n");
    EXPECT_TRUE(watchdog.composeReport(4, {"a", "b"}, 0, 0).ends_with("backtrace:\na\nb\n"));
}

TEST(StallWatchdog, TheFrameWalkStopsAtADescendingMisalignedOrEndingChain) {
    StallWatchdog::Options options;
    options.backtraceProvider = [] { return std::vector<std::string>{}; };
    StallWatchdog watchdog(options);
    // Frames on this (the main) thread's stack: saved frame pointer, then return address.
    alignas(16) std::uintptr_t stack[16] = {};
    const auto at = [&](int i) { return reinterpret_cast<std::uintptr_t>(&stack[i]); };
    const auto low = at(0);
    stack[0] = at(4), stack[1] = 0x1001;
    stack[4] = at(8), stack[5] = 0x1002;
    stack[8] = at(0), stack[9] = 0x1003;  // loops back down
    const auto walked = [&](std::uint32_t count) {
        return std::vector<std::uintptr_t>(watchdog.frames(), watchdog.frames() + count);
    };
    EXPECT_EQ(walked(watchdog.walkFramePointerChain(0x2000, at(0), 0, low)),
              (std::vector<std::uintptr_t>{0x2000, 0x1001, 0x1002, 0x1003}));
    EXPECT_EQ(walked(watchdog.walkFramePointerChain(0x2000, at(0) + 8, 0x3000, low)),
              (std::vector<std::uintptr_t>{0x2000, 0x3000}))
        << "misaligned";
    EXPECT_EQ(walked(watchdog.walkFramePointerChain(0, at(4), 0x3000, at(8))),
              (std::vector<std::uintptr_t>{0x3000}))
        << "below the interrupted stack pointer";
    stack[5] = 0;
    EXPECT_EQ(walked(watchdog.walkFramePointerChain(0x2000, at(0), 0, low)),
              (std::vector<std::uintptr_t>{0x2000, 0x1001}))
        << "a zero return address ends it";
}

// A real main thread stuck for a second, spinning or in a read.
TEST(StallWatchdogProcess, OneSectionNamingTheFunctionWhereTheMainThreadIsStuck) {
#if defined(__SANITIZE_THREAD__)
    // The stuck thread is interrupted inside the thread sanitizer's interceptors (its atomics,
    // read), which keep no frame pointer: the walk cannot reach the function that called them.
    GTEST_SKIP() << "the sanitizer's runtime keeps no frame pointers";
#endif
    // Both children at once: each takes two seconds.
    testing::TempDir spinFolder;
    testing::TempDir readFolder;
    const std::vector<std::pair<std::string, const testing::TempDir*>> runs = {
        {"spin", &spinFolder}, {"read", &readFolder}};
    std::vector<std::unique_ptr<testing::ChildProgram>> children;
    for (const auto& [how, folder] : runs) {
        children.push_back(std::make_unique<testing::ChildProgram>(
            testing::testChildPath(),
            std::vector<std::string>{"stall", folder->path().string(), how}, folder->path()));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto& [how, folder] = runs[i];
        ASSERT_EQ(children[i]->wait(20), 0) << children[i]->errors();
        const auto record = *folder / testing::readText(*folder / "session.last");
        const auto text = testing::readText(record);
        std::size_t sections = 0;
        for (auto at = text.find("=== Lumetra main-thread stall ==="); at != std::string::npos;
             at = text.find("=== Lumetra main-thread stall ===", at + 1)) {
            ++sections;
        }
        EXPECT_EQ(sections, 1u) << text;
        const std::string function =
            how == "spin" ? "lumetraStallSpinForOneSecond" : "lumetraStallBlockInRead";
        EXPECT_NE(text.find(function), std::string::npos) << how << "\n" << text;
        EXPECT_NE(text.find("activeCameraCount: 2\n"), std::string::npos) << text;
        std::smatch match;
        ASSERT_TRUE(std::regex_search(text, match, std::regex("stalledForSeconds: ([0-9.]+)")));
        const double stalled = std::stod(match[1]);
        EXPECT_GE(stalled, 0.3) << how;
        EXPECT_LE(stalled, 0.5) << how;
    }
}

}  // namespace
}  // namespace lumetra
