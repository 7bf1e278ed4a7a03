/*
 * Holds idle-sleep inhibitors from logind, each kept alive by an open file descriptor. create and
 * release queue their work on queue_, where the bus connection, the descriptor map and the ID
 * counter are used; the answer to create is posted to the main queue. Closing a descriptor gives
 * up its inhibitor.
 */
#include "Platform/IOKitPowerAssertionProvider.h"

#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/SystemBus.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>

namespace lumetra {

namespace {
constexpr std::uint64_t callTimeoutUs = 5'000'000;
}

IOKitPowerAssertionProvider::IOKitPowerAssertionProvider(
    MainQueue& mainQueue, std::optional<std::string> systemBusAddress)
    : mainQueue_(mainQueue), systemBusAddress_(std::move(systemBusAddress)) {}

IOKitPowerAssertionProvider::~IOKitPowerAssertionProvider() {
    // Waits for the job, since it uses members that are about to be destroyed.
    queue_.sync([this] {
        for (const auto& [id, descriptor] : descriptors_) {
            ::close(descriptor);
        }
        descriptors_.clear();
        bus_ = sd_bus_flush_close_unref(bus_);
    });
}

void IOKitPowerAssertionProvider::create(Kind kind, const std::string& name, Granted granted) {
    queue_.async([this, kind, name, granted = std::move(granted)]() mutable {
        std::optional<AssertionID> assertion;
        switch (kind) {
            case Kind::preventUserIdleSystemSleep:
                assertion = inhibitIdleSleep(name);
                break;
        }
        // A failed request is answered too, with an empty optional.
        mainQueue_.post([granted = std::move(granted), assertion] { granted(assertion); });
    });
}

void IOKitPowerAssertionProvider::release(AssertionID assertion) {
    queue_.async([this, assertion] {
        // An unknown or already released ID finds no entry, so no descriptor is closed twice.
        if (auto found = descriptors_.find(assertion); found != descriptors_.end()) {
            ::close(found->second);
            descriptors_.erase(found);
        }
    });
}

sd_bus* IOKitPowerAssertionProvider::systemBus() {
    if (bus_ != nullptr && sd_bus_is_open(bus_) > 0) {
        return bus_;
    }
    // Drops a connection that is no longer open before making a new one; the call returns null,
    // which also clears the pointer.
    bus_ = sd_bus_flush_close_unref(bus_);
    if (int result = openSystemBus(systemBusAddress_, &bus_); result < 0) {
        // Said once per outage: the guard asks again every few seconds.
        if (!busMissingLogged_) {
            busMissingLogged_ = true;
            Log::diagnostics.info("[Power] no system bus: {}", std::strerror(-result));
        }
        bus_ = nullptr;
    } else {
        // A working connection rearms the message for the next outage.
        busMissingLogged_ = false;
    }
    return bus_;
}

std::optional<PowerAssertionProvider::AssertionID> IOKitPowerAssertionProvider::inhibitIdleSleep(
    const std::string& name) {
    sd_bus* bus = systemBus();
    if (bus == nullptr) {
        return std::nullopt;
    }
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::optional<AssertionID> assertion;
    int result = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.login1",
                                                "/org/freedesktop/login1",
                                                "org.freedesktop.login1.Manager", "Inhibit");
    // Each step runs only if the one before succeeded, so result still holds the first failure
    // when it is logged.
    if (result >= 0) {
        result =
            sd_bus_message_append(call, "ssss", "idle:sleep", "LUMETRA", name.c_str(), "block");
    }
    if (result >= 0) {
        result = sd_bus_call(bus, call, callTimeoutUs, &error, &reply);
    }
    int descriptor = -1;
    if (result >= 0) {
        result = sd_bus_message_read(reply, "h", &descriptor);
    }
    if (result >= 0) {
        // The reply owns its descriptor; keep a copy of our own.
        const int kept = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
        // The copy is numbered 3 or higher, clear of the standard streams, and closes on exec so
        // that a child program cannot prolong the inhibitor.
        if (kept >= 0) {
            // IDs come from a counter because the system reuses descriptor numbers after a close.
            assertion = ++lastID_;
            descriptors_[*assertion] = kept;
        } else {
            // Negated to match the sd-bus convention that the log line below relies on.
            result = -errno;
        }
    }
    if (result < 0) {
        Log::diagnostics.info("[Power] logind refused the idle-sleep inhibitor: {}",
                              error.message != nullptr ? error.message : std::strerror(-result));
    }
    sd_bus_error_free(&error);
    // This closes the reply's own descriptor; the inhibitor then lasts through the kept copy, or
    // ends here if copying failed.
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    return assertion;
}

}  // namespace lumetra
