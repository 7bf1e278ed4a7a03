/*
 * Reads two animation settings from the desktop portal once and boils them down to a single flag.
 * The blocking bus calls run on a worker queue, and the result is posted to the main queue, where
 * it is stored. The flags live in shared pointers that the worker holds only weakly, so an answer
 * that arrives after the object is gone is dropped.
 */
#include "Platform/Desktop/ReduceMotionSetting.h"

#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Desktop/SystemBus.h"

#include <systemd/sd-bus.h>

#include <cstring>

namespace lumetra {

namespace {

// The portal answers at once or not at all; a missing portal must not hold the read for long.
constexpr std::uint64_t callTimeoutUs = 2'000'000;

// Enters the variants around the value: Settings.Read wraps it twice on the portals that keep the
// first version's answer, once on others.
bool enterValue(sd_bus_message* reply, char type) {
    // Three rounds allow two wrappers and the value itself. For a boolean wrapped twice, the first
    // two rounds enter variants and the third finds the boolean; a third wrapper would end in
    // false. On success the reader stands just before the value.
    for (int depth = 0; depth < 3; ++depth) {
        char kind = 0;
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(reply, &kind, &contents) <= 0) {
            return false;
        }
        if (kind == type) {
            return true;
        }
        if (kind != SD_BUS_TYPE_VARIANT ||
            sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, contents) <= 0) {
            return false;
        }
    }
    return false;
}

// T must be the C type sd-bus writes for the given type code, such as double for
// SD_BUS_TYPE_DOUBLE. A failed call, a missing key and a value of another type all give an empty
// result.
template <typename T>
std::optional<T> readSetting(sd_bus* bus, const char* nameSpace, const char* key, char type) {
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::optional<T> value;
    if (sd_bus_call_method(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.portal.Settings", "Read", &error, &reply, "ss",
                           nameSpace, key) >= 0) {
        T read{};
        if (enterValue(reply, type) && sd_bus_message_read_basic(reply, type, &read) > 0) {
            value = read;
        }
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return value;
}

}  // namespace

ReduceMotionSetting::ReduceMotionSetting(std::optional<std::string> sessionBusAddress)
    : sessionBusAddress_(std::move(sessionBusAddress)) {}

// The worker finishes its read before it goes; the answer then finds nothing to store into.
ReduceMotionSetting::~ReduceMotionSetting() = default;

ReduceMotionSetting& ReduceMotionSetting::shared() {
    static ReduceMotionSetting setting;
    return setting;
}

void ReduceMotionSetting::read(MainQueue& queue) {
    // The worker doubles as the mark that the read was started; it is kept afterwards, so there is
    // no second read.
    if (worker_) {
        return;
    }
    worker_ = std::make_unique<SerialQueue>("lumetra.portal");
    // The task copies the address and does not capture this, so nothing in it refers back to the
    // setting.
    worker_->async([&queue, address = sessionBusAddress_, on = std::weak_ptr<bool>(on_),
                    answered = std::weak_ptr<bool>(answered_)] {
        const bool reduce = reduces(readPortal(address));
        queue.post([on, answered, reduce] {
            auto onState = on.lock();
            auto answeredState = answered.lock();
            // The flags are plain booleans without a lock, which works because they are written
            // here on the main queue and not on the worker.
            if (onState && answeredState) {
                *onState = reduce;
                *answeredState = true;
            }
        });
    });
}

// The flags change only once the main queue has run the posted answer, so a caller must let that
// queue run after this returns.
void ReduceMotionSetting::drain() {
    if (worker_) {
        worker_->drain();
    }
}

// An empty optional equals neither false nor 0.0, so a missing value does not ask for reduction.
// Animations off with no KDE value gives true; animations on with a factor of 0.5 gives false.
bool ReduceMotionSetting::reduces(const PortalValues& values) {
    return values.gnomeEnableAnimations == false || values.kdeAnimationDurationFactor == 0.0;
}

ReduceMotionSetting::PortalValues ReduceMotionSetting::readPortal(
    const std::optional<std::string>& sessionBusAddress) {
    sd_bus* bus = nullptr;
    if (int result = openSessionBus(sessionBusAddress, &bus); result < 0) {
        Log::diagnostics.info("[Motion] no session bus ({}): motion stays on",
                              std::strerror(-result));
        return {};
    }
    // The limit holds for each call, so two unanswered reads can take about four seconds together.
    sd_bus_set_method_call_timeout(bus, callTimeoutUs);
    PortalValues values;
    // sd-bus reads a boolean into an int.
    if (auto enabled = readSetting<int>(bus, "org.gnome.desktop.interface", "enable-animations",
                                        SD_BUS_TYPE_BOOLEAN)) {
        values.gnomeEnableAnimations = *enabled != 0;
    }
    values.kdeAnimationDurationFactor = readSetting<double>(
        bus, "org.kde.kdeglobals.KDE", "AnimationDurationFactor", SD_BUS_TYPE_DOUBLE);
    sd_bus_flush_close_unref(bus);
    return values;
}

}  // namespace lumetra
