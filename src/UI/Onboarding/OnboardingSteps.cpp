/*
 * Holds the onboarding's step arithmetic, texts and choice of camera name as free functions that
 * keep no state. Steps count from 0, and the caller holds the current one and passes it in with
 * the total. footer() decides which buttons fit that step, while back() and next() give the step
 * to move to.
 */
#include "UI/Onboarding/OnboardingSteps.h"

#include <algorithm>

#ifndef LUMETRA_ANDROID_APP_ADDRESS
// Applies only when the build defines no address itself.
#define LUMETRA_ANDROID_APP_ADDRESS "lumetra.invalid/android"
#endif

namespace lumetra::OnboardingSteps {

namespace {
constexpr std::string_view demoIdentity = "demo-source";
}

// With 4 steps, step 0 shows Next alone, steps 1 and 2 show Back and Next, and step 3 shows Back
// and Done. A total of 0 or 1 shows Done alone at step 0.
Footer footer(int step, int total) {
    Footer shown;
    shown.back = step >= 1;
    shown.next = step < total - 1;
    shown.done = !shown.next;
    return shown;
}

int back(int step) {
    return std::max(step - 1, 0);
}

int next(int step, int total) {
    // The inner max keeps the result at 0 for a total of 0, where total - 1 would give -1.
    return std::min(step + 1, std::max(total - 1, 0));
}

std::string_view androidAppAddress() {
    return LUMETRA_ANDROID_APP_ADDRESS;
}

std::vector<Row> permissionRows() {
    return {
        {"camera.fill", "Camera",
         "Only when you add this computer's camera or a USB camera. Phones don't need it."},
        {"waveform", "Microphone",
         "Optional, off by default. Audio input analyzes tempo locally; it is recorded only if "
         "you also turn on Audio out. Never sent anywhere."},
        {"wifi", "Local Network",
         "Lets phones reach this computer. If phones can't connect, the firewall may block "
         "them: Help → Network & Pairing Troubleshooting lists the ports to allow."},
    };
}

std::vector<Row> checklistRows() {
    return {
        {"wifi", "Same Wi-Fi network",
         "The phone and this computer must be on the same network. Guest networks with client "
         "isolation will block pairing."},
        {"iphone.and.arrow.forward", "Android: LUMETRA Camera app",
         "Android 8.0+. On the phone, open " + std::string(androidAppAddress()) +
             ", allow Install unknown apps for the browser, and tap Install anyway if Play "
             "Protect asks."},
        {"safari", "Any phone: web camera",
         "iPhone and any other phone. No install: scan the Web code on the next step. The "
         "browser shows a security warning the first time, and again at a new venue; continue "
         "past it."},
    };
}

// The override wins even when nothing is connected. The set is sorted, so among several cameras
// the identity that sorts first is taken, not the one that connected first. Without a paired name
// the identity itself is returned.
std::optional<std::string> liveCameraName(
    const std::optional<std::string>& override, const std::set<std::string, std::less<>>& connected,
    const std::function<std::optional<std::string>(const std::string&)>& pairedName) {
    if (override) {
        return override;
    }
    for (const std::string& identity : connected) {
        if (identity == demoIdentity) {
            continue;
        }
        if (pairedName) {
            if (auto name = pairedName(identity)) {
                return name;
            }
        }
        return identity;
    }
    return std::nullopt;
}

int qrSide(bool live, PairingMode mode) {
    if (live) {
        return 140;
    }
    return mode == PairingMode::web ? 150 : 170;
}

std::string waitingText(PairingMode mode) {
    if (mode == PairingMode::native) {
        return "Open the LUMETRA Camera app on the phone and scan this code. This step flips "
               "green when the phone connects.";
    }
    return "Scan this code with the phone's camera and open the link; the browser asks for the "
           "camera. Using the Android app? Tap Native. This step flips green when the phone "
           "connects.";
}

std::string liveText(const std::string& name) {
    return name + " is live. Hit Done and try a look from the Filters bar.";
}

}  // namespace lumetra::OnboardingSteps
