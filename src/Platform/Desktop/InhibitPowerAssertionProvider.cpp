/*
 * Holds sleep and display inhibitors on behalf of callers, who know them only by a number.
 * Requests and releases are put on one serial queue, which alone touches the two connections, the
 * two maps and the counter, so none of them needs a lock. A granted system-sleep request leaves an
 * open descriptor in one map, a granted display request leaves a cookie in the other. Both draw
 * their numbers from the same counter, so a number is found in at most one map. The answer to a
 * request is posted to the main queue.
 */
#include "Platform/Desktop/InhibitPowerAssertionProvider.h"

#include "Platform/Desktop/SystemBus.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace lumetra {

namespace {
constexpr std::uint64_t callTimeoutUs = 5'000'000;
}

InhibitPowerAssertionProvider::InhibitPowerAssertionProvider(
    MainQueue& mainQueue, std::optional<std::string> systemBusAddress,
    std::optional<std::string> sessionBusAddress)
    : mainQueue_(mainQueue),
      systemBusAddress_(std::move(systemBusAddress)),
      sessionBusAddress_(std::move(sessionBusAddress)) {}

// Gives back whatever is still held, on the queue like all other use of this state, and waits for
// it. The session connection is closed after the cookies are returned because unInhibit needs it
// and may even open it again. The descriptors need no bus, so closing them is enough.
InhibitPowerAssertionProvider::~InhibitPowerAssertionProvider() {
    queue_.sync([this] {
        for (const auto& [id, descriptor] : descriptors_) {
            ::close(descriptor);
        }
        descriptors_.clear();
        bus_ = sd_bus_flush_close_unref(bus_);
        for (const auto& [id, cookie] : cookies_) {
            unInhibit(cookie);
        }
        cookies_.clear();
        sessionBus_ = sd_bus_flush_close_unref(sessionBus_);
    });
}

// The name is copied into the task, since the caller's string may be gone when the queue gets to
// it. The task is mutable so that the callback can be moved on instead of copied.
void InhibitPowerAssertionProvider::create(Kind kind, const std::string& name, Granted granted) {
    queue_.async([this, kind, name, granted = std::move(granted)]() mutable {
        std::optional<AssertionID> assertion;
        switch (kind) {
            case Kind::preventUserIdleSystemSleep:
                assertion = inhibitIdleSleep(name);
                break;
            case Kind::preventDisplaySleep:
                assertion = inhibitDisplaySleep(name);
                break;
        }
        // Posted on refusal too, with an empty optional, so the caller hears back either way. The
        // lambda holds no pointer to the provider, which may be gone by the time the main queue
        // runs it.
        mainQueue_.post([granted = std::move(granted), assertion] { granted(assertion); });
    });
}

// Runs behind a create queued earlier. The number is looked up in both maps because it does not
// tell its kind; an unknown or already released one matches neither and nothing happens.
void InhibitPowerAssertionProvider::release(AssertionID assertion) {
    queue_.async([this, assertion] {
        if (auto found = descriptors_.find(assertion); found != descriptors_.end()) {
            ::close(found->second);
            descriptors_.erase(found);
        }
        if (auto found = cookies_.find(assertion); found != cookies_.end()) {
            unInhibit(found->second);
            cookies_.erase(found);
        }
    });
}

namespace {
// The open connection, opened again when it was lost; null without a bus (said once per
// outage: the guard asks again every few seconds).
sd_bus* connection(sd_bus*& bus, bool& missingLogged, const char* label,
                   const std::function<int(sd_bus**)>& open) {
    // A connection that exists but is no longer open is treated as lost and replaced below.
    if (bus != nullptr && sd_bus_is_open(bus) > 0) {
        return bus;
    }
    // The call returns null, so the old pointer is gone before the new connection is tried; with a
    // null bus it does nothing.
    bus = sd_bus_flush_close_unref(bus);
    if (int result = open(&bus); result < 0) {
        if (!missingLogged) {
            missingLogged = true;
            Log::diagnostics.info("[Power] no {} bus: {}", label, std::strerror(-result));
        }
        bus = nullptr;
    } else {
        // Rearms the message for the next outage: with attempts that fail, fail, succeed and fail,
        // the first and the fourth are logged.
        missingLogged = false;
        sd_bus_set_method_call_timeout(bus, callTimeoutUs);
    }
    return bus;
}
}  // namespace

sd_bus* InhibitPowerAssertionProvider::systemBus() {
    return connection(bus_, busMissingLogged_, "system",
                      [this](sd_bus** bus) { return openSystemBus(systemBusAddress_, bus); });
}

sd_bus* InhibitPowerAssertionProvider::sessionBus() {
    return connection(sessionBus_, sessionBusMissingLogged_, "session",
                      [this](sd_bus** bus) { return openSessionBus(sessionBusAddress_, bus); });
}

// The cookie is the screen saver's own number and could equal one of ours, so the caller gets a
// fresh identifier that maps to it. A reply that cannot be read as an unsigned integer counts as a
// refusal.
std::optional<PowerAssertionProvider::AssertionID>
InhibitPowerAssertionProvider::inhibitDisplaySleep(const std::string& name) {
    sd_bus* bus = sessionBus();
    if (bus == nullptr) {
        return std::nullopt;
    }
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::optional<AssertionID> assertion;
    int result = sd_bus_call_method(bus, "org.freedesktop.ScreenSaver",
                                    "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                                    "Inhibit", &error, &reply, "ss", "LUMETRA", name.c_str());
    std::uint32_t cookie = 0;
    if (result >= 0) {
        result = sd_bus_message_read(reply, "u", &cookie);
    }
    if (result >= 0) {
        // Incremented before use, so the first identifier handed out is 1.
        assertion = ++lastID_;
        cookies_[*assertion] = cookie;
    } else {
        Log::diagnostics.info("[Power] the screen saver refused the display inhibitor: {}",
                              error.message != nullptr ? error.message : std::strerror(-result));
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return assertion;
}

// Best effort: a failure is only logged, and release forgets the cookie whatever the outcome. It
// still waits for the reply, so later tasks on the queue wait as well.
void InhibitPowerAssertionProvider::unInhibit(std::uint32_t cookie) {
    sd_bus* bus = sessionBus();
    if (bus == nullptr) {
        return;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_call_method(bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                           "org.freedesktop.ScreenSaver", "UnInhibit", &error, nullptr, "u",
                           cookie) < 0) {
        Log::diagnostics.info("[Power] the screen saver did not take back cookie {}: {}", cookie,
                              error.message != nullptr ? error.message : "no answer");
    }
    sd_bus_error_free(&error);
}

// Each step runs only while result is not negative, so the first failure falls through to the one
// log line and the one cleanup at the end.
std::optional<PowerAssertionProvider::AssertionID> InhibitPowerAssertionProvider::inhibitIdleSleep(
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
        // The copy is numbered 3 or higher, clear of the standard streams, and closes on exec. A
        // child program that inherited it would keep the inhibition alive after release had closed
        // ours.
        if (kept >= 0) {
            assertion = ++lastID_;
            descriptors_[*assertion] = kept;
        } else {
            // Brought into sd-bus's negative errno form so that the log below covers it too.
            result = -errno;
        }
    }
    if (result < 0) {
        Log::diagnostics.info("[Power] logind refused the idle-sleep inhibitor: {}",
                              error.message != nullptr ? error.message : std::strerror(-result));
    }
    // Freeing the reply closes its descriptor; the copy in the map stays open and keeps the
    // inhibition.
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    return assertion;
}

}  // namespace lumetra
