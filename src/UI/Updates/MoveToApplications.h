#pragma once

#include "Platform/Runtime/Cancellable.h"
#include "Updates/InstallLocation.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

class MainQueue;
class UserDefaults;

// A copy that runs from outside the packaged places is offered a place in the applications
// menu: its desktop entry and icon in the user's data folder. Nothing is moved or deleted.

// Decides once per launch when to offer: at once when the media server runs, else 5 s after the
// main window appeared; never while the onboarding shows or a show is live. Main thread.
class MoveToApplicationsSchedulerDriver {
public:
    static constexpr double fallbackSeconds = 5;

    MoveToApplicationsSchedulerDriver(MainQueue& queue, bool serverRunning,
                                      std::function<bool()> isShowLive,
                                      std::function<bool()> isOnboardingVisible,
                                      std::function<void()> offer);
    ~MoveToApplicationsSchedulerDriver();
    MoveToApplicationsSchedulerDriver(const MoveToApplicationsSchedulerDriver&) = delete;
    MoveToApplicationsSchedulerDriver& operator=(const MoveToApplicationsSchedulerDriver&) = delete;

    // Each value of the server-running stream (running or external).
    void serverRunningChanged(bool running);
    void step();
    void stop();
    bool finished() const { return finished_; }

private:
    MainQueue& queue_;
    double started_;
    bool serverRunning_;
    bool finished_ = false;
    TimerHandle fallback_;
    std::function<bool()> isShowLive_;
    std::function<bool()> isOnboardingVisible_;
    std::function<void()> offer_;
};

namespace MoveToApplicationsPrompt {

inline constexpr const char* suppressedKey = "moveToApplications.suppressed";

// What the offer looks at.
struct Conditions {
    bool productionConfiguration = false;
    bool suppressed = false;
    bool showLive = false;
    bool onboardingVisible = false;
    InstallLocation location = InstallLocation::other;
    bool entryStartsThisCopy = false;  // a lumetra.desktop already runs this executable
};
bool shouldOffer(const Conditions& conditions);

// "Downloads", "disk image", "other"; empty where no offer is made.
std::string_view placeName(InstallLocation location);
std::string messageText();
std::string informativeText(InstallLocation location);
inline constexpr std::string_view addButton = "Add to Applications";
inline constexpr std::string_view notNowButton = "Not Now";
inline constexpr std::string_view suppressionText = "Don't ask again";
inline constexpr std::string_view failureMessage = "LUMETRA could not be added";
inline constexpr std::string_view failureText =
    "Nothing was changed. Start LUMETRA from its folder, or install its package.";
inline constexpr std::string_view successText = "Added to Applications";

}  // namespace MoveToApplicationsPrompt

enum class MoveToApplicationsError { copyFailed, installFailed };
std::string_view caseName(MoveToApplicationsError error);

namespace MoveToApplicationsMover {

inline constexpr std::string_view entryName = "lumetra.desktop";

// The executable as one Exec argument: quoted by the Desktop Entry rules, then escaped as a
// string value, with "%" doubled. None for a path that no entry can carry (a control
// character).
std::optional<std::string> execArgument(const std::string& executable);
// The inverse, for the entry already in place: the program of its Exec line.
std::optional<std::string> execProgram(std::string_view entryText);
std::optional<std::string> desktopEntry(const std::filesystem::path& executable);

// The user's applications folder and where the icons go, under the XDG data home.
struct Places {
    std::filesystem::path applications;
    std::filesystem::path scalableIcon;
    std::filesystem::path pngIcon;
    static Places under(const std::filesystem::path& dataHome);
};
bool entryStartsExecutable(const Places& places, const std::filesystem::path& executable);

struct Icons {
    std::string svg;
    std::string png256;
};
// Writes the icons, then the entry, each atomically; on a failure removes what it wrote and
// gives the error. The entry's path on success.
std::expected<std::filesystem::path, MoveToApplicationsError> add(
    const std::filesystem::path& executable, const Icons& icons, const Places& places);

}  // namespace MoveToApplicationsMover

}  // namespace lumetra
