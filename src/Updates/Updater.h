#pragma once

#include "Platform/Net/HTTPSClient.h"
#include "Platform/Runtime/Signal.h"
#include "Updates/UpdateItem.h"
#include "Updates/UpdateUserDriver.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

class MainQueue;
class SerialQueue;
class UserDefaults;

// The application's own update framework. It fetches the signed feed over HTTPS, takes the
// newest item newer than the running version only when the build's Ed25519 key signed it,
// offers it through the user driver, and on Install downloads the archive into a private file,
// hashed as it comes and cut at the declared length, and hands the verified archive to the
// operator in the download folder as "Lumetra-<version>" plus its extension. Nothing
// downloaded is ever run and the running binary is never replaced.
//
// Scheduled checks run in the background every 24 h while "lumetra.updates.automaticChecks"
// holds (true when unset); a scheduled check asks the user-driver delegate before it shows
// anything and keeps a declined item for the next user-started check. Network and file work
// run on the updater's own queue; everything else, and every callback, on the main thread.
class Updater {
public:
    static constexpr const char* automaticChecksKey = "lumetra.updates.automaticChecks";
    static constexpr const char* skippedVersionKey = "lumetra.updates.skippedVersion";
    static constexpr double checkInterval = 24 * 60 * 60;

    // What a cycle found, in order (the activity of the last check).
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void didFinishLoadingFeed(std::size_t itemCount) = 0;
        virtual void didFindValidUpdate(const std::string& version) = 0;
        virtual void didNotFindUpdate(const UpdateError& error) = 0;
        virtual void didAbort(const UpdateError& error) = 0;
        virtual void userDidMakeChoice(UpdateChoice choice, const std::string& version) = 0;
        virtual void didFinishUpdateCycle(const std::optional<UpdateError>& error) = 0;
    };

    // The presentation questions.
    class UserDriverDelegate {
    public:
        virtual ~UserDriverDelegate() = default;
        // Whether a scheduled check may show this update now.
        virtual bool shouldShowScheduledUpdate(const std::string& version) = 0;
        // The updater is about to show an update; showsItself: in its own windows.
        virtual void willShowUpdate(bool showsItself, const std::string& version) = 0;
        virtual void willFinishUpdateSession() = 0;
    };

    struct Configuration {
        std::string feedURL;
        // The decoded key; anything but 32 bytes refuses every item.
        std::vector<std::uint8_t> publicKey;
        std::string currentVersion;
        std::filesystem::path downloadFolder;
        // Certificate authorities to trust instead of the system's (tests); empty: the system's.
        std::string authorityFile;
    };

    Updater(Configuration configuration, MainQueue& mainQueue, UserDefaults& defaults,
            Delegate& delegate, UserDriverDelegate& userDriverDelegate);
    ~Updater();

    // The windows; none shows nothing and installs nothing (a choice never comes).
    void setUserDriver(UpdateUserDriver* driver) { userDriver_ = driver; }

    // False while a check or a download runs.
    bool canCheckForUpdates() const { return canCheck_; }
    // Emitted with each new value of canCheckForUpdates.
    Signal<bool>& canCheckChanged() { return canCheckChanged_; }

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    std::optional<std::string> skippedVersion() const;

    // A user-started check: shows what it finds, a held-back update at once; never deferred.
    void checkForUpdates();
    // A scheduled check, shown only when the user-driver delegate agrees; arms the next one.
    void checkForUpdatesInBackground();

private:
    struct FeedOutcome;
    struct DownloadOutcome;

    void startCheck(bool userInitiated);
    void feedLoaded(const FeedOutcome& outcome, bool userInitiated);
    void present(const UpdateItem& item);
    void chose(const UpdateItem& item, UpdateChoice choice);
    void download(const UpdateItem& item);
    void downloaded(const UpdateItem& item, const DownloadOutcome& outcome);
    void endSession(const std::optional<UpdateError>& error);
    void setCanCheck(bool value);
    void armSchedule();
    HTTPSClient client() const;

    Configuration configuration_;
    MainQueue& mainQueue_;
    UserDefaults& defaults_;
    Delegate& delegate_;
    UserDriverDelegate& userDriverDelegate_;
    UpdateUserDriver* userDriver_ = nullptr;
    bool canCheck_ = true;
    Signal<bool> canCheckChanged_;
    // A scheduled find the delegate held back, shown by the next user-started check.
    std::optional<UpdateItem> heldBack_;
    std::uint64_t scheduleGeneration_ = 0;
    std::shared_ptr<Updater*> self_;
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    // Last: joined first, before anything its tasks read is gone.
    std::unique_ptr<SerialQueue> io_;
};

}  // namespace lumetra
