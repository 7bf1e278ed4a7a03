#pragma once

#include "Pairing/PairedDevicesStore.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Text/ISO8601.h"
#include "Platform/Image/Geometry.h"
#include "Platform/Image/Image.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/Signal.h"
#include "Platform/Text/UUID.h"
#include "Room/CameraDepartureTracker.h"
#include "Room/CameraFreshness.h"
#include "Room/CameraHealthPolicy.h"
#include "Room/CameraRoleCoordinator.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumetra {

class EventLog;
class WebJoinSecret;

// The room camera receiver's bookkeeping share: camera roles, freshness, health, receive
// rates and departures, guest metadata and the web admission. The room connection, frame
// intake and program switching build on it. Main thread only; published values announce
// themselves through objectWillChange, and only when they really change.
class LiveKitReceiver : public ObservableObject,
                        public std::enable_shared_from_this<LiveKitReceiver> {
public:
    using IdentitySet = std::set<std::string>;

    struct GuestCameraMetadata {
        std::string name;
        // Absent: the metadata carried no tag list.
        std::optional<std::vector<std::string>> tags;

        bool operator==(const GuestCameraMetadata&) const = default;
    };

    static constexpr std::size_t guestNameLimit = 40;
    static constexpr std::size_t guestTagLimit = 24;
    static constexpr std::size_t guestTagCount = 8;
    static constexpr double receiveRateInterval = 1.0;
    static constexpr double departureTickInterval = 1.0;

    // The web-camera server's admission, called on its own queue: client secret, presented join
    // secret, and the completion, which runs on the main thread.
    using WebAdmission = std::function<void(std::optional<std::string> clientSecret,
                                            std::optional<std::string> joinSecret,
                                            std::function<void(WebClientAdmission)> completion)>;

    // Keys of the render caches: a cached picture is reused only when the new key is equal.
    struct CompositionSlotCacheKey {
        UUID slotID;
        std::string identity;
        std::uint64_t frameVersion = 0;
        std::optional<std::int64_t> maskRevision;

        bool operator==(const CompositionSlotCacheKey&) const = default;
    };
    struct CompositionRenderCacheKey {
        UUID compositionID;
        WallClockTime updatedAt{};
        Rect extent;
        std::vector<CompositionSlotCacheKey> slots;

        bool operator==(const CompositionRenderCacheKey&) const = default;
    };
    struct CompositionRenderCache {
        CompositionRenderCacheKey key;
        Image image;
    };
    struct ProgramImageCacheKey {
        std::vector<std::string> identities;
        std::vector<std::uint64_t> frameVersions;

        bool operator==(const ProgramImageCacheKey&) const = default;
    };

    // Schedules the 1.0 s receive-rate tick. eventLog: EventLog::shared() when null.
    static std::shared_ptr<LiveKitReceiver> make(std::shared_ptr<PairedDevicesStore> store,
                                                 std::shared_ptr<MainQueue> mainQueue,
                                                 MonotonicClock now, EventLog* eventLog = nullptr);
    ~LiveKitReceiver() override;
    LiveKitReceiver(const LiveKitReceiver&) = delete;
    LiveKitReceiver& operator=(const LiveKitReceiver&) = delete;

    // Untrusted participant metadata to a bounded name and tag list; none when unusable.
    static std::optional<GuestCameraMetadata> parsedGuestCameraMetadata(
        const std::optional<std::string>& raw);
    // Holds the owner weakly, the store and the join secret strongly; decides on the main
    // thread, answering joinSecretRequired once the owner is gone.
    static WebAdmission makeWebAdmission(std::shared_ptr<PairedDevicesStore> store,
                                         std::shared_ptr<WebJoinSecret> joinSecret,
                                         std::weak_ptr<LiveKitReceiver> owner,
                                         std::shared_ptr<MainQueue> mainQueue);

    // Health.
    void noteHealthJoined(const std::string& identity);
    void noteHealthFlaps(double now);
    void updateCameraHealth(const std::map<std::string, double>& receiveRates);
    void noteCameraHealthForgotten(const std::string& identity);
    // Not a playback identity, no local video source, a subscribed video track.
    bool isRemoteCamera(const std::string& identity) const;

    // Frame intake's count of one accepted frame.
    void countFrame(const std::string& identity);
    void tickReceiveFPS();

    // Departures.
    CameraDepartureTracker& departureTracker();
    void refreshDepartureChips();
    bool departureTimerRunning() const { return departureTimer.has_value(); }

    // Published sets, set by the room handling.
    void setConnectedIdentities(IdentitySet identities);
    void setPausedIdentities(IdentitySet identities);
    void setPlaybackIdentities(IdentitySet identities);

    const std::shared_ptr<PairedDevicesStore>& pairedDevices() const { return store; }
    const IdentitySet& connected() const { return connectedIdentities; }
    const IdentitySet& paused() const { return pausedIdentities; }
    const IdentitySet& playback() const { return playbackIdentities; }
    const IdentitySet& weakCameras() const { return weakCameraIdentities; }
    double framesPerSecond() const { return fps; }
    const std::vector<CameraDepartureTracker::Departure>& departureChips() const {
        return cameraDepartureChips;
    }

    MonotonicClock now;
    CameraRoleCoordinator cameraRoleCoordinator;
    CameraFreshness freshness;
    std::map<std::string, CameraHealthPolicy> healthPolicies;
    IdentitySet healthStalled;
    // Stand-ins for the receiver's local video sources and subscribed video tracks, until the
    // room client keeps its own maps.
    IdentitySet localVideoSourceIdentities;
    IdentitySet subscribedVideoTrackIdentities;
    std::int64_t framesSinceLastTick = 0;
    std::map<std::string, std::int64_t> framesSinceLastTickByIdentity;
    std::map<std::string, double> receiveFPSByIdentity;
    std::function<bool(const std::string&)> isRecordingCamera = [](const std::string&) {
        return false;
    };
    std::optional<CompositionRenderCache> compositionRenderCache;
    std::optional<std::pair<ProgramImageCacheKey, Image>> programImageCache;

private:
    LiveKitReceiver(std::shared_ptr<PairedDevicesStore> store, std::shared_ptr<MainQueue> mainQueue,
                    MonotonicClock now, EventLog* eventLog);

    std::shared_ptr<PairedDevicesStore> store;
    std::shared_ptr<MainQueue> mainQueue_;
    EventLog* eventLog_;
    IdentitySet connectedIdentities;
    IdentitySet pausedIdentities;
    IdentitySet playbackIdentities;
    IdentitySet weakCameraIdentities;
    double fps = 0;
    TimerHandle fpsCounterTimer;
    std::optional<CameraDepartureTracker> departureTracker_;
    std::vector<CameraDepartureTracker::Departure> cameraDepartureChips;
    std::optional<TimerHandle> departureTimer;
};

}  // namespace lumetra
