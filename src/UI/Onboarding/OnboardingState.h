#pragma once

#include "Platform/Runtime/Signal.h"

#include <string>

namespace lumetra {

class UserDefaults;

// Whether the first-run onboarding shows; its completion lives in the defaults under a versioned
// key, so raising the version shows it once more to everyone. Main thread.
class OnboardingState : public ObservableObject {
public:
    static constexpr int version = 2;
    static std::string completionKey();

    explicit OnboardingState(UserDefaults& defaults);

    bool isPresented() const { return isPresented_; }
    // The presentation binding: "Show Onboarding…" sets it, a dismissal from outside clears it;
    // neither touches the completion flag.
    void setPresented(bool presented);
    // Skip, Done and Try Demo Mode: stores completion, then closes the sheet.
    void markComplete();

private:
    UserDefaults& defaults_;
    bool isPresented_;
};

}  // namespace lumetra
