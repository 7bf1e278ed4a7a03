#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// The onboarding sheet's step and footer rules and the four steps' texts, without Qt.
namespace OnboardingSteps {

inline constexpr int totalSteps = 4;

// Which footer buttons show on a step; Next and Done share one place.
struct Footer {
    bool back = false;
    bool next = false;
    bool done = false;
    bool operator==(const Footer&) const = default;
};
Footer footer(int step, int total = totalSteps);
// Back and Next keep the step within 0 to total - 1.
int back(int step);
int next(int step, int total = totalSteps);

// One explanatory row of steps 2 and 3: a symbol, a title and a detail.
struct Row {
    std::string_view icon;
    std::string title;
    std::string detail;
};
std::vector<Row> permissionRows();
std::vector<Row> checklistRows();
// The companion Android app's download address, a setting of the build (host and path).
std::string_view androidAppAddress();

enum class PairingMode { native, web };

// The live camera's name on step 4: the override, else the first connected identity that is
// not the demo source, shown by its paired name when it has one.
std::optional<std::string> liveCameraName(
    const std::optional<std::string>& override, const std::set<std::string, std::less<>>& connected,
    const std::function<std::optional<std::string>(const std::string&)>& pairedName);
int qrSide(bool live, PairingMode mode);
std::string waitingText(PairingMode mode);
std::string liveText(const std::string& name);

}  // namespace OnboardingSteps

}  // namespace lumetra
