/*
 * Drives a SystemPressureMonitor with thermal and memory readings written to a temporary directory
 * and a power source the test controls. A manual queue supplies both the time and the main thread,
 * so a poll happens when a test advances it. The fixture's callbacks collect published states and
 * pressure flags in vectors while the event log keeps the same changes as text, and the tests
 * compare both with what they wrote. A test calls start, changes a file or a flag, then runs tick
 * for a poll or calls the stored power handler directly.
 */
#include "Diagnostics/SystemPressureMonitor.h"

#include "Diagnostics/EventLog.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace lumetra {
namespace {

// Keeps the handler given to start so that a test can fire it by hand. Setting battery alone
// notifies nobody, and onChange is empty until start has run; calling an empty std::function
// throws.
class FixedPowerSource final : public PowerSourceProviding {
public:
    bool battery = false;
    std::function<void()> onChange;
    int starts = 0;
    bool isOnBattery() const override { return battery; }
    void start(std::function<void()> handler) override {
        ++starts;
        onChange = std::move(handler);
    }
    void stop() override {}
};

struct PressureFixture {
    testing::TempDir dir;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    EventLog events{200, 0, [] { return WallClockTime{}; }};
    std::shared_ptr<FixedPowerSource> power = std::make_shared<FixedPowerSource>();
    bool lowPower = false;
    std::vector<ThermalState> thermals;
    std::vector<unsigned long> pressures;
    // Declared last, so the fixture's reference is dropped first, before the log, queue and
    // vectors that the monitor reaches by raw pointer or through this.
    std::shared_ptr<SystemPressureMonitor> monitor;

