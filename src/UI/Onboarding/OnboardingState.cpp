/*
 * Shows the onboarding until a completion flag is stored, and announces changes of that
 * visibility.
 */
#include "UI/Onboarding/OnboardingState.h"

#include "Platform/Files/UserDefaults.h"

namespace lumetra {

std::string OnboardingState::completionKey() {
    return "lumetra.onboarding.completed.v" + std::to_string(version);
}

OnboardingState::OnboardingState(UserDefaults& defaults)
    : defaults_(defaults), isPresented_(!defaults.boolean(completionKey()).value_or(false)) {}

void OnboardingState::setPresented(bool presented) {
    if (presented == isPresented_) {
        return;
    }
    isPresented_ = presented;
    publishChange();
}

void OnboardingState::markComplete() {
    // Stored before the change is announced, so an observer already finds completion recorded.
    defaults_.setBoolean(completionKey(), true);
    setPresented(false);
}

}  // namespace lumetra
