/*
 * Runs two independent requests, one against system sleep and one against display sleep, through
 * the same take and giveBack steps. take records the wish and asks the provider; the answer looks
 * at the wish again and either keeps the assertion or hands it back. The request state is shared
 * with that answer, so a wish that changes in between is still respected.
 */
#include "Concurrency/StagePowerAssertion.h"

#include "Platform/Runtime/Log.h"

#include <utility>

namespace lumetra {

const StagePowerAssertion::Texts StagePowerAssertion::systemSleepTexts{
    PowerAssertionProvider::Kind::preventUserIdleSystemSleep,
    "Stage power assertion: system sleep prevented",
    "Stage power assertion: system refused the idle-sleep assertion",
    "Stage power assertion: system sleep allowed"};

const StagePowerAssertion::Texts StagePowerAssertion::displayTexts{
    PowerAssertionProvider::Kind::preventDisplaySleep,
    "Stage power assertion: held (display sleep prevented)",
    "Stage power assertion: system refused the display-sleep assertion",
    "Stage power assertion: released"};

StagePowerAssertion::StagePowerAssertion(std::shared_ptr<PowerAssertionProvider> provider)
    : provider_(std::move(provider)) {}

StagePowerAssertion::~StagePowerAssertion() {
    // An answer still in flight sees wanted false and releases what it brings.
    for (const auto& request : {systemSleep_, display_}) {
        request->wanted = false;
        if (auto held = std::exchange(request->held, std::nullopt)) {
            provider_->release(*held);
        }
    }
}

std::optional<StagePowerAssertion::AssertionID> StagePowerAssertion::systemSleepID() const {
    return systemSleep_->held;
}

std::optional<StagePowerAssertion::AssertionID> StagePowerAssertion::assertionID() const {
    return display_->held;
}

void StagePowerAssertion::setSessionActive(bool active) {
    if (active) {
        take(systemSleep_, systemSleepTexts);
    } else {
        giveBack(*systemSleep_, systemSleepTexts);
    }
}

void StagePowerAssertion::setOutputWindowAttached(bool attached) {
    if (attached) {
        take(display_, displayTexts);
    } else {
        release();
    }
}

void StagePowerAssertion::release() {
    giveBack(*display_, displayTexts);
}

// Clears the wish even when nothing is held, which is how an answer in flight learns that its
// assertion is unwanted. held is emptied before the release, so a second call neither releases nor
// logs again.
void StagePowerAssertion::giveBack(Request& request, const Texts& texts) {
    request.wanted = false;
    if (auto held = std::exchange(request.held, std::nullopt)) {
        provider_->release(*held);
        Log::diagnostics.info("{}", texts.released);
    }
}

void StagePowerAssertion::take(const std::shared_ptr<Request>& state, const Texts& texts) {
    auto& request = *state;
    request.wanted = true;
    // For true, false, true before the answer comes, inFlight is still set: no second request goes
    // out, and the one answer is kept because wanted is true again.
    if (request.held || request.inFlight) {
        return;
    }
    // Set before create: if an answer came within the call, setting it afterwards would leave it
    // true and block every later request.
    request.inFlight = true;
    // texts is captured by reference, which requires Texts objects with static storage, as both
    // are. The shared state keeps the request alive for a late answer.
    provider_->create(texts.kind, assertionName,
                      // The provider is held weakly: it keeps this answer until it is given.
                      [state, &texts, weakProvider = std::weak_ptr(provider_)](
                          std::optional<AssertionID> granted) {
                          // Cleared for a refusal too, so the next take can ask again; nothing
                          // retries by itself.
                          state->inFlight = false;
                          if (!granted) {
                              if (!state->refusalLogged) {
                                  state->refusalLogged = true;
                                  Log::diagnostics.error("{}", texts.refused);
                              }
                              return;
                          }
                          // A grant ends the run of refusals, so a later refusal is logged again.
                          state->refusalLogged = false;
                          if (!state->wanted) {
                              if (auto provider = weakProvider.lock()) {
                                  provider->release(*granted);
                              }
                              return;
                          }
                          state->held = granted;
                          Log::diagnostics.info("{}", texts.held);
                      });
}

}  // namespace lumetra