    // Both files exist before the monitor is made, so its first reading finds 40 °C and no
    // pressure. The lambdas capture this, so a fixture must stay where it was built.
    PressureFixture() {
        setTemperature(40);
        setPressure(0, 0);
        // offMain runs its work inline on the calling thread, so a reading is complete when that
        // call returns and no test has to wait for a thread.
        monitor = SystemPressureMonitor::make({
            .mainQueue = queue,
            .thermal = std::make_shared<ThermalStateReader>(dir.path() / "thermal"),
            .memory = std::make_shared<MemoryPressureReader>(dir.path() / "memory"),
            .powerSource = power,
            .lowPowerMode = [this] { return lowPower; },
            .eventLog = &events,
            .offMain = [](std::function<void()> work) { work(); },
        });
        monitor->onThermal = [this](ThermalState state) { thermals.push_back(state); };
        monitor->onMemoryPressure = [this](unsigned long flags) { pressures.push_back(flags); };
    }
    // One zone without trip points: fair from 80 °C, serious from 90, critical from 100.
    void setTemperature(int celsius) {
        std::filesystem::create_directories(dir.path() / "thermal/thermal_zone0");
        // The file holds thousandths of a degree: 92 is written as 92000. Opening the stream
        // truncates the old reading, and the temporary closes at the end of the statement, so the
        // next poll sees the whole new value.
        std::ofstream(dir.path() / "thermal/thermal_zone0/temp") << celsius * 1000 << "\n";
    }
    void setPressure(double some, double full) {
        // The two-line layout of Linux's /proc/pressure/memory; only the ten-second averages vary
        // between tests.
        std::ofstream(dir.path() / "memory")
            << "some avg10=" << some << " avg60=0.00 avg300=0.00 total=1\n"
            << "full avg10=" << full << " avg60=0.00 avg300=0.00 total=1\n";
    }
    // One poll: the timer's reading, then its result on the main queue.
    void tick(int polls = 1) {
        // The queue is drained after each interval, so the result of one poll is handled before
        // the next one reads.
        for (int i = 0; i < polls; ++i) {
            queue->advance(SystemPressureMonitor::pollInterval);
            queue->runUntilIdle();
        }
    }
    std::vector<std::string> eventTexts() const {
        std::vector<std::string> texts;
        for (const auto& entry : events.snapshot()) {
            texts.push_back(entry.category + ": " + entry.text);
        }
        return texts;
    }
};

TEST(SystemPressureMonitor, FollowsTheThermalZonesAndPublishesOnlyChanges) {
    testing::LogCapture log;
    PressureFixture f;
    f.monitor->start(true);
    // A second start must neither subscribe to the power source again nor publish the state twice.
    f.monitor->start(true);
    f.queue->runUntilIdle();
    EXPECT_EQ(f.power->starts, 1);
    EXPECT_EQ(f.thermals, std::vector{ThermalState::nominal});
    EXPECT_TRUE(f.eventTexts().empty()) << "the evaluation at start writes no event";
    EXPECT_FALSE(f.monitor->healthChip());
    EXPECT_EQ(log.count(LogCategory::render, "[SystemPressure] thermal state nominal"), 1u);

    struct Step {
        int celsius;
        ThermalState state;
        std::optional<std::string> chip;
    };
    // 92 lies in the serious band and 101 in the critical one, with the same chip text for both.
    // 84 drops from critical past serious to fair in a single change and takes the chip away.
    for (const Step& step : {Step{92, ThermalState::serious, "HOT — throttling"},
                             Step{101, ThermalState::critical, "HOT — throttling"},
                             Step{84, ThermalState::fair, std::nullopt}}) {
        f.setTemperature(step.celsius);
        f.tick();
        EXPECT_EQ(f.monitor->currentThermalState(), step.state) << step.celsius;
        EXPECT_EQ(f.thermals.back(), step.state);
        const auto chip = f.monitor->healthChip();
        EXPECT_EQ(chip ? std::optional(chip->text) : std::nullopt, step.chip) << step.celsius;
    }
    // An unchanged reading does nothing.
    f.tick(3);
    // One nominal from the start plus the three steps; the three extra polls add nothing.
    EXPECT_EQ(f.thermals.size(), 4u);
    EXPECT_EQ(f.eventTexts(), (std::vector<std::string>{"pressure: thermal state serious",
                                                        "pressure: thermal state critical",
                                                        "pressure: thermal state fair"}));
    EXPECT_EQ(f.monitor->powerLine(), "AC  ·  power saver off  ·  thermal fair");
}

TEST(SystemPressureMonitor, APressureRiseIsOneEventWarningOrCritical) {
    PressureFixture f;
    f.monitor->start(true);
    f.queue->runUntilIdle();
    f.setPressure(25, 3);
    // Two polls at the same level report the warning once.
    f.tick(2);
    EXPECT_EQ(f.pressures, std::vector<unsigned long>{SystemPressureMonitor::warning});
    // Falling back to zero adds neither a flag nor an event, but makes the next reading a new
    // rise. That rise goes straight to critical with no warning before it.
    f.setPressure(0, 0);
    f.tick();
    f.setPressure(40, 15);
    f.tick();
    EXPECT_EQ(f.pressures, (std::vector<unsigned long>{SystemPressureMonitor::warning,
                                                       SystemPressureMonitor::critical}));
    EXPECT_EQ(f.eventTexts(), (std::vector<std::string>{"pressure: memory pressure warning",
                                                        "pressure: memory pressure critical"}));

    // Without memory observation the file is not looked at.
    PressureFixture quiet;
    // The same values gave critical above, so the empty result comes from the false passed to
    // start.
    quiet.setPressure(40, 15);
    quiet.monitor->start(false);
    quiet.tick(2);
    EXPECT_TRUE(quiet.pressures.empty());
}

TEST(SystemPressureMonitor, PowerChangesAndTheChipsOrder) {
    PressureFixture f;
    f.monitor->start(true);
    f.queue->runUntilIdle();
    f.power->battery = true;
    // The handler carries no value, so the flag has to be set before it is called.
    f.power->onChange();
    EXPECT_TRUE(f.monitor->onBattery());
    EXPECT_EQ(f.monitor->healthChip()->text, "ON BATTERY");
    f.lowPower = true;
    f.power->onChange();
    // Nothing changed since the previous call, so three calls leave two events. The battery is
    // still in use, yet the power saver's chip takes its place.
    f.power->onChange();
    EXPECT_EQ(f.monitor->healthChip()->text, "POWER SAVER");
    EXPECT_EQ(f.eventTexts(), (std::vector<std::string>{"pressure: power source battery",
                                                        "pressure: low power mode on"}));
    EXPECT_EQ(f.monitor->powerLine(), "battery  ·  power saver on  ·  thermal nominal");

    // The arguments are battery, power saver and thermal state. With all three raised the thermal
    // remedy wins; fair is too mild for a chip, so the second call falls through to the power
    // saver.
    EXPECT_EQ(SystemHealthAdvisory::chip(true, true, ThermalState::critical)->remedy,
              "This computer is throttling to cool down. Improve airflow, move out of the sun, "
              "or lower the render scale.");
    EXPECT_EQ(SystemHealthAdvisory::chip(false, true, ThermalState::fair)->remedy,
              "The power saver caps performance. Choose another power profile in the system settings.");
    EXPECT_EQ(SystemHealthAdvisory::chip(true, false, ThermalState::nominal)->remedy,
              "Plug in for the show: battery power can throttle this computer and the battery "
              "may run out.");
}

TEST(SystemPressureMonitor, AGoneMonitorIgnoresLateReadings) {
    PressureFixture f;
    f.monitor->start(true);
    // Reset before the queue has run, so even the nominal state that a first evaluation publishes
    // must not arrive.
    f.monitor.reset();
    f.tick(2);
    EXPECT_TRUE(f.thermals.empty());
}

}  // namespace
}  // namespace lumetra
