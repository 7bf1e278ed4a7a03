/*
 * Follows the active power profile from a fake daemon on a private bus through to the pressure
 * monitor's low power mode, its health chip, its power line and the event log. A test changes the
 * profile over the bus as a separate client; the daemon emits a change signal, the bus monitor
 * picks it up and calls back, and the pressure monitor publishes it. The fixture counts these
 * callbacks, so tests wait for a given total and then run the main queue. The daemon's arrival and
 * departure count as changes too.
 */
#include "Platform/Desktop/PowerProfilesMonitor.h"

#include "Diagnostics/EventLog.h"
#include "Diagnostics/SystemPressureMonitor.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/FakeBusService.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumetra {
namespace {

// Speaks for power-profiles-daemon: its ActiveProfile, writable as on the real daemon, and
// announced by PropertiesChanged.
class FakePowerProfiles {
public:
    // Stores the profile before the service starts, so the first read already finds it.
    FakePowerProfiles(const testing::PrivateBus& bus, std::string profile)
        : profile_(std::move(profile)) {
        service_.emplace(bus, PowerProfilesMonitor::serviceName, PowerProfilesMonitor::objectPath,
                         PowerProfilesMonitor::serviceName, vtable, this);
    }
    bool ready() const { return service_->ready(); }

private:
    static int get(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                   void* self, sd_bus_error*) {
        auto& fake = *static_cast<FakePowerProfiles*>(self);
        std::lock_guard lock(fake.mutex_);
        // The text is copied into the reply while the lock is held, so a later change cannot alter
        // it.
        return sd_bus_message_append(reply, "s", fake.profile_.c_str());
    }
    static int set(sd_bus* bus, const char* path, const char* interface, const char* property,
                   sd_bus_message* value, void* self, sd_bus_error*) {
        const char* text = nullptr;
        if (sd_bus_message_read(value, "s", &text) < 0) {
            return -EINVAL;
        }
        auto& fake = *static_cast<FakePowerProfiles*>(self);
        {
            // The lock ends with this block because emitting the signal makes sd-bus call the
            // getter for the new value, and the getter takes the same mutex; holding it would
            // deadlock.
            std::lock_guard lock(fake.mutex_);
            fake.profile_ = text;
        }
        // The null pointer ends the list of property names.
        return sd_bus_emit_properties_changed(bus, path, interface, property, nullptr);
    }
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_WRITABLE_PROPERTY("ActiveProfile", "s", get, set, 0,
                                 SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE | SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    std::mutex mutex_;
    std::string profile_;
    std::optional<testing::FakeBusService> service_;
};

// Sets the profile as the system settings would, through the bus.
bool setProfile(const testing::PrivateBus& bus, const char* profile) {
    sd_bus* client = bus.connect();
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Without a connection the call is skipped and the result is false.
    const bool set = client && sd_bus_set_property(client, PowerProfilesMonitor::serviceName,
                                                   PowerProfilesMonitor::objectPath,
                                                   PowerProfilesMonitor::serviceName,
                                                   "ActiveProfile", &error, "s", profile) >= 0;
    sd_bus_error_free(&error);
    // Flushes what is still unsent before closing; a null connection is accepted.
    sd_bus_flush_close_unref(client);
    return set;
}

// The application's pressure monitor over the bus monitor; the test plays the main thread.
struct PowerFixture {
    testing::PrivateBus bus;
    testing::TempDir dir;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    // A fixed clock, since the tests look only at the texts of the entries.
    EventLog events{200, 0, [] { return WallClockTime{}; }};
    // Atomic because the bus monitor's callback raises it while the test's thread polls it.
    std::atomic<int> changes{0};
    std::shared_ptr<PowerProfilesMonitor> profiles =
        std::make_shared<PowerProfilesMonitor>(bus.address());
    std::shared_ptr<SystemPressureMonitor> monitor;

    void start() {
        // Wires the real monitor to the bus monitor. The thermal and memory readers look inside
        // the temporary folder, so the host's own readings stay out, and off-main work runs inline
        // to keep the order predictable.
        monitor = SystemPressureMonitor::make({
            .mainQueue = queue,
            .thermal = std::make_shared<ThermalStateReader>(dir.path() / "thermal"),
            .memory = std::make_shared<MemoryPressureReader>(dir.path() / "memory"),
            .lowPowerMode = [p = profiles] { return p->isPowerSaver(); },
            .followLowPowerMode =
                [this](std::function<void()> onChange) {
                    // The callback counts the change and then passes it on, so the pressure
                    // monitor reacts as it would without the counter.
                    profiles->start([this, onChange = std::move(onChange)] {
                        ++changes;
                        onChange();
                    });
                },
            .eventLog = &events,
            .offMain = [](std::function<void()> work) { work(); },
        });
        monitor->start(false);
    }
    // Until the bus monitor has seen as many changes, then the main queue's work.
    bool waitForChanges(int count) {
        // The count is a running total since start, so a second change is awaited with 2. After
        // five seconds it gives up, still runs the queue and returns false.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (changes < count && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        queue->runUntilIdle();
        return changes >= count;
    }
};

TEST(PowerProfilesMonitor, PowerSaverIsLowPowerModeAndItsChangesArePublished) {
    PowerFixture f;
    ASSERT_TRUE(f.bus.ready()) << "dbus-daemon could not start a private bus";
    FakePowerProfiles daemon(f.bus, "balanced");
    ASSERT_TRUE(daemon.ready());
    f.start();
    EXPECT_FALSE(f.monitor->isLowPowerMode());

    ASSERT_TRUE(setProfile(f.bus, "power-saver"));
    ASSERT_TRUE(f.waitForChanges(1));
    EXPECT_TRUE(f.monitor->isLowPowerMode());
    ASSERT_TRUE(f.monitor->healthChip().has_value());
    EXPECT_EQ(f.monitor->healthChip()->text, "POWER SAVER");
    EXPECT_NE(f.monitor->powerLine().find("power saver on"), std::string::npos);

    // Any step away from power-saver turns the mode off; it does not have to go back to balanced.
    ASSERT_TRUE(setProfile(f.bus, "performance"));
    ASSERT_TRUE(f.waitForChanges(2));
    EXPECT_FALSE(f.monitor->isLowPowerMode());
    std::vector<std::string> texts;
    for (const auto& entry : f.events.snapshot()) {
        texts.push_back(entry.text);
    }
    // Exactly two entries: starting on the balanced profile logs nothing, and each switch logs
    // once.
    EXPECT_EQ(texts, (std::vector<std::string>{"low power mode on", "low power mode off"}));
}

TEST(PowerProfilesMonitor, OffWithoutTheDaemonAndFollowsItWhenItComesAndGoes) {
    PowerFixture f;
    ASSERT_TRUE(f.bus.ready()) << "dbus-daemon could not start a private bus";
    // Started with no daemon on the bus, which reads as low power mode off.
    f.start();
    EXPECT_FALSE(f.monitor->isLowPowerMode());
    {
        // Lives only in this block. It already has the power-saver profile when it appears, so its
        // arrival alone must switch the mode on without a property change.
        FakePowerProfiles daemon(f.bus, "power-saver");
        ASSERT_TRUE(daemon.ready());
        ASSERT_TRUE(f.waitForChanges(1)) << "the daemon's arrival was not seen";
        EXPECT_TRUE(f.monitor->isLowPowerMode());
    }
    // Gone: its profile no longer holds.
    ASSERT_TRUE(f.waitForChanges(2));
    EXPECT_FALSE(f.monitor->isLowPowerMode());
}

}  // namespace
}  // namespace lumetra
