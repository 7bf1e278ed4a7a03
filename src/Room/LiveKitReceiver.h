#pragma once

#include "Pairing/PairedDevicesStore.h"
#include "Pairing/PairingExchange.h"
#include "Pairing/PairingRenewal.h"
#include "Platform/Image/Bitmap.h"
#include "Platform/Image/Geometry.h"
#include "Platform/Image/Image.h"
#include "Platform/Net/NetError.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/Signal.h"
#include "Platform/Text/ISO8601.h"
#include "Platform/Text/UUID.h"
#include "Room/CameraBatteryInfo.h"
#include "Room/CameraCaptureOption.h"
#include "Room/CameraDepartureTracker.h"
#include "Room/CameraFreshness.h"
#include "Room/CameraHealthPolicy.h"
#include "Room/CameraPanelSource.h"
#include "Room/CameraReceiver.h"
#include "Room/CameraRoleCoordinator.h"
#include "Room/CameraStreamHealth.h"
#include "Room/RejoinEviction.h"
#include "Room/ServerCredentials.h"
#include "Room/ServerSupervision.h"
#include "Room/SourceStatus.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumetra {

class EventLog;
class RoomParticipantRemoving;
class WebCameraServer;
class WebJoinSecret;

// The application's one camera receiver: the program picture's source, each camera's newest
// frame, the program camera set, the cameras of this computer registered as playback identities,
// pause and resume, and the bookkeeping of camera roles, freshness, health, receive rates,
// departures, guest metadata and the web admission. The room connection, its subscriptions and
// the stage state build on it. Main thread only; published values announce themselves through
// objectWillChange, and only when they really change.
class LiveKitReceiver final : public CameraReceiver,
                              public ObservableObject,
                              public std::enable_shared_from_this<LiveKitReceiver> {
public:
    using IdentitySet = CameraReceiver::IdentitySet;
    using CameraTransition = lumetra::CameraTransition;
    using BatteryInfo = CameraBatteryInfo;

    enum class Mode { running, paused };
    static std::string_view modeRawValue(Mode mode);
    static std::optional<Mode> modeFromRawValue(std::string_view raw);
    static std::string_view transitionRawValue(CameraTransition transition);
    static std::optional<CameraTransition> transitionFromRawValue(std::string_view raw);

    // The five room connection states, in this order.
    enum class ConnectionState { disconnected, connecting, reconnecting, connected, disconnecting };

    // Whether the receiver takes cameras in; shared with the web-camera server's queue, read
    // and written only under its lock.
    class ReceiverActivityFlag {
    public:
        bool isActive() const;
        void setActive(bool active);

    private:
        mutable std::mutex lock_;
        bool active_ = true;
    };

    static constexpr std::size_t retiredCapacity = 64;
    static constexpr std::size_t stageStateNameCount = 64;
    static constexpr std::size_t stageStateNameLimit = 40;
    static constexpr const char* receiverIdentity = "mac-receiver";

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

    // A pending return of a failed-over program camera.
    struct FailoverReturn {
        std::string identity;
        double deadline = 0;
        std::string fallback;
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

    const std::shared_ptr<PairedDevicesStore>& pairedDevices() const { return store; }
    // Cameras that deliver to the receiver: admitted room cameras (a paused phone stays) and
    // every registered camera of this computer; the activity guard and the show count them.
    const IdentitySet& connectedIdentities() const { return connectedIdentities_; }
    const IdentitySet& pausedIdentities() const { return pausedIdentities_; }
    const IdentitySet& weakCameras() const { return weakCameraIdentities; }
    double framesPerSecond() const { return fps; }

    // --- CameraReceiver ---
    std::optional<std::string> activeCameraIdentity() const override { return active_; }
    const IdentitySet& playbackIdentities() const override { return playbackIdentities_; }
    std::optional<Image> latestImage() const override;
    std::optional<Image> latestImage(int slot) const override;
    // Compositions render with the program camera's own issue; none until then.
    std::optional<Image> renderComposition(const CameraComposition& composition,
                                           const SlotSelections& slotSelections,
                                           Effect* faceZoom) override;
    bool isCompositionProgramActive() const override { return compositionActive_; }
    void setCompositionProgramActive(bool active) override { compositionActive_ = active; }
    const IdentitySet& compositionProgramIdentities() const override { return compositionIDs_; }
    void setCompositionProgramIdentities(IdentitySet identities) override;
    // The frame sinks come with the room's subscriptions: nothing to assign yet.
    void syncFrameSinkRoles() override {}
    double remoteZoomScale() const override { return remoteZoomScale_; }
    // Cut transitions only until the program camera's issue runs dissolves and flashes.
    bool hasCameraTransition() const override { return false; }
    bool hasProgramSignal() const override;
    void setProgramFrameTap(const void* owner, std::function<void()> tap) override;
    void removeProgramFrameTap(const void* owner) override;
    std::int64_t registerPlaybackIdentity(std::string_view identity, std::string_view displayName,
                                          bool promoteToActive) override;
    void unregisterPlaybackIdentity(std::string_view identity,
                                    std::optional<std::int64_t> generation) override;
    const std::vector<std::string>& retiredPlaybackIdentities() const override {
        return retiredPlaybackIdentities_;
    }
    // A frame of a camera that is not registered, or taken in while paused, is dropped.
    void receiveFrame(const Image& image, std::string_view identity) override;

    // The name a camera was registered under.
    std::optional<std::string> displayName(std::string_view identity) const;
    // Renames a registered camera; its registration stays. Nothing for one not registered.
    void setDisplayName(std::string_view identity, std::string_view name);

    // --- The program camera set ---
    const std::optional<std::string>& activeIdentity() const { return active_; }
    // The program set; the active identity is its primary.
    const std::vector<std::string>& activeCameraIdentities() const { return program_; }
    const std::optional<std::string>& activeCameraDisplayName() const { return activeName_; }
    // Emitted after the active identity or the program set changed.
    Signal<>& activeCameraChanges() { return activeCameraChanges_; }
    // Not blocked, not paused, and a playback identity (the room's tracks and local sources
    // join with their issues).
    bool canReceiveFrames(std::string_view identity) const;
    // The cameras that deliver frames, in registration (slot) order.
    std::vector<std::string> orderedCameraIDs() const;
    // Without playback, recordings played back as cameras are left out, so no picker, command
    // or director offers them.
    std::vector<std::string> orderedCameraIDs(bool includePlayback) const;
    // In registration order, the paused ones included.
    std::vector<std::string> orderedCameraIDsIncludingPaused() const;
    // The receivable identities, repeats dropped, become the program set with that primary (or
    // the first); "Receiving <name>" or "Mixing <n> cameras". Nothing receivable clears it.
    void setCameraProgram(std::vector<std::string> identities, std::optional<std::string> primary,
                          CameraTransition transition = CameraTransition::cut);
    void clearActiveCameraState();
    // The receivable identities as the mix, the first the primary.
    void setCameraMix(std::vector<std::string> identities,
                      CameraTransition transition = CameraTransition::cut);
    void toggleCameraInMix(std::string_view identity);
    // A paused camera is taken up again; any other is paused, and the next camera that
    // delivers frames takes the program over when it was the program camera.
    void togglePauseCamera(std::string_view identity);
    // The program camera's failover order and promotion; the program camera's issue builds
    // the roles and the stalls into them.
    std::vector<std::string> failoverCandidates() const;
    void promoteNextAvailable(std::optional<std::string> failedCamera);
    bool shouldPromoteArrivingCamera(std::string_view identity) const;
    // Camera steps over orderedCameraIDs, wrapping.
    void activateNextCamera();
    void activatePreviousCamera();
    // The phones' centre zoom, 1 to 3 in steps of 0.15.
    void zoomIn();
    void zoomOut();
    void deactivateCamera(std::string_view identity);
    // The per-camera stream health; filled by the room's statistics.
    void updateStreamHealth() {}

    // --- Start-up, the room dial, pause and resume ---
    // Starts the receiver once the main window shows: network identity, web-camera server,
    // pairing code, stale-frame watchdog, then the dial unless paused.
    void startServerAndPublishPairing();
    // Cuts a pending redial delay short (the media server became ready).
    void reconnectNow();
    // Paused, every newest frame and the program images are dropped and frames coming in are
    // ignored until resume; registrations, the primary and the paused cameras stay.
    void pause();
    // Also puts a playback primary that is still registered back on program, with a cut.
    void resume();
    Mode mode() const { return mode_; }
    const std::string& status() const { return status_; }
    bool isConnected() const { return isConnected_; }
    bool hasNetwork() const { return hasNetwork_; }
    const std::string& serverURL() const { return serverURL_; }
    const std::string& bonjourHost() const { return bonjourHost_; }
    const std::string& lanIP() const { return lanIP_; }
    const std::string& pendingSlotIdentity() const { return pendingSlotIdentity_; }
    void setNetworkIdentityForTesting(bool hasNetwork, std::string lanIP, std::string host) {
        hasNetwork_ = hasNetwork;
        lanIP_ = std::move(lanIP);
        bonjourHost_ = std::move(host);
    }
    std::uint64_t lifecycleGeneration() const { return lifecycleGeneration_; }
    bool dialBackoffPending() const { return dialBackoffPending_; }
    // A lost session is redialled when it was reconnecting or connected.
    static bool shouldRedial(ConnectionState previous);
    // Distinct identities in text order, the first 64, each to its name cut to 40 characters.
    static std::map<std::string, std::string> stageStateNames(
        const std::vector<std::string>& cameras,
        const std::function<std::string(const std::string&)>& displayName);
    // Network identity and network changes: filled by the web cameras' issue.
    void applyNetworkIdentity() {}
    void noteWebGuestPresence() {}
    void handleNetworkChange() {}

    // --- The web-camera server's preparation and the pairing code (LiveKitReceiverPairing) ---
    struct WebCameraTLSResolution {
        std::optional<TLSServerIdentity> identity;
        std::optional<std::string> errorDescription;
        bool allowsPlainHTTP = false;
        std::optional<std::string> spki;
    };
    using WebCameraDelay = std::function<void(double seconds, std::function<void()> action)>;
    // Runs the resolver once off the main thread and hands its result to the completion there.
    using WebCameraResolverRunner =
        std::function<void(std::function<WebCameraTLSResolution()> resolver,
                           std::function<void(WebCameraTLSResolution)> completion)>;
    // The identity of the "WebCamera" folder of the data folder, with its SPKI pin.
    static WebCameraTLSResolution resolveWebCameraTLSIdentity();
    // Starts the server when it exists (running only), else one preparation.
    void prepareWebCameraServerIfNeeded();
    // One retry at most pending: 5, 10, 20, 40, then 60 s.
    void scheduleWebCameraTLSRetry();
    // The server's listener report: a failure text, or none once it is ready.
    void webCameraListenerStateChanged(const WebCameraServer* server,
                                       std::optional<std::string> reason);
    // A new code (and link and QR image), the join secret rotated when asked, the refresh
    // re-armed.
    void refreshPairingQR(bool rotateWebSecret, bool revokingWebSecret);
    // 16 secure random bytes in base64url.
    static std::string makePairingCode();
    void schedulePairingRefresh();
    // The "/pair" decision: the current code once, in constant time, before its expiry.
    PairingExchange::Outcome pairingExchangeOutcome(const std::string& code);
    // "lumetra://pair?i=…&x=…&c=…&fp=…&spki=…"; none without an address or fingerprint.
    static std::optional<std::string> pairingLink(const std::string& lanIP, std::uint16_t port,
                                                  const std::string& code,
                                                  const std::string& fingerprint,
                                                  const std::optional<std::string>& spki);

    std::function<WebCameraTLSResolution()> webCameraTLSResolver = &resolveWebCameraTLSIdentity;
    WebCameraResolverRunner webCameraResolverRunner;
    double webCameraPreparationDeadline = 20;
    // The main queue's delays unless set.
    WebCameraDelay webCameraDeadlineScheduler;
    WebCameraDelay webCameraRetryScheduler;
    // Without a production update configuration the developer relay cap may apply.
    bool webCameraProductionBuild = true;
    // The server's page folder; WebCameraServer::defaultResourceRoot unless set.
    std::optional<std::filesystem::path> webCameraResourceRoot;
    ListenScope webCameraListenScope = ListenScope::allInterfaces;
    std::shared_ptr<WebCameraServer> webCameraServer;
    std::uint64_t webCameraPreparationGeneration = 0;
    bool webCameraPreparationRunning = false;
    bool webCameraPreparationNeedsRerun = false;
    bool webCameraResolverInFlight = false;
    std::uint64_t webCameraResolverToken = 0;
    bool webCameraAllowsPlainHTTPFlag = false;
    std::optional<std::string> webCameraTLSFailure;
    bool webCameraBindFailing = false;
    int webCameraTLSRetryAttempt = 0;
    bool webCameraTLSRetryScheduled = false;
    std::shared_ptr<WebJoinSecret> webJoinSecretBox;
    std::string webJoinSecret;
    std::string pairingCode;
    double pairingCodeExpiresAt = -1e300;
    std::vector<std::string> consumedPairingCodes;
    std::optional<TimerHandle> pairingRefreshTimer;
    std::uint16_t pairingQRPort = 0;
    std::optional<std::string> pairingURL;
    std::optional<Bitmap> pairingQR;
    // Inbound connections seen by the server (the reachability tracker reads them).
    std::function<void(std::chrono::system_clock::time_point)> onWebCameraInbound;
    // The stale-frame watchdog's check; the program camera's issue fills it.
    void runStaleFrameCheck(double /*at*/) {}

    // --- Small reads of the panels and the web-camera server ---
    // The hint shown in place of the preview, first match: paused, paired slots, QR shown.
    std::string previewPlaceholder(bool qrVisible) const;
    CameraRoleCoordinator::CameraRole cameraRole(const std::string& identity) const {
        return cameraRoleCoordinator.role(identity);
    }
    // The active camera's capture sizes; empty without one.
    std::vector<CameraCaptureOption> availableCaptureOptions() const;
    const std::optional<CameraCaptureOption>& selectedCapture() const { return selectedCapture_; }
    // A changed size goes to the active local source (with their issue) and the stage state.
    void setSelectedCapture(std::optional<CameraCaptureOption> option);
    // The local sources' capture format and hub sharing come with their issue: none here.
    std::optional<std::string> captureFormatText(const std::string&) const { return std::nullopt; }
    std::optional<std::string> sharedHubWarning(const std::string&) const { return std::nullopt; }
    // The web-camera server: running, its bound port (else the configured one), its start
    // failure, its listener state ("not started" without a server).
    bool webCameraIsRunning() const;
    std::uint16_t webCameraPort() const;
    std::optional<std::string> webCameraStartFailureReason() const;
    std::string webCameraListenerState() const;

    // Frames taken in since the receiver was made (not published).
    std::uint64_t framesReceived() const { return framesReceived_; }
    // Counts the camera's frames taken in; 0 for a camera that is not registered.
    std::uint64_t frameVersion(std::string_view identity) const;
    struct LatestFrame {
        std::string identity;
        Image image;
        std::uint64_t version = 0;
    };
    // Every camera with a newest frame, in registration order.
    std::vector<LatestFrame> latestFrames() const;
    // The size of the camera's newest frame.
    std::optional<Size> latestFrameSize(std::string_view identity) const;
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
    // The program is held (a composition or an operator hold); the application installs it.
    std::function<bool()> isProgramHeld = [] { return false; };
    // Per-camera state the room and its phones fill.
    std::map<std::string, SourceStatus> sourceStatusByIdentity;
    std::map<std::string, CameraBatteryInfo> batteryByIdentity;
    std::map<std::string, CameraStreamHealth> streamHealthByIdentity;
    std::map<std::string, std::vector<CameraCaptureOption>> captureOptionsByIdentity;
    std::uint16_t webCameraListenPort = 8443;
    std::optional<FailoverReturn> failoverReturn;
    ReconnectBackoff reconnectBackoff;
    ReceiverActivityFlag webCameraActivity;
    // The camera panels' thumbnail store and the USB camera controls plug in here with their
    // issues.
    // Room tokens. The receiver's own token and a phone's at pairing: 7 days, data always
    // granted, the room claim the current roomName.
    std::string mintToken(const std::string& identity, bool canPublish, bool canSubscribe) const;
    // A paired phone's current token to a fresh one, or none (verification with a 10 s leeway,
    // this room, a "camera-" identity natively issued and not blocked). Reads the clock only.
    std::optional<PairingRenewal::Renewed> renewPairingToken(const std::string& bearer) const;
    // Renews and, for a re-joining phone with a recorded session, first evicts that session
    // from the room (at most about 2 s); the answer is the renewal whatever the eviction did.
    void renewPairingTokenEvictingStale(
        const std::string& bearer, bool rejoin,
        std::function<void(std::optional<PairingRenewal::Renewed>)> completion);

    std::string roomName = "lumetra-room";
    std::optional<std::string> webCameraCertificateFingerprint;
    std::optional<std::string> webCameraSPKI;
    std::shared_ptr<RoomParticipantRemoving> roomAdmin;
    std::map<std::string, std::string> participantSIDsByIdentity;
    std::function<ServerCredentials()> credentials = [] { return ServerConfig::credentials(); };
    WallClock wallClock = systemWallClock();
    // The eviction's poll pacing and its watchdog; the main queue's timers unless set.
    RejoinEviction::Sleep evictionSleep;
    RejoinEviction::Now evictionNow;

    std::optional<CompositionRenderCache> compositionRenderCache;
    std::optional<std::pair<ProgramImageCacheKey, Image>> programImageCache;

private:
    LiveKitReceiver(std::shared_ptr<PairedDevicesStore> store, std::shared_ptr<MainQueue> mainQueue,
                    MonotonicClock now, EventLog* eventLog);

    // A camera of this computer or a playback, in registration order: the slots count over them.
    struct LocalCamera {
        std::string identity;
        std::string displayName;
        std::int64_t registration = 0;
        std::optional<Image> latest;
        std::uint64_t frameVersion = 0;
    };
    LocalCamera* findCamera(std::string_view identity);
    const LocalCamera* findCamera(std::string_view identity) const;
    // The room dial, after the delay; the room client's issue builds it.
    void beginConnect(double initialDelay);
    void publishProgram(std::vector<std::string> identities, std::optional<std::string> primary);
    void setStatus(std::string status);
    void stepCamera(int direction);
    void setRemoteZoomScale(double scale);
    std::shared_ptr<WebCameraServer> makeWebCameraServer(std::optional<TLSServerIdentity> identity);

    std::shared_ptr<PairedDevicesStore> store;
    std::shared_ptr<MainQueue> mainQueue_;
    EventLog* eventLog_;
    IdentitySet connectedIdentities_;
    IdentitySet pausedIdentities_;
    IdentitySet playbackIdentities_;
    std::vector<std::string> retiredPlaybackIdentities_;
    std::vector<LocalCamera> cameras_;
    std::int64_t nextPlaybackGeneration_ = 0;
    std::optional<std::string> active_;
    std::optional<std::string> activeName_;
    std::vector<std::string> program_;
    Signal<> activeCameraChanges_;
    std::uint64_t framesReceived_ = 0;
    bool compositionActive_ = false;
    IdentitySet compositionIDs_;
    std::map<const void*, std::function<void()>> programFrameTaps_;
    std::vector<const void*> tapOwners_;
    double remoteZoomScale_ = 1.0;
    std::optional<CameraCaptureOption> selectedCapture_;
    Mode mode_ = Mode::running;
    std::string status_ = "Idle";
    bool isConnected_ = false;
    bool hasNetwork_ = true;
    std::string serverURL_ = "\u2014";
    std::string bonjourHost_ = "\u2014";
    std::string lanIP_ = "\u2014";
    std::string pendingSlotIdentity_ = "camera-1";
    std::uint64_t lifecycleGeneration_ = 0;
    bool dialBackoffPending_ = false;
    bool networkWatchStarted_ = false;
    IdentitySet weakCameraIdentities;
    double fps = 0;
    TimerHandle fpsCounterTimer;
    std::optional<CameraDepartureTracker> departureTracker_;
    std::vector<CameraDepartureTracker::Departure> cameraDepartureChips;
    std::optional<TimerHandle> departureTimer;
};

}  // namespace lumetra
