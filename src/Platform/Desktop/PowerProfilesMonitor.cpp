/*
 * Keeps one flag in step with a daemon's active profile from a background thread. Bus signals do
 * not carry the answer into the flag; they only mark it dirty, and the loop then reads the
 * property afresh. The flag is atomic, so other threads can read it while the loop runs.
 */
#include "Platform/Desktop/PowerProfilesMonitor.h"

#include "Platform/Desktop/BusProperty.h"
#include "Platform/Desktop/SystemBus.h"
#include "Platform/Runtime/Log.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>

namespace lumetra {

PowerProfilesMonitor::PowerProfilesMonitor(std::optional<std::string> busAddress)
    : busAddress_(std::move(busAddress)) {}

// The loop sees the stop between bus calls, so the join can last as long as a call in progress.
PowerProfilesMonitor::~PowerProfilesMonitor() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PowerProfilesMonitor::start(std::function<void()> onChange) {
    if (thread_.joinable()) {
        return;
    }
    // Stored before the thread exists, so the thread can read it without a lock.
    onChange_ = std::move(onChange);
    thread_ = std::thread([this] { run(); });
}

namespace {
// Any signal of the daemon marks the profile for a fresh read.
int markDirty(sd_bus_message*, void* dirty, sd_bus_error*) {
    *static_cast<bool*>(dirty) = true;
    return 0;
}
}  // namespace

void PowerProfilesMonitor::run() {
    sd_bus* bus = nullptr;
    if (const int result = openSystemBus(busAddress_, &bus); result < 0) {
        Log::render.info("[PowerProfiles] no system bus: {}", std::strerror(-result));
        return;
    }
    sd_bus_set_method_call_timeout(bus, 2'000'000);
    const std::string ownerMatch = std::string(
                                       "type='signal',sender='org.freedesktop.DBus',"
                                       "member='NameOwnerChanged',arg0='") +
                                   serviceName + "'";
    const std::string propertiesMatch =
        std::string(
            "type='signal',interface='org.freedesktop.DBus.Properties',"
            "member='PropertiesChanged',path='") +
        objectPath + "',arg0='" + serviceName + "'";
    // Both matches are in place before the first read, so a change that comes during the read
    // still arrives as a signal.
    if (sd_bus_add_match(bus, nullptr, ownerMatch.c_str(), markDirty, &dirty_) < 0 ||
        sd_bus_add_match(bus, nullptr, propertiesMatch.c_str(), markDirty, &dirty_) < 0) {
        Log::render.info("[PowerProfiles] cannot follow the power profile");
        sd_bus_flush_close_unref(bus);
        return;
    }
    while (!stop_) {
        // Takes in everything queued, so a burst of signals costs one read.
        while (!stop_ && sd_bus_process(bus, nullptr) > 0) {
        }
        if (dirty_) {
            // Cleared before the read, so a signal handled later marks it again.
            dirty_ = false;
            // Asked only while the daemon runs: a call to an absent name could start it.
            const bool saver = busNameHasOwner(bus, serviceName) &&
                               readStringProperty(bus, serviceName, objectPath, serviceName,
                                                  "ActiveProfile") == "power-saver";
            // The exchange stores the new value and yields the old. Going from "balanced" to
            // "performance" compares false with false and calls nobody; an unreadable property
            // also counts as false.
            if (saver != powerSaver_.exchange(saver) && onChange_) {
                onChange_();
            }
            continue;
        }
        // Short, so that the destructor's stop is seen soon.
        if (sd_bus_wait(bus, 100'000) < 0) {
            break;
        }
    }
    sd_bus_flush_close_unref(bus);
}

}  // namespace lumetra
