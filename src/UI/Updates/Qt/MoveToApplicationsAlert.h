#pragma once

#include "UI/Updates/MoveToApplications.h"

#include <functional>

class QWidget;

namespace lumetra {

class MainQueue;
class UserDefaults;

// The applications-menu offer as an alert over the main window, and what its answer does.
// Main thread.
namespace MoveToApplicationsAlert {

struct Inputs {
    QWidget* window = nullptr;
    UserDefaults* defaults = nullptr;
    bool productionConfiguration = false;
    std::function<bool()> isShowLive;
    std::function<bool()> isOnboardingVisible;
    std::filesystem::path executable;
    std::filesystem::path dataHome;
    MoveToApplicationsMover::Icons icons;
    MainQueue* queue = nullptr;  // the HUD's; the shared main queue when none
    // The alert's answer without showing it (tests): add, and whether "Don't ask again" was on.
    std::function<std::pair<bool, bool>()> answer;
};

// Checks the conditions, asks, and adds the entry on consent; true when the alert was shown.
bool offerIfNeeded(const Inputs& inputs);
// Adds the entry and icons, then shows "Added to Applications" or the failure alert.
void performAdd(const Inputs& inputs);
// The running copy's icons from its resource bundle.
MoveToApplicationsMover::Icons bundledIcons();

}  // namespace MoveToApplicationsAlert

}  // namespace lumetra
