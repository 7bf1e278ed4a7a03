/*
 * Answers ShowItems on a private bus and records each call's list of URIs. Calls arrive on the bus
 * service's thread while the test reads from its own, so both sides take the mutex, and calls()
 * hands out a copy.
 */
#pragma once

#include "TestSupport/FakeBusService.h"

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

// Speaks for org.freedesktop.FileManager1: keeps the URIs of each ShowItems.
class FakeFileManager {
public:
    explicit FakeFileManager(const PrivateBus& bus) {
        service_.emplace(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", vtable, this);
    }
    bool ready() const { return service_->ready(); }
    std::vector<std::vector<std::string>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    static int showItems(sd_bus_message* message, void* self, sd_bus_error*) {
        std::vector<std::string> uris;
        if (sd_bus_message_enter_container(message, 'a', "s") < 0) {
            return -EINVAL;
        }
        const char* uri = nullptr;
        while (sd_bus_message_read_basic(message, 's', &uri) > 0) {
            // The text belongs to the message, so it is copied.
            uris.emplace_back(uri);
        }
        sd_bus_message_exit_container(message);
        auto& manager = *static_cast<FakeFileManager*>(self);
        // Recorded before the reply is sent, so a caller that has its answer finds its URIs in
        // calls(). An empty list is recorded too.
        std::lock_guard lock(manager.mutex_);
        manager.calls_.push_back(std::move(uris));
        return sd_bus_reply_method_return(message, "");
    }
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("ShowItems", "ass", "", showItems, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> calls_;
    // Declared last and so destroyed first: its thread is joined before the list and the mutex go.
    std::optional<FakeBusService> service_;
};

}  // namespace lumetra::testing
