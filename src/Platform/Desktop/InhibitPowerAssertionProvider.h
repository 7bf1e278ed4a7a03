#pragma once

#include "Platform/Desktop/PowerAssertionProvider.h"
#include "Platform/Runtime/SerialQueue.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

struct sd_bus;

namespace lumetra {

class MainQueue;

// Power assertions over the freedesktop inhibit interfaces (the design's IOKit provider keeps
// its name). Idle sleep is logind's Inhibit("idle:sleep", "LUMETRA", name, "block") on the
// system bus: logind hands back a descriptor, and the inhibition lasts until it is closed (by
// release, or by the kernel when the process dies). Display sleep is the session bus's
// org.freedesktop.ScreenSaver.Inhibit("LUMETRA", name): a cookie, given back with UnInhibit.
//
// The bus is spoken to on the queue "lumetra.power" (5 s time-out per call), never on the main
// thread; answers go to the main queue. No bus or no logind: the request is refused.
class InhibitPowerAssertionProvider final : public PowerAssertionProvider {
public:
    // The bus addresses: buses to use instead of the system and session buses (tests run
    // private ones).
    explicit InhibitPowerAssertionProvider(MainQueue& mainQueue,
                                           std::optional<std::string> systemBusAddress = {},
                                           std::optional<std::string> sessionBusAddress = {});
    ~InhibitPowerAssertionProvider() override;

    void create(Kind kind, const std::string& name, Granted granted) override;
    void release(AssertionID assertion) override;

    // Waits until every request made so far has been sent and answered. For tests.
    void drain() { queue_.drain(); }

private:
    // Queue only.
    std::optional<AssertionID> inhibitIdleSleep(const std::string& name);
    std::optional<AssertionID> inhibitDisplaySleep(const std::string& name);
    void unInhibit(std::uint32_t cookie);
    sd_bus* systemBus();
    sd_bus* sessionBus();

    MainQueue& mainQueue_;
    const std::optional<std::string> systemBusAddress_;
    const std::optional<std::string> sessionBusAddress_;
    // Queue only.
    sd_bus* bus_ = nullptr;
    bool busMissingLogged_ = false;
    sd_bus* sessionBus_ = nullptr;
    bool sessionBusMissingLogged_ = false;
    std::map<AssertionID, int> descriptors_;
    std::map<AssertionID, std::uint32_t> cookies_;
    AssertionID lastID_ = 0;
    // Last member: it finishes its tasks before the state above goes.
    SerialQueue queue_{"lumetra.power"};
};

}  // namespace lumetra
