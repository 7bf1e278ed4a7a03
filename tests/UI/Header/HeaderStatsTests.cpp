/*
 * Pins how HeaderStats turns raw readings into header text, colours and tooltip help. The tests
 * fill a plain HeaderStats or call the static split(), so no widget or event loop takes part. Text
 * is rounded, while the colours and the memory unit are chosen from the raw value, and a NaN
 * reading gives dashes or the dim colour.
 */
#include "UI/Header/HeaderStats.h"
#include "UI/Kit/Theme.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

HeaderStats reading(double fps, double cpu) {
    HeaderStats stats;
    stats.renderFPS = fps;
    stats.processCPUPercent = cpu;
    return stats;
}

// The halves tell this rounding from half-to-even, which would turn 44.5 into 44 and 0.5 into 0. A
// reading of -0.4 must lose its sign too, not print as "-0".
TEST(HeaderStatsTests, StatsTextRoundsHalvesAwayFromZero) {
    EXPECT_EQ(reading(59.7, 44.5).statsText(), "60 FPS CPU 45%");
    EXPECT_EQ(reading(0.4, 0.5).statsText(), "0 FPS CPU 1%");
    EXPECT_EQ(reading(-0.4, 250.49).statsText(), "0 FPS CPU 250%");
    EXPECT_EQ(reading(kNaN, kInf).statsText(), "-- FPS CPU --%");
}

// 89.6 would print as 90% yet stays dim, because the limits 90 and 160 are compared before
// rounding. An infinite reading counts as no reading, not as danger.
TEST(HeaderStatsTests, ColoursFollowTheReadings) {
    struct Case {
        double cpu;
        Color expected;
    };
    for (const Case& c :
         {Case{89.6, Theme::textDim}, Case{90, Theme::warn}, Case{159.9, Theme::warn},
          Case{160, Theme::danger}, Case{kNaN, Theme::textDim}, Case{kInf, Theme::textDim}}) {
        EXPECT_EQ(reading(30, c.cpu).cpuColor(), c.expected) << c.cpu;
    }
    EXPECT_EQ(reading(0, 0).fpsColor(), Theme::textDim);
    EXPECT_EQ(reading(0.001, 0).fpsColor(), Theme::live);
    EXPECT_EQ(reading(kNaN, 0).fpsColor(), Theme::textDim);
}

// 1023.6 is still below the limit, so it rounds to 1024M; 1536 / 1024 gives 1.5G.
TEST(HeaderStatsTests, MemorySwitchesToGigabytesAt1024) {
    struct Case {
        double mb;
        const char* expected;
    };
    for (const Case& c : {Case{812.2, "812M"}, Case{1023.6, "1024M"}, Case{1024, "1.0G"},
                          Case{1536, "1.5G"}, Case{kNaN, "--"}}) {
        HeaderStats stats;
        stats.memoryFootprintMB = c.mb;
        EXPECT_EQ(stats.memoryText(), c.expected) << c.mb;
    }
}

TEST(HeaderStatsTests, TelemetryHelpJoinsEveryReading) {
    HeaderStats stats = reading(59.7, 44.5);
    stats.renderFrameP95Ms = 16.66;
    stats.renderScaleLabel = "100%";
    stats.memoryFootprintMB = 812;
    stats.receiveFPS = 29.6;
    stats.framesReceived = 12345;
    EXPECT_EQ(stats.telemetryHelp(),
              "Render 60 FPS (p95 16.7 ms) \u00B7 Scale 100% \u00B7 CPU 45% \u00B7 RAM 812M "
              "\u00B7 Receive 30 FPS \u00B7 12345 frames received");
    stats.renderFrameP95Ms = kNaN;
    EXPECT_NE(stats.telemetryHelp().find("(p95 -- ms)"), std::string::npos);
}

// Blanks around the first part go only when a CPU part is found; without one the input comes back
// untrimmed.
TEST(HeaderStatsTests, SplitsAtTheFirstCPU) {
    using Parts = HeaderStats::Parts;
    EXPECT_EQ(HeaderStats::split("60 FPS CPU 45%"), (Parts{"60 FPS", "CPU 45%"}));
    EXPECT_EQ(HeaderStats::split(" \t60 FPS \tCPU 45% CPU "), (Parts{"60 FPS", "CPU 45% CPU "}));
    EXPECT_EQ(HeaderStats::split("CPU 5%"), (Parts{"", "CPU 5%"}));
    EXPECT_EQ(HeaderStats::split("  60 FPS  "), (Parts{"  60 FPS  ", ""}));
}

}  // namespace
}  // namespace lumetra
