#pragma once

#include "Platform/Desktop/PowerAssertionProvider.h"

#include <memory>
#include <optional>

namespace lumetra {

// Keeps the stage display and the machine awake during a show: while the output window is on a
// display it holds the display-sleep assertion, and while the session is active the assertion
// against idle system sleep, both named "LUMETRA live output"; each owner asks only for its
// own. Main thread only.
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
    // true: holds the display-sleep assertion; false: release().
    void setOutputWindowAttached(bool attached);
    // Releases the display-sleep assertion.
    void release();

    std::optional<AssertionID> systemSleepID() const;
    std::optional<AssertionID> assertionID() const;

private:
    // Shared with the answers in flight, which may come after this object is gone.
    struct Request {
        bool wanted = false;
        bool inFlight = false;
        bool refusalLogged = false;
        std::optional<AssertionID> held;
    };

    struct Texts {
        PowerAssertionProvider::Kind kind;
        const char* held;
        const char* refused;
        const char* released;
    };
    static const Texts systemSleepTexts;
    static const Texts displayTexts;

    void take(const std::shared_ptr<Request>& request, const Texts& texts);
    void giveBack(Request& request, const Texts& texts);

    std::shared_ptr<PowerAssertionProvider> provider_;
    std::shared_ptr<Request> systemSleep_ = std::make_shared<Request>();
    std::shared_ptr<Request> display_ = std::make_shared<Request>();
};

}  // namespace lumetra
