/*
 * Feeds the hardware tier, the pacing decision and the two system readers with made-up values, so
 * the results do not depend on the machine. Where the code reads files, the tests write small ones
 * laid out like Linux's procfs and sysfs into a temporary directory. The thermal reader looks at
 * the directory anew on each read, so zones added later count. The memory pressure reader
 * remembers earlier values, which makes the order of its calls matter.
 */
#include "Diagnostics/MemoryPressureReader.h"
#include "Diagnostics/ThermalStateReader.h"
#include "Platform/Files/FileSystem.h"
#include "Render/HardwareProfile.h"
#include "Render/RenderPacingPolicy.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace lumetra {
namespace {

using Tier = HardwareProfile::Tier;

TEST(HardwareProfileTest, TierRules) {
    struct Case {
        std::int64_t gb;
        const char* chip;
        Tier tier;
    };
    // Memory and chip name decide together: an M2 Pro is standard with 16 GB and pro with 32,
    // while 8 GB keeps even an M3 Max at base. A size of 0 means that memory could not be read,
    // and does not count as too little.
    for (Case c : {Case{16, "Apple M2", Tier::base}, Case{16, "Apple M2 Pro", Tier::standard},
                   Case{32, "Apple M2 Pro", Tier::pro}, Case{64, "Apple M1 Max", Tier::pro},
                   Case{8, "Apple M3 Max", Tier::base}, Case{0, "Apple M3", Tier::standard},
                   Case{16, "  Apple   M1 ", Tier::base},
                   Case{32, "AMD Ryzen 9 5950X 16-Core Processor", Tier::standard},
                   Case{4, "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz", Tier::base}}) {
        EXPECT_EQ(HardwareProfile::tierFor(c.gb, c.chip), c.tier) << c.chip << " " << c.gb;
    }
}

TEST(HardwareProfileTest, ReadsMemoryAndModelNameFromProcFiles) {
    testing::TempDir dir;
    auto meminfo = dir.path() / "meminfo";
    auto cpuinfo = dir.path() / "cpuinfo";
    // 16270336 kB is 15.52 GB, so the expected 16 needs rounding; cutting off the fraction would
    // give 15. The temporary stream closes at the end of the statement, so the file is complete
    // before it is read.
    std::ofstream(meminfo) << "MemTotal:       16270336 kB\nMemFree:         1000 kB\n";
    // The doubled space in the model name has to come out as one.
    std::ofstream(cpuinfo) << "processor\t: 0\nvendor_id\t: AuthenticAMD\n"
                              "model name\t: AMD Ryzen 7  5800X 8-Core Processor\nflags\t: x\n";
    HardwareProfile profile = HardwareProfile::current(meminfo, cpuinfo);
    EXPECT_EQ(profile.memoryGB, 16);
    EXPECT_EQ(profile.chip, "AMD Ryzen 7 5800X 8-Core Processor");
    EXPECT_EQ(profile.tier, Tier::standard);
    EXPECT_EQ(profile.summary(), "standard (16 GB, AMD Ryzen 7 5800X 8-Core Processor)");
    // Missing files give 0 GB instead of an error, and so does a MemTotal without a number.
    EXPECT_EQ(HardwareProfile::current(dir.path() / "missing", dir.path() / "missing").memoryGB, 0);
    EXPECT_EQ(HardwareProfile::memoryGBFromMeminfo("MemTotal: lots\n"), 0);
}

TEST(RenderPacingPolicyTest, DecisionTable) {
    using D = RenderPacingPolicy::Decision;
    struct Case {
        bool empty, animated, transition, recording, floor;
        D decision;
    };
    // Animation or a transition asks for continuous frames. Recording alone follows new frames,
    // but an empty program has none to follow, so it runs continuously there. With nothing to do
    // the renderer pauses. In the rows with the last flag set, continuous means 30 instead of 60.
    for (Case c : {Case{false, true, false, false, false, D::continuous60},
                   Case{false, false, true, false, true, D::continuous30},
                   Case{false, false, false, true, false, D::onNewFrame},
                   Case{true, true, false, false, false, D::continuous60},
                   Case{true, false, false, true, false, D::continuous60},
                   Case{true, false, false, true, true, D::continuous30},
                   Case{true, false, false, false, false, D::paused}}) {
        RenderPacingPolicy::Inputs in;
        in.programEmpty = c.empty;
        in.hasTimeAnimatedContent = c.animated;
        in.transitionInFlight = c.transition;
        in.outputRecordingActive = c.recording;
        in.overloadedAtFloor = c.floor;
        in.blackout = true;  // never enters the decision
        in.stackSignature = 42;
        EXPECT_EQ(RenderPacingPolicy::decision(in), c.decision);
    }
}

TEST(ThermalStateReaderTest, WorstZoneAgainstItsOwnTripPoints) {
    testing::TempDir dir;
    // Writes one zone as sysfs shows it: temperatures in thousandths of a degree, and each trip
    // point as a numbered pair of type and temp files. The zones add up over the test, so each
    // read judges all those written so far.
    auto zone = [&](const char* name, int milli, std::vector<std::pair<const char*, int>> trips) {
        auto z = dir.path() / name;
        std::filesystem::create_directories(z);
        std::ofstream(z / "temp") << milli << "\n";
        for (std::size_t i = 0; i < trips.size(); ++i) {
            std::ofstream(z / ("trip_point_" + std::to_string(i) + "_type"))
                << trips[i].first << "\n";
            std::ofstream(z / ("trip_point_" + std::to_string(i) + "_temp"))
                << trips[i].second << "\n";
        }
    };
    ThermalStateReader reader(dir.path());
    EXPECT_EQ(reader.read(), ThermalState::nominal);
    zone("thermal_zone0", 50000, {{"passive", 85000}, {"critical", 105000}});
    EXPECT_EQ(reader.read(), ThermalState::nominal);
    // 78 degrees is 7 below this zone's passive point and already fair. The cooler zone from
    // before must not hide it.
    zone("thermal_zone1", 78000, {{"passive", 85000}, {"critical", 105000}});
    EXPECT_EQ(reader.read(), ThermalState::fair);
    // This zone has only a critical point, and 91 is 14 degrees below it.
    zone("thermal_zone2", 91000, {{"critical", 105000}});
    EXPECT_EQ(reader.read(), ThermalState::serious);
    // The hottest value of all, yet it changes nothing because the directory is not named as a
    // thermal zone.
    zone("cooling_device0", 150000, {});
    EXPECT_EQ(reader.read(), ThermalState::serious);
    // At 101 degrees, 4 below the critical point, the state is critical before the point is
    // reached.
    zone("thermal_zone3", 101000, {{"critical", 105000}});
    EXPECT_EQ(reader.read(), ThermalState::critical);
    // Without trip points fixed limits apply. Given a hot point of 90, 65 degrees is nominal and
    // 90 itself is critical.
    EXPECT_EQ(ThermalStateReader::classify(95, {}), ThermalState::serious);
    EXPECT_EQ(ThermalStateReader::classify(65, {.hot = 90.0}), ThermalState::nominal);
    EXPECT_EQ(ThermalStateReader::classify(90, {.hot = 90.0}), ThermalState::critical);
}

TEST(MemoryPressureReaderTest, ParsesPressureStallLinesAndFiresOncePerRise) {
    auto s = MemoryPressureReader::parse(
        "some avg10=12.50 avg60=3.00 avg300=1.00 total=123\n"
        "full avg10=4.25 avg60=0.00 avg300=0.00 total=45\n");
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->someAvg10, 12.5);
    EXPECT_DOUBLE_EQ(s->fullAvg10, 4.25);
    EXPECT_FALSE(MemoryPressureReader::parse("garbage"));
    // The line is well formed, but a negative share is refused.
    EXPECT_FALSE(MemoryPressureReader::parse("some avg10=-1 avg60=0\n"));

    // The path does not exist, so read() finds nothing; isNewEvent() works on the values passed to
    // it.
    MemoryPressureReader reader("/nonexistent/pressure");
    EXPECT_FALSE(reader.read());
    std::vector<bool> events;
    // 12 fires and 30 stays silent as part of the same rise. 6 is not low enough to arm the reader
    // again, so 11 is silent too. 4 arms it, and 10 fires.
    for (double v : {1.0, 12.0, 30.0, 6.0, 11.0, 4.0, 10.0}) {
        events.push_back(reader.isNewEvent({v, 0}));
    }
    EXPECT_EQ(events, (std::vector<bool>{false, true, false, false, false, false, true}));
}

}  // namespace
}  // namespace lumetra
