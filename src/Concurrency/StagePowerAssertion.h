#pragma once

#include "Platform/PowerAssertionProvider.h"

#include <memory>
#include <optional>

namespace lumetra {

// Keeps the machine awake during a show: while the session is active it holds the assertion
// against idle system sleep, named "LUMETRA live output". Main thread only.
//
// The system grants an assertion later (over its bus): one request is in flight at a time; a
// release asked for meanwhile releases the assertion once granted, also when this object is
// gone by then. A refusal is logged once per run of refusals, and the next true asks again.
class StagePowerAssertion {
public:
    using AssertionID = PowerAssertionProvider::AssertionID;
    static constexpr const char* assertionName = "LUMETRA live output";

    explicit StagePowerAssertion(std::shared_ptr<PowerAssertionProvider> provider);
    ~StagePowerAssertion();
    StagePowerAssertion(const StagePowerAssertion&) = delete;
    StagePowerAssertion& operator=(const StagePowerAssertion&) = delete;

    // true: holds the idle-sleep assertion (asks for it unless held or asked for); false:
    // releases it. The same value again does nothing.
    void setSessionActive(bool active);

    std::optional<AssertionID> systemSleepID() const;

private:
    // Shared with the answers in flight, which may come after this object is gone.
    struct Request {
        bool wanted = false;
        bool inFlight = false;
        bool refusalLogged = false;
        std::optional<AssertionID> held;
    };

    std::shared_ptr<PowerAssertionProvider> provider_;
    std::shared_ptr<Request> systemSleep_ = std::make_shared<Request>();
};

}  // namespace lumetra
