#include "Concurrency/PowerSource.h"

#include "Platform/ManualMainQueue.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace lumetra {
namespace {

void writeSupply(const std::filesystem::path& root, const std::string& name, const std::string& type,
                 const std::string& online, const std::string& status) {
    auto folder = root / name;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "type") << type << "\n";
    if (!online.empty()) std::ofstream(folder / "online") << online << "\n";
    if (!status.empty()) std::ofstream(folder / "status") << status << "\n";
}

TEST(IOKitPowerSource, ReadsBatteryStateFromTheSupplyFolder) {
    struct Case {
        const char* name;
        bool mainsOnline;
        const char* batteryStatus;
        bool expected;
    };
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
        EXPECT_EQ(IOKitPowerSource::readOnBattery(dir.path()), c.expected) << c.name;
    }
    testing::TempDir empty;
    EXPECT_FALSE(IOKitPowerSource::readOnBattery(empty.path()));
    EXPECT_FALSE(IOKitPowerSource::readOnBattery(empty / "missing"));
}

TEST(IOKitPowerSource, NotifiesOnChangeAndStartsOnce) {
    testing::TempDir dir;
    writeSupply(dir.path(), "AC", "Mains", "1", "");
    writeSupply(dir.path(), "BAT0", "Battery", "", "Charging");
    ManualMainQueue queue;
    IOKitPowerSource source(dir.path(), &queue);
    int changes = 0;
    source.start([&] { ++changes; });
    source.start([&] { changes += 100; });  // already started: ignored
    queue.advance(30);
    EXPECT_EQ(changes, 0);
    writeSupply(dir.path(), "AC", "Mains", "0", "");
    writeSupply(dir.path(), "BAT0", "Battery", "", "Discharging");
    queue.advance(IOKitPowerSource::kPollInterval);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(source.isOnBattery());
    source.stop();
    writeSupply(dir.path(), "AC", "Mains", "1", "");
    queue.advance(30);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(source.isStarted());
}

}  // namespace
}  // namespace lumetra
