/*
 * Drives SysfsPowerSource against made-up supply folders, each a subfolder with small text files
 * as under sysfs. The first test calls the static reader directly. The other two build a source
 * with a manual queue and their own read runner, so a poll happens when the queue's time is
 * advanced, a reading happens when the runner lets it, and its result counts once the queue has
 * run. The files are rewritten between polls to imitate the cable being pulled or put back.
 */
#include "Concurrency/PowerSource.h"

#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace lumetra {
namespace {

// An empty scope, online or status leaves that file out altogether instead of writing a blank one.
// Calling again with the same name overwrites the files it writes and keeps the others.
void writeSupply(const std::filesystem::path& root, const std::string& name, const std::string& type,
                 const std::string& online, const std::string& status,
                 const std::string& scope = "") {
    auto folder = root / name;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "type") << type << "\n";
    if (!scope.empty()) std::ofstream(folder / "scope") << scope << "\n";
    if (!online.empty()) std::ofstream(folder / "online") << online << "\n";
    if (!status.empty()) std::ofstream(folder / "status") << status << "\n";
}

TEST(SysfsPowerSource, ReadsBatteryStateFromTheSupplyFolder) {
    struct Case {
        const char* name;
        bool mainsOnline;
        const char* batteryStatus;
        bool expected;
    };
    // Being on battery takes both a mains supply that is offline and a battery that is
    // discharging. The third row shows that online mains wins over a discharging reading, the
    // fourth that offline mains alone is not enough.
    const Case cases[] = {
        {"mains online, charging", true, "Charging", false},
        {"mains offline, discharging", false, "Discharging", true},
        {"mains online, discharging reading", true, "Discharging", false},
        {"mains offline, full", false, "Full", false},
    };
    for (const auto& c : cases) {
        testing::TempDir dir;
        writeSupply(dir.path(), "AC", "Mains", c.mainsOnline ? "1" : "0", "");
        writeSupply(dir.path(), "BAT0", "Battery", "", c.batteryStatus);
        EXPECT_EQ(SysfsPowerSource::readOnBattery(dir.path()), c.expected) << c.name;
    }
    // A desktop without a mains supply entry and a wireless mouse running down its own battery.
    testing::TempDir desktop;
    writeSupply(desktop.path(), "hidpp_battery_0", "Battery", "", "Discharging", "Device");
    EXPECT_FALSE(SysfsPowerSource::readOnBattery(desktop.path()));
    // The device battery stays in place, so the change to true comes from the system-scoped one
    // alone, with no mains entry present.
    writeSupply(desktop.path(), "BAT0", "Battery", "", "Discharging", "System");
    EXPECT_TRUE(SysfsPowerSource::readOnBattery(desktop.path()));

    testing::TempDir empty;
    EXPECT_FALSE(SysfsPowerSource::readOnBattery(empty.path()));
    EXPECT_FALSE(SysfsPowerSource::readOnBattery(empty / "missing"));
}

TEST(SysfsPowerSource, NotifiesOnChangeAndStartsOnce) {
    testing::TempDir dir;
    writeSupply(dir.path(), "AC", "Mains", "1", "");
    writeSupply(dir.path(), "BAT0", "Battery", "", "Charging");
    auto queue = std::make_shared<ManualMainQueue>();
    // Reads run at once here; in the application they run on a queue of their own.
    SysfsPowerSource source(dir.path(), queue, [](std::function<void()> read) { read(); });
    queue->runUntilIdle();
    EXPECT_FALSE(source.isOnBattery());
    int changes = 0;
    source.start([&] { ++changes; });
    source.start([&] { changes += 100; });  // already started: ignored
    // The files have not changed, so time passing must not notify.
    queue->advance(30);
    EXPECT_EQ(changes, 0);
    writeSupply(dir.path(), "AC", "Mains", "0", "");
    writeSupply(dir.path(), "BAT0", "Battery", "", "Discharging");
    queue->advance(SysfsPowerSource::kPollInterval);
    // Exactly 1 also shows which handler is installed, as the second one would have added 100.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(source.isOnBattery());
    source.stop();
    writeSupply(dir.path(), "AC", "Mains", "1", "");
    queue->advance(30);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(source.isStarted());
}

TEST(SysfsPowerSource, HandlerMayStopTheSourceAndLateReadingsAreDropped) {
    testing::TempDir dir;
    writeSupply(dir.path(), "AC", "Mains", "1", "");
    auto queue = std::make_shared<ManualMainQueue>();
    // Holds the reads back so that the test picks the moment each one runs, even after the source
    // is destroyed.
    std::vector<std::function<void()>> reads;
    auto source = std::make_unique<SysfsPowerSource>(
        dir.path(), queue, [&](std::function<void()> read) { reads.push_back(std::move(read)); });
    int changes = 0;
    source->start([&] {
        ++changes;
        // Stops the source from inside its own notification, so the source must cope with losing
        // its handler while that handler is still running.
        source->stop();
    });
    reads.front()();  // the first reading, at construction
    queue->runUntilIdle();
    writeSupply(dir.path(), "AC", "Mains", "0", "");
    queue->advance(SysfsPowerSource::kPollInterval);
    reads.back()();
    queue->runUntilIdle();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(source->isStarted());

    source->start([&] { ++changes; });
    queue->advance(SysfsPowerSource::kPollInterval);
    source.reset();
    // The stored closure outlives the source, so it must not reach into the destroyed object or
    // call the handler.
    reads.back()();  // comes back after the source is gone
    queue->runUntilIdle();
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace lumetra
