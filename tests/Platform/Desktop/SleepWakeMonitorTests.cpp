#include "Platform/Desktop/SleepWakeMonitor.h"

#include "TestSupport/FinishesWithin.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/PrivateBus.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <systemd/sd-bus.h>

namespace lumetra {
namespace {

using testing::PrivateBus;

void emitPrepareForSleep(sd_bus* bus, bool sleeping) {
    ASSERT_GE(sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                 "PrepareForSleep", "b", static_cast<int>(sleeping)),
              0);
    sd_bus_flush(bus);
}

TEST(SleepWakeMonitor, OnlyLogindsEndOfSleepCounts) {
    PrivateBus bus;
    if (!bus.ready()) {
        GTEST_SKIP() << "dbus-daemon could not start a private bus";
    }
    std::atomic<int> wakes = 0;
    SleepWakeMonitor monitor([&] { wakes.fetch_add(1); }, bus.address());
    ASSERT_TRUE(monitor.waitUntilListening(5));

    sd_bus* impostor = bus.connect();
    sd_bus* logind = bus.connect("org.freedesktop.login1");
    ASSERT_NE(impostor, nullptr);
    ASSERT_NE(logind, nullptr);
    // Going to sleep, and a wake signal from a sender that is not logind: neither counts.
    emitPrepareForSleep(logind, true);
    emitPrepareForSleep(impostor, false);
    emitPrepareForSleep(logind, false);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (wakes.load() < 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Signals from one bus arrive in order; a round trip after the last one settles the rest.
    sd_bus_flush_close_unref(impostor);
    sd_bus_flush_close_unref(logind);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(wakes.load(), 1);
}

TEST(SleepWakeMonitor, WithoutABusItStaysSilent) {
    testing::TempDir folder;
    SleepWakeMonitor monitor([] {}, "unix:path=" + (folder / "missing").string());
    EXPECT_FALSE(monitor.waitUntilListening(5));
}

TEST(SleepWakeMonitor, WithoutAStopDescriptorNoThreadIsLeftToJoin) {
    PrivateBus bus;
    if (!bus.ready()) {
        GTEST_SKIP() << "dbus-daemon could not start a private bus";
    }
    testing::LogCapture log;
    auto monitor =
        std::make_unique<SleepWakeMonitor>([] {}, bus.address(), WakeupEvent::refused(EMFILE));
    EXPECT_FALSE(monitor->waitUntilListening(0));
    EXPECT_EQ(log.count(LogCategory::diagnostics, "[SleepWake] no stop descriptor"), 1u);
    // With a listening thread, nothing could end its poll while the bus lives.
    EXPECT_TRUE(testing::finishesWithin(5, [&] { monitor.reset(); }));
}

}  // namespace
}  // namespace lumetra
