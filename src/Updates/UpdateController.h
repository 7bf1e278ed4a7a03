#pragma once

#include "Platform/Runtime/Signal.h"
#include "Updates/UpdateActivityRecorder.h"
#include "Updates/UpdateBundle.h"
#include "Updates/UpdateUserDriverDelegate.h"
#include "Updates/Updater.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumetra {

class MainQueue;
class UserDefaults;

// The application's one owner of self-updating. It makes the updater only when the build
// carries a production update configuration, publishes whether updates are configured and
// whether a check can start, and holds back an update found on the updater's own schedule
// while a show is live or the onboarding is on screen (the version waits in
// pendingUpdateVersion for a user-started check). Main thread.
class UpdateController final : public ObservableObject {
public:
    struct Environment {
        MainQueue* mainQueue = nullptr;
        UserDefaults* defaults = nullptr;
        std::filesystem::path downloadFolder;
        // Certificate authorities to trust instead of the system's (tests).
        std::string authorityFile;
    };

    UpdateController(const UpdateBundle& bundle, Environment environment);
    ~UpdateController() override;

    // An https feed address and a signing key that is not empty and no "__" placeholder.
    static bool hasProductionConfiguration(const UpdateBundle& bundle);
    // Whether a scheduled update may be shown now; else it is held back as pending.
    bool shouldPresentScheduledUpdate(const std::string& version);

    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    bool isConfigured() const { return isConfigured_; }
    const std::optional<std::string>& pendingUpdateVersion() const { return pendingUpdateVersion_; }
    void setPendingUpdateVersion(std::optional<std::string> version);
    // The host of the feed address when configured.
    const std::optional<std::string>& feedHost() const { return feedHost_; }
    // The updater; none when not configured.
    Updater* controller() const { return controller_.get(); }

    // Probes the application sets when the main window first appears.
    std::function<bool()> isShowLive = [] { return false; };
    std::function<bool()> isOnboardingVisible = [] { return false; };
    // Set once the application made this launch's background check.
    bool checkedOnLaunch = false;

    UpdateActivityRecorder activityRecorder;
    UpdateUserDriverDelegate userDriver;

private:
    void setCanCheckForUpdates(bool value);

    bool canCheckForUpdates_ = false;
    bool isConfigured_ = false;
    std::optional<std::string> pendingUpdateVersion_;
    std::optional<std::string> feedHost_;
    std::unique_ptr<Updater> controller_;
    Subscription canCheckSubscription_;
    std::shared_ptr<UpdateController*> self_ = std::make_shared<UpdateController*>(this);
};

}  // namespace lumetra
