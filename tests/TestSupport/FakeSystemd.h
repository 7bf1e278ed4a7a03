#pragma once

#include "TestSupport/FakeBusService.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

// Speaks for systemd's unit lookup on a private bus: GetUnit answers the object path of a
// loaded unit and NoSuchUnit for any other; each unit's object has its ActiveState.
class FakeSystemd {
public:
    using States = std::map<std::string, std::string>;

    // Unit name to ActiveState ("active", "inactive", "failed"...); objects are made for these
    // units, and also for the names in spare, which setStates may load later.
    FakeSystemd(const PrivateBus& bus, States states, const std::vector<std::string>& spare = {})
        : states_(std::move(states)) {
        std::vector<FakeBusService::Object> objects{
            {"/org/freedesktop/systemd1", {"org.freedesktop.systemd1.Manager", manager}}};
        std::vector<std::string> units = spare;
        for (const auto& [unit, state] : states_) {
            units.push_back(unit);
        }
        for (const auto& unit : units) {
            objects.push_back({pathOf(unit), {"org.freedesktop.systemd1.Unit", unitObject}});
        }
        service_.emplace(bus, "org.freedesktop.systemd1", objects, this);
    }
    bool ready() const { return service_->ready(); }

    // The loaded units from now on: a unit left out is not loaded.
    void setStates(States states) {
        std::lock_guard lock(mutex_);
        states_ = std::move(states);
    }

    // systemd's object path of a unit: every byte but letters and digits as "_" and two hex
    // digits.
    static std::string pathOf(const std::string& unit) {
        std::string path = "/org/freedesktop/systemd1/unit/";
        for (const unsigned char c : unit) {
            if (std::isalnum(c)) {
                path += char(c);
            } else {
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "_%02x", c);
                path += escaped;
            }
        }
        return path;
    }

private:
    static int getUnit(sd_bus_message* message, void* self, sd_bus_error* error) {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0)
            return -EINVAL;
        auto& fake = *static_cast<FakeSystemd*>(self);
        std::lock_guard lock(fake.mutex_);
        if (!fake.states_.contains(name)) {
            return sd_bus_error_setf(error, "org.freedesktop.systemd1.NoSuchUnit",
                                     "Unit %s not loaded.", name);
        }
        return sd_bus_reply_method_return(message, "o", pathOf(name).c_str());
    }
    static int activeState(sd_bus*, const char* path, const char*, const char*,
                           sd_bus_message* reply, void* self, sd_bus_error*) {
        auto& fake = *static_cast<FakeSystemd*>(self);
        std::lock_guard lock(fake.mutex_);
        for (const auto& [unit, state] : fake.states_) {
            if (pathOf(unit) == path) {
                return sd_bus_message_append(reply, "s", state.c_str());
            }
        }
        return -ENOENT;
    }
    static constexpr sd_bus_vtable manager[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetUnit", "s", "o", getUnit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    static constexpr sd_bus_vtable unitObject[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("ActiveState", "s", activeState, 0, 0),
        SD_BUS_VTABLE_END,
    };

    std::mutex mutex_;
    States states_;
    std::optional<FakeBusService> service_;
};

}  // namespace lumetra::testing
