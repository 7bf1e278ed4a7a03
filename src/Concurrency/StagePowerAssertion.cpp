#include "Concurrency/StagePowerAssertion.h"

#include "Platform/Log.h"

#include <utility>

namespace lumetra {

StagePowerAssertion::StagePowerAssertion(std::shared_ptr<PowerAssertionProvider> provider)
    : provider_(std::move(provider)) {}

StagePowerAssertion::~StagePowerAssertion() {
    // An answer still in flight sees wanted false and releases what it brings.
    systemSleep_->wanted = false;
    if (auto held = std::exchange(systemSleep_->held, std::nullopt)) {
        provider_->release(*held);
    }
}

std::optional<StagePowerAssertion::AssertionID> StagePowerAssertion::systemSleepID() const {
    return systemSleep_->held;
}

void StagePowerAssertion::setSessionActive(bool active) {
    auto& request = *systemSleep_;
    request.wanted = active;
    if (!active) {
        if (auto held = std::exchange(request.held, std::nullopt)) {
            provider_->release(*held);
            Log::diagnostics.info("Stage power assertion: system sleep allowed");
        }
        return;
    }
    if (request.held || request.inFlight) {
        return;
    }
    request.inFlight = true;
    provider_->create(
        PowerAssertionProvider::Kind::preventUserIdleSystemSleep, assertionName,
        // The provider is held weakly: it keeps this answer until it is given.
        [state = systemSleep_,
         weakProvider = std::weak_ptr(provider_)](std::optional<AssertionID> granted) {
            state->inFlight = false;
            if (!granted) {
                if (!state->refusalLogged) {
                    state->refusalLogged = true;
                    Log::diagnostics.error(
                        "Stage power assertion: system refused the idle-sleep assertion");
                }
                return;
            }
            state->refusalLogged = false;
            if (!state->wanted) {
                if (auto provider = weakProvider.lock()) {
                    provider->release(*granted);
                }
                return;
            }
            state->held = granted;
            Log::diagnostics.info("Stage power assertion: system sleep prevented");
        });
}

}  // namespace lumetra
