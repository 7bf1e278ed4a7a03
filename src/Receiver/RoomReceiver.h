#pragma once

#include "CameraBookkeeping/CameraBatteryInfo.h"
#include "CameraBookkeeping/CameraCaptureOption.h"
#include "CameraBookkeeping/CameraDepartureTracker.h"
#include "CameraBookkeeping/CameraFreshness.h"
#include "CameraBookkeeping/CameraHealthPolicy.h"
#include "CameraBookkeeping/CameraReceiver.h"
#include "CameraBookkeeping/CameraRoleCoordinator.h"
#include "CameraBookkeeping/CameraStreamHealth.h"
#include "CameraBookkeeping/CaptureLatencyMeter.h"
#include "CameraBookkeeping/SourceStatus.h"
#include "CameraBookkeeping/TrackStatistics.h"
#include "Compositions/CameraComposition.h"
#include "Concurrency/LatestFrameMailbox.h"
#include "MediaServer/ServerCredentials.h"
#include "MediaServer/ServerSupervision.h"
#include "Pairing/PairedDevicesStore.h"
#include "Pairing/PairingExchange.h"
#include "Pairing/PairingReachability.h"
#include "Platform/Camera/CaptureDeviceEvents.h"
#include "Platform/Image/Geometry.h"
#include "Platform/Image/Image.h"
#include "Platform/Net/NetError.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/Signal.h"
#include "Platform/Text/ISO8601.h"
#include "Platform/Text/UUID.h"
#include "Receiver/CameraCompositor.h"
#include "Receiver/CameraHealthMonitor.h"
#include "Receiver/CameraPanelSource.h"
#include "Receiver/LatestCameraFrames.h"
#include "Receiver/LocalCameraDevices.h"
#include "Receiver/NetworkIdentity.h"
#include "Receiver/PairingQR.h"
#include "Receiver/PairingReachabilityWatch.h"
#include "Receiver/PlaybackRegistry.h"
#include "Receiver/ProgramFailover.h"
#include "Receiver/ProgramPicture.h"
#include "Receiver/RoomClient.h"
#include "Receiver/RoomFrameSink.h"
#include "Receiver/RoomTokens.h"
#include "Receiver/StageState.h"
#include "Receiver/WebCameraTLSIdentity.h"
#include "Receiver/WebGuestRescan.h"
#include "RoomFront/SignalingFront.h"
#include "USBCameras/USBCameraSource.h"
#include "USBCameras/USBIdentityMerge.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumetra {

class ControlHub;
class DevPairingDump;
class EventLog;
class RoomControlBridge;
class FaceZoomEffect;
class PixelBuffer;
class SerialQueue;
class Texture;
class USBCameraControlsStore;
class PersonSegmenter;
class SilhouetteEffect;
struct StyleContext;
class RoomParticipantRemoving;
class WebCameraServer;
class WebJoinSecret;

// The application's one camera receiver: the program picture's source, each camera's newest
// frame, the program camera set, the cameras of this computer registered as playback identities,
// pause and resume, and the bookkeeping of camera roles, freshness, health, receive rates,
// departures, guest metadata and the web admission. The room connection, its subscriptions and
// the stage state build on it. Main thread only; published values announce themselves through
// objectWillChange, and only when they really change.
class RoomReceiver final : public CameraReceiver,
                           public ObservableObject,
                           public std::enable_shared_from_this<RoomReceiver> {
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
    using ConnectionState = RoomConnectionState;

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

    static constexpr std::size_t retiredCapacity = PlaybackRegistry::retiredCapacity;
    static constexpr std::size_t stageStateNameCount = StageState::nameCount;
    static constexpr std::size_t stageStateNameLimit = StageState::nameLimit;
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

    // A composition's slot candidates are worked out in this.
    using CompositionRenderScratch = CameraCompositor::RenderScratch;

    // A pending return of a failed-over program camera, or of a mix a room drop took off
    // program (mix: its members in order, identity its primary).
    using FailoverReturn = ProgramFailover::Return;

    // Schedules the 1.0 s receive-rate tick. eventLog: EventLog::shared() when null.
    static std::shared_ptr<RoomReceiver> make(std::shared_ptr<PairedDevicesStore> store,
                                              std::shared_ptr<MainQueue> mainQueue,
                                              MonotonicClock now, EventLog* eventLog = nullptr);
    ~RoomReceiver() override;
    RoomReceiver(const RoomReceiver&) = delete;
    RoomReceiver& operator=(const RoomReceiver&) = delete;

    // Untrusted participant metadata to a bounded name and tag list; none when unusable.
    static std::optional<GuestCameraMetadata> parsedGuestCameraMetadata(
        const std::optional<std::string>& raw);
    // Holds the owner weakly, the store and the join secret strongly; decides on the main
    // thread, answering joinSecretRequired once the owner is gone.
    static WebAdmission makeWebAdmission(std::shared_ptr<PairedDevicesStore> store,
                                         std::shared_ptr<WebJoinSecret> joinSecret,
                                         std::weak_ptr<RoomReceiver> owner,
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
    const IdentitySet& weakCameras() const { return health_.weakCameras(); }
    double framesPerSecond() const { return health_.framesPerSecond(); }
    // Receive rates and camera health (CameraHealthMonitor).
    CameraHealthMonitor& health() { return health_; }
    const CameraHealthMonitor& health() const { return health_; }

    // --- CameraReceiver ---
    std::optional<std::string> activeCameraIdentity() const override { return active_; }
    const IdentitySet& playbackIdentities() const override { return playback_.identities(); }
    std::optional<Image> latestImage() const override;
    std::optional<Image> latestImage(int slot) const override;
    // The composition's slots over a clear canvas in drawing order, cached until a shown
    // camera's frame, a mask revision or the composition changes (never with a face zoom).
    std::optional<Image> renderComposition(const CameraComposition& composition,
                                           const SlotSelections& slotSelections,
                                           Effect* faceZoom) override;
    bool isCompositionProgramActive() const override { return compositor_.isActive(); }
    void setCompositionProgramActive(bool active) override { compositor_.setActive(active); }
    const IdentitySet& compositionProgramIdentities() const override {
        return compositor_.shownIdentities();
    }
    void setCompositionProgramIdentities(IdentitySet identities) override;
    // Marks the program role's cameras shown for the departure chips and gives each frame sink
    // its role.
    void syncFrameSinkRoles() override;
    double remoteZoomScale() const override { return remoteZoomScale_; }
    bool hasCameraTransition() const override { return picture_.hasTransition(); }
    bool hasProgramSignal() const override;
    void setProgramFrameTap(const void* owner, std::function<void()> tap) override;
    void removeProgramFrameTap(const void* owner) override;
    std::int64_t registerPlaybackIdentity(std::string_view identity, std::string_view displayName,
                                          bool promoteToActive) override;
    void unregisterPlaybackIdentity(std::string_view identity,
                                    std::optional<std::int64_t> generation) override;
    const std::vector<std::string>& retiredPlaybackIdentities() const override {
        return playback_.retired();
    }
    // A frame of a camera that is not registered, or taken in while paused, is dropped.
    void receiveFrame(const Image& image, std::string_view identity) override;

    // The name a camera was registered under.
    std::optional<std::string> displayName(std::string_view identity) const;
    // Renames a registered camera; its registration stays. Nothing for one not registered.
    void setDisplayName(std::string_view identity, std::string_view name);

    // --- The program camera: switching, transitions, failover, the mix ---
    static constexpr double dissolveDuration = ProgramPicture::dissolveDuration;
    static constexpr double flashDuration = ProgramPicture::flashDuration;
    static constexpr double transitionTickInterval = ProgramPicture::transitionTickInterval;
    static constexpr double staleFrameCheckInterval = 0.5;
    static constexpr double failoverSilence = 3.0;
    static constexpr double failoverReturnWindow = ProgramFailover::returnWindow;

    const std::optional<std::string>& activeIdentity() const { return active_; }
    // The program set; the active identity is its primary.
    const std::vector<std::string>& activeCameraIdentities() const { return program_; }
    const std::optional<std::string>& activeCameraDisplayName() const { return activeName_; }
    // Emitted after the active identity or the program set changed.
    Signal<>& activeCameraChanges() { return activeCameraChanges_; }
    // Not blocked, not paused, and a playback identity, a subscribed track or an online source.
    bool canReceiveFrames(std::string_view identity) const;
    // The receivable identities, first occurrence kept, become the program set with that
    // primary (else the first); "Receiving <name>" or "Mixing <n> cameras". A dissolve or flash
    // from a shown picture runs the transition ticker; nothing receivable clears the program.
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
    // Renames and retags a paired camera.
    void updateCameraMetadata(const std::string& identity, const std::string& displayName,
                              const std::vector<std::string>& tags);
    // Forgets a camera: its state, its slot, and for a phone or browser a block, its removal
    // from the room and a renewed pairing code and join secret; "Forgot <name>".
    void deleteCamera(const std::string& identity);
    // Rebuilds the program image (the program set's picture, blended while a transition runs)
    // and tells the program frame taps. at: the arrival time of the frame that caused it.
    void refreshProgramImage(std::optional<double> at = std::nullopt);
    // The program set's picture before any transition (the compositor's mix).
    std::optional<Image> composedProgramImage(std::optional<double> at = std::nullopt);
    bool transitionTickerRunning() const { return picture_.tickerRunning(); }
    // Camera steps over orderedCameraIDs with playback, wrapping.
    void activateNextCamera();
    void activatePreviousCamera();
    // The phones' centre zoom, 1 to 3 in steps of 0.15.
    void zoomIn();
    void zoomOut();
    // A phone takes its camera off program: the next in promotion order takes over.
    void deactivateCamera(std::string_view identity);
    // The picture size at which to record one camera alone; none when it is not known.
    std::optional<Size> recordingCanvasHint(std::string_view identity) const;
    // One statistics report of a subscribed camera's track, with its frame sink's counters.
    void updateStreamHealth(const std::string& identity, const TrackStatistics& statistics);

    // --- The mix and compositions (CameraCompositor) ---
    CameraCompositor& compositor() { return compositor_; }
    const CameraCompositor& compositor() const { return compositor_; }
    // Into scratch.candidates.
    void slotCandidates(const CompositionSlot& slot, CompositionRenderScratch& scratch) const {
        compositor_.slotCandidates(slot, scratch);
    }
    SilhouetteEffect& compositionMaskEffect(const std::string& identity) {
        return compositor_.maskEffect(identity);
    }
    // Drops the effects of cameras not shown; the memory-pressure handler calls it.
    void releaseIdleCompositionEffects() { compositor_.releaseIdleEffects(program_); }

    // The watchdog: every 0.5 s for the receiver's life.
    void startStaleFrameWatchdog();
    bool staleFrameWatchdogRunning() const { return staleFrameTimer_.has_value(); }
    // One watchdog pass: silence reported after 2 s, failover after 3 s of all program cameras.
    void runStaleFrameCheck(double at);
    void armFailoverReturn(const std::optional<std::string>& failed,
                           const std::optional<std::string>& fallback);
    bool failoverReturnApplies(const std::string& identity, std::optional<double> at);
    // After a room drop took a mix off program: the mix comes back as its members return.
    void armMixReturn(const std::vector<std::string>& mix,
                      const std::optional<std::string>& primary);
    // A camera the return or the promotion rules put on program: the pending mix's members
    // that are back, else that camera alone.
    void takeProgramForReturn(const std::string& identity);
    // Non-recordings in promotion order, then the played recordings.
    std::vector<std::string> failoverCandidates() const;
    // Falls back to the first candidate other than the failed camera, arming the return when
    // that camera was the only program camera.
    void promoteNextAvailable(std::optional<std::string> failedCamera);
    bool shouldPromoteArrivingCamera(std::string_view identity);
    // The system's camera list: receivable slot identities in slot order, then the other
    // receivable identities sorted as plain strings.
    std::vector<std::string> orderedCameraIDs() const { return orderedCameraIDs(true); }
    // Without playback, recordings played back as cameras are left out, so no picker, command
    // or director offers them.
    std::vector<std::string> orderedCameraIDs(bool includePlayback) const;
    // The same into ordered, reusing its strings: no allocation while the list stays alike.
    void orderedCameraIDs(bool includePlayback, std::vector<std::string>& ordered) const;
    // The same with paused cameras, recordings never.
    std::vector<std::string> orderedCameraIDsIncludingPaused() const;
    // For the director: only a subscribed remote camera can be stale.
    bool isCameraFresh(const std::string& identity, double at) const;
    // A mix's members that deliver, all of them when none does.
    std::vector<std::string> liveMixIdentities(const std::vector<std::string>& program,
                                               std::optional<double> at) const;
    void refreshMixIfMembershipChanged();
    const IdentitySet& stallReported() const { return failover_.stallReported(); }
    bool programBlackedByStall() const { return failover_.programBlacked(); }
    const std::optional<FailoverReturn>& failoverReturn() const {
        return failover_.pendingReturn();
    }
    // Treated like subscribed remote cameras by the freshness rules (tests).
    IdentitySet remoteCameraIdentitiesForTesting;
    std::optional<std::map<std::string, Size, std::less<>>> publishedDimensionsForTesting;
    std::map<std::string, CameraStreamHealthAccumulator> streamHealthAccumulatorsByIdentity;

    // --- This computer's cameras (RoomReceiverLocalCameras) ---
    enum class CameraAuthorization { notDetermined, restricted, denied, authorized };
    // What finds, captures and shows the cameras of this computer.
    struct LocalCameraCollaborators {
        USBCameraSource::Collaborators source;
        std::unique_ptr<CaptureDeviceEventSource> events;  // none: no hot plug
        // A frame as an image; the default uploads it into the camera's texture.
        std::function<std::optional<Image>(const std::string& identity, const PixelBuffer& frame)>
            makeImage;
    };
    static LocalCameraCollaborators systemLocalCameraCollaborators();
    // Once, right after make: takes the collaborators and watches for hot plug. Without it the
    // receiver finds no camera of this computer.
    void attachLocalCameras(LocalCameraCollaborators collaborators);
    // Access from a device listing: granted when a capture node opened, denied when nodes
    // refused with EACCES or EPERM and none opened; granted with no node at all.
    static CameraAuthorization authorizationFromListing(const std::vector<CaptureDevice>& listed);
    // The USB pass without a prompt (each room connect, "camera.scan"); nothing without
    // attachLocalCameras. The listing runs off the main thread, so the answer is the access the
    // last pass saw (granted before any pass).
    bool discoverUSBCamerasIfAuthorized();
    void scanUSBCameras();
    void scanMacHostCameras();
    void registerLocalCamera(const CaptureDevice& device, CameraSourceKind sourceKind);
    void removeMissingLocalSources(CameraSourceKind sourceKind,
                                   const std::set<std::string>& discoveredHardwareIDs);
    void tearDownLocalSource(const std::string& identity,
                             const std::shared_ptr<USBCameraSource>& source,
                             const std::string& reason);
    void handleLocalSourceStatus(const SourceStatus& status, const std::string& identity);
    void noteUSBOnline(const std::string& identity);
    void handleCaptureDeviceConnected(const CaptureDevice& device, CameraAuthorization access);
    // The node went away; its device can no longer be read, so its source is found by node.
    void handleCaptureDeviceDisconnected(const std::string& devicePath);
    void refreshUSBHubSharing();
    void stopLocalVideoSources(bool markPaused);
    void restartLocalVideoSources();
    // Waits for the listing queue (tests).
    void drainLocalCameraDiscovery();

    std::map<std::string, std::shared_ptr<USBCameraSource>, std::less<>> localVideoSources;
    // Decides access from a pass's listing, on the main thread; authorizationFromListing unless
    // set.
    std::function<CameraAuthorization(const std::vector<CaptureDevice>& listed)>
        cameraAuthorizationProvider;
    // Answers the undecided case; Linux never reports it, so only tests set it.
    std::function<void(std::function<void(bool granted)>)> cameraAccessRequester;
    // Runs in place of the USB discovery pass at launch and in the USB scan.
    std::function<void()> usbDiscoveryOverride;
    USBIdentityMergeTracker usbMerge;
    std::shared_ptr<USBCameraControlsStore> usbCameraControls;

    // --- Start-up, the room dial, pause and resume ---
    // Starts the receiver once the main window shows: network identity, web-camera server,
    // pairing code, stale-frame watchdog, then the dial unless paused.
    void startServerAndPublishPairing();
    // Cuts a pending redial delay short (the media server became ready); a connect under way
    // that the server then refuses redials at once instead, once.
    void reconnectNow();
    // Paused, every newest frame and the program images are dropped and frames coming in are
    // ignored until resume; registrations, the primary and the paused cameras stay.
    void pause();
    // Also puts a playback primary that is still registered back on program, with a cut.
    void resume();
    Mode mode() const { return mode_; }
    const std::string& status() const { return status_; }
    // The one-line status the operator reads; the camera panels write theirs here too.
    void setStatus(std::string status);
    bool isConnected() const { return isConnected_; }
    bool hasNetwork() const { return network_.hasNetwork(); }
    const std::string& serverURL() const { return network_.serverURL(); }
    const std::string& bonjourHost() const { return network_.bonjourHost(); }
    const std::string& lanIP() const { return network_.lanIP(); }
    const std::string& pendingSlotIdentity() const { return pendingSlotIdentity_; }
    std::uint64_t lifecycleGeneration() const { return lifecycleGeneration_; }
    bool dialBackoffPending() const { return dialBackoffPending_; }
    // A lost session is redialled when it was reconnecting or connected.
    static bool shouldRedial(ConnectionState previous);

    // --- Network identity, network changes and pairing reachability (RoomReceiverNetwork) ---
    using ReachabilityScheduler = PairingReachabilityWatch::Scheduler;

    // The LAN address, host name, candidates, change watch and server restarts.
    NetworkIdentity& network() { return network_; }
    const NetworkIdentity& network() const { return network_; }
    // A network event, or the operator pinned or unpinned an interface: the identity again, and
    // for a new identity a new pairing code; for a new address the browser guests' rescan and
    // a web-camera server prepared for it.
    void handleNetworkChange();
    // A pairing QR code came on screen or left it (PairingReachabilityWatch).
    void noteQRVisible(bool visible) { reachability_.noteQRVisible(visible); }
    // The web-camera server saw an inbound connection at that time.
    void noteInboundContact(std::chrono::system_clock::time_point at) {
        reachability_.noteInbound(at);
    }
    // A browser guest joined (or left): it no longer needs to scan the code again.
    void noteWebGuestPresence(const std::string& identity, bool connected);
    // The operator dismissed the rescan request.
    void clearWebGuestRescan() { webGuests_.clear(); }
    // The browser guests in the room and those that must rescan.
    const WebGuestRescan& webGuests() const { return webGuests_; }
    // The operator saw the network change on a QR card ("Rescan"): every card drops the hint.
    void dismissNetworkChangedHint() { network_.dismissChangedHint(); }
    // The developer dump of the links, without the join secret or the pairing code.
    void writeDevPairingDump();
    // Production collaborators: NetworkInfo, the main queue and the system clock.
    void useSystemNetwork();

    // Published by the reachability watch, which reads reachabilityClock and runs its check on
    // reachabilityScheduler.
    PairingReachability pairingReachability;
    WallClock reachabilityClock;
    ReachabilityScheduler reachabilityScheduler;
    // Only with LUMETRA_DEV_PAIRING_DUMP=1.
    std::shared_ptr<DevPairingDump> devPairingDump;

    // --- The web-camera server's preparation and the pairing code (RoomReceiverPairing) ---
    // The server's TLS identity, its preparation, retries, failure and pins.
    WebCameraTLSIdentity& webCameraTLS() { return webCameraTLS_; }
    const WebCameraTLSIdentity& webCameraTLS() const { return webCameraTLS_; }
    // Starts the server when it exists (running only), else one preparation.
    void prepareWebCameraServerIfNeeded();
    // The server's listener report: a failure text, or none once it is ready.
    void webCameraListenerStateChanged(const WebCameraServer* server,
                                       std::optional<std::string> reason);
    // A new code (and link and QR image), the join secret rotated when asked, the refresh
    // re-armed; the pending slot read again.
    void refreshPairingQR(bool rotateWebSecret, bool revokingWebSecret);
    // The pairing code, its link and QR image, the join secret.
    PairingQR& pairingQR() { return pairingQR_; }
    const PairingQR& pairingQR() const { return pairingQR_; }
    // The "/pair" decision: the current code once, in constant time, before its expiry.
    PairingExchange::Outcome pairingExchangeOutcome(const std::string& code);

    // Without a production update configuration the developer relay cap may apply.
    bool webCameraProductionBuild = true;
    // The server's page folder; WebCameraServer::defaultResourceRoot unless set.
    std::optional<std::filesystem::path> webCameraResourceRoot;
    ListenScope webCameraListenScope = ListenScope::allInterfaces;
    std::shared_ptr<WebCameraServer> webCameraServer;

    // --- The cameras card's and the report's reads (RoomReceiverPanelAccess) ---
    // Every camera with a row: the store's slots in slot order, then each registered camera
    // without a slot (the demo camera, played-back clips), sorted, with no index.
    std::vector<PairedDevicesStore::Slot> cameraPanelSlots() const;
    // The room's status entries with each local source's own status over them.
    std::map<std::string, SourceStatus> cameraSourceStatuses() const;
    // Cameras the receiver takes in: admitted room publications and its registered cameras.
    std::set<std::string> admittedCameraIdentities() const;
    // A local capture source's latency summary; none for other cameras or before a sample.
    std::optional<CaptureLatencyMeter::Summary> captureLatency(const std::string& identity) const;
    // Each local capture source's dropped frames, by identity.
    std::map<std::string, std::int64_t> usbCaptureDroppedFrames() const;
    bool webCameraTLSActive() const;
    // Lets a blocked identity back in; "Re-admitted" is the caller's status.
    void unblockCamera(const std::string& identity);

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
    // A local source's active capture format ("1280x720 @30 jpeg"); none for other cameras.
    std::optional<std::string> captureFormatText(const std::string& identity) const;
    // The warning beside a local camera that shares a USB 2.0 hub with others.
    std::optional<std::string> sharedHubWarning(const std::string& identity) const;
    // The web-camera server: running, its bound port (else the configured one), its start
    // failure, its listener state ("not started" without a server).
    bool webCameraIsRunning() const;
    std::uint16_t webCameraPort() const;
    std::optional<std::string> webCameraStartFailureReason() const;
    std::string webCameraListenerState() const;

    // Frames taken in since the receiver was made (not published).
    std::uint64_t framesReceived() const { return frames_.framesReceived(); }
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
    // Stand-in for the subscribed video tracks, until the room client keeps its own map.
    IdentitySet subscribedVideoTrackIdentities;
    // The program is held (a composition or an operator hold); the application installs it.
    std::function<bool()> isProgramHeld = [] { return false; };
    // Per-camera state the room and its phones fill.
    std::map<std::string, SourceStatus> sourceStatusByIdentity;
    std::map<std::string, CameraBatteryInfo> batteryByIdentity;
    std::map<std::string, CameraStreamHealth> streamHealthByIdentity;
    std::map<std::string, std::vector<CameraCaptureOption>> captureOptionsByIdentity;
    std::uint16_t webCameraListenPort = 8443;
    ReconnectBackoff reconnectBackoff;
    ReceiverActivityFlag webCameraActivity;
    // The camera panels' thumbnail store and the USB camera controls plug in here with their
    // issues.
    // Room tokens over the room name, credentials, clock, pins and sessions below: minting and
    // a paired phone's renewal.
    RoomTokens& tokens() { return tokens_; }

    std::string roomName = "lumetra-room";
    std::shared_ptr<RoomParticipantRemoving> roomAdmin;
    std::map<std::string, std::string> participantSIDsByIdentity;
    std::function<ServerCredentials()> credentials = [] { return ServerConfig::credentials(); };
    WallClock wallClock = systemWallClock();

    // Each camera's newest image and its frame version.
    const LatestCameraFrames& cameraFrames() const { return frames_; }

    // --- The room: dial, events, subscriptions, stage state, phone messages ---
    // The port of the front the receiver dials, read at each dial (the application hands in
    // the front's own); none: the front's default port.
    std::function<std::uint16_t()> roomPort;
    std::uint16_t frontPort() const;
    std::string roomAddress() const;
    static constexpr const char* stateTopic = "lumetra-state";
    static constexpr const char* controlTopic = "lumetra-control";
    static constexpr std::size_t captureSizeLimit = 32;

    // A phone action the control bridge hands back: its name and the whole message.
    struct PhoneAction {
        std::string action;
        std::shared_ptr<const nlohmann::json> json;
    };
    // The room control bridge's intake (bytes, verified sender); a phone action or nothing.
    using ControlBridgeReceive = std::function<std::optional<PhoneAction>(
        const std::vector<std::uint8_t>& bytes, const std::optional<std::string>& sender)>;

    // The bridge as the receiver's intake: its phone actions come back as the receiver's. The
    // hub is held weakly (it refers to objects the application owns): once it has gone nothing
    // passes.
    static ControlBridgeReceive bridgeIntake(std::shared_ptr<RoomControlBridge> bridge,
                                             std::weak_ptr<ControlHub> hub);
    // The application's room control as the intake: a bridge over the hub, its senders classed
    // by this receiver's paired-devices store, with an aggregate limiter of its own. The clock
    // times the bridge's limits and its activation debounce (monotonic seconds).
    void installControlBridge(const std::shared_ptr<ControlHub>& hub, MonotonicClock clock);

    // The one room client, attached once right after make; the receiver becomes its listener.
    // Without one the receiver never dials and takes no remote camera.
    void attachRoomClient(std::unique_ptr<RoomClient> client);
    RoomClient* roomClient() const { return room.get(); }
    ControlBridgeReceive controlBridge;
    std::function<void(const std::string& identity, const std::string& leaveText)> onCameraLeft;

    std::uint64_t dialLoopStartCount() const { return dialLoopStartCount_; }
    void handleConnectionStateChange(ConnectionState state, ConnectionState previous);
    void snapshotExistingParticipants();
    void dropSessionState(const std::string& identity);
    void releaseReplacementState(const std::string& identity);

    // Room events on the main thread, one call per event.
    void handleParticipantJoined(const RemoteParticipantSnapshot& participant);
    void handleParticipantLeft(const std::string& identity, const std::string& sid);
    void handleVideoPublished(const RemoteParticipantSnapshot& participant,
                              const RemoteTrackPublication& publication);
    void handleVideoUnpublished(const std::string& identity, const std::optional<std::string>& sid);
    void handleSubscribed(const std::string& identity, const std::optional<std::string>& sid,
                          std::shared_ptr<RemoteVideoTrack> track,
                          std::function<void()> unsubscribe,
                          std::function<void()> releaseSuperseded);
    void handleUnsubscribed(const std::string& identity, std::shared_ptr<RemoteVideoTrack> track);
    void applyGuestCameraMetadata(const std::string& identity,
                                  const std::optional<std::string>& rawMetadata);
    void noteRemoteMute(const std::string& identity, bool isMuted);
    void handleDataReceived(const std::vector<std::uint8_t>& bytes,
                            const std::optional<std::string>& sender);
    // The leave text for the seconds since the camera's last frame (none: it sent none).
    static std::string describeLeave(std::optional<double> lastFrameAge);

    // Admission and subscription.
    void considerRemoteVideoPublication(const RemoteTrackPublication& publication,
                                        const RemoteParticipantSnapshot& participant);
    void recordAdmittedPublication(const std::string& identity,
                                   const std::optional<std::string>& sid, bool isSubscribed);
    void subscribeRemotePublications(const std::string& identity);
    void unsubscribeRemotePublications(const std::string& identity,
                                       bool retainParticipantConnection);
    bool ejectIfBlocked(const std::string& identity);
    std::shared_ptr<RoomFrameSink> frameSink(const std::string& identity);
    StageState stageState() const;
    void broadcastStageState();
    void setCameraRole(CameraRoleCoordinator::CameraRole role, const std::string& identity);

    // Phone messages the bridge let through.
    void handlePhoneSpecific(const std::string& action, const nlohmann::json& json,
                             const std::optional<std::string>& sender);
    void handleCapabilities(const nlohmann::json& json, const std::optional<std::string>& sender);
    void handleBattery(const nlohmann::json& json, const std::optional<std::string>& sender);

    // Per-camera room state.
    struct ReplacementProbe {
        std::shared_ptr<RemoteVideoTrack> track;
        std::shared_ptr<RoomVideoRenderer> probe;
        std::optional<std::string> sid;
        std::function<void()> release;
    };
    std::map<std::string, std::shared_ptr<RemoteVideoTrack>> subscribedTracks;
    std::map<std::string, std::vector<std::shared_ptr<RemoteVideoTrack>>> supersededTracks;
    std::map<std::string, ReplacementProbe> replacementProbes;
    std::map<std::string, std::string> confirmedPublicationSIDs;
    std::map<std::string, std::string> admittedRemotePublicationSIDs;
    std::map<std::string, std::shared_ptr<RoomFrameSink>> frameSinksByIdentity;
    std::map<std::string, std::shared_ptr<TrackStatisticsDelegate>> streamHealthObserversByIdentity;
    std::map<std::string, std::string> lastLeaveDescriptionByIdentity;

private:
    // Whether an identity is in an ordered list of them (the program, a kept set).
    static bool contains(const std::vector<std::string>& list, std::string_view identity);

    RoomReceiver(std::shared_ptr<PairedDevicesStore> store, std::shared_ptr<MainQueue> mainQueue,
                 MonotonicClock now, EventLog* eventLog);

    // The room dial, after the delay; the room client's issue builds it.
    void beginConnect(double initialDelay);
    void publishProgram(std::vector<std::string> identities, std::optional<std::string> primary);
    bool isWatchedRemote(const std::string& identity) const;
    // Asks the room administration to remove the participant; only logs the outcome.
    void removeFromRoom(const std::string& identity);
    bool isPlayedRecording(const std::string& identity) const;
    std::string programDisplayName(const std::string& identity) const;
    std::vector<std::string> sortedRest(const IdentitySet& taken, bool includePaused,
                                        bool includePlayback) const;
    void stepCamera(int direction);
    void setRemoteZoomScale(double scale);
    std::shared_ptr<WebCameraServer> makeWebCameraServer(std::optional<TLSServerIdentity> identity);
    // What the TLS identity asks of the server and tells it.
    WebCameraTLSIdentity::Owner webCameraTLSOwner();

    std::shared_ptr<PairedDevicesStore> store;
    std::shared_ptr<MainQueue> mainQueue_;
    EventLog* eventLog_;
    IdentitySet connectedIdentities_;
    IdentitySet pausedIdentities_;
    PlaybackRegistry playback_;
    LatestCameraFrames frames_;
    std::optional<TimerHandle> staleFrameTimer_;
    ProgramFailover failover_;
    mutable std::string identityScratch_;
    std::optional<std::string> active_;
    std::optional<std::string> activeName_;
    std::vector<std::string> program_;
    Signal<> activeCameraChanges_;
    double remoteZoomScale_ = 1.0;
    std::optional<CameraCaptureOption> selectedCapture_;
    Mode mode_ = Mode::running;
    std::string status_ = "Idle";
    bool isConnected_ = false;
    std::string pendingSlotIdentity_ = "camera-1";
    std::uint64_t lifecycleGeneration_ = 0;
    bool dialBackoffPending_ = false;
    TimerHandle fpsCounterTimer;
    std::optional<CameraDepartureTracker> departureTracker_;
    std::vector<CameraDepartureTracker::Departure> cameraDepartureChips;
    std::optional<TimerHandle> departureTimer;

    // --- This computer's cameras (private) ---
    struct LocalCameraPass {
        CameraAuthorization access = CameraAuthorization::authorized;
        std::vector<CaptureDevice> devices;  // every listed node
    };
    // Lists the devices off the main thread and hands the pass over on it.
    void runLocalCameraPass(std::function<void(LocalCameraPass)> then);
    void requestLocalCameraAccessIfNeeded(std::function<void(bool granted, LocalCameraPass)> then);
    void scanLocalCameras(CameraSourceKind sourceKind);
    void applyLocalDiscovery(CameraSourceKind sourceKind, const std::vector<CaptureDevice>& listed);
    void readHotPlug();
    void localFrameArrived(const std::string& identity, const USBCameraSource::Frame& frame);
    void installDeviceObservers();

    std::optional<LocalCameraCollaborators> localCameras_;
    std::unique_ptr<SerialQueue> localCameraDiscovery_;
    Cancellable hotPlugWatch_;
    LocalCameraDevices localDevices_;
    CameraAuthorization lastCameraAccess_ = CameraAuthorization::authorized;

    // --- The room (private) ---
    struct DialTask;
    struct PendingDisconnect;
    class RoomEvents;
    void beginDial(std::shared_ptr<DialTask> task, double initialDelay);
    void connectWithRetry(std::shared_ptr<DialTask> task);
    void connectFinished(std::shared_ptr<DialTask> task, int attempt,
                         std::expected<void, RoomClientError> result);
    bool dialShouldStop(const DialTask& task) const;
    // Marks a connect under way as started before the media server was ready.
    void noteReadyDuringConnect();
    void disconnectRoom();
    void record(const std::string& text);
    // Lets a remote camera's newest image and frame version go.
    void forgetRemoteImage(const std::string& identity);
    void syncSubscribedIdentities();
    void detachCurrentTrack(const std::string& identity);
    void detachStreamHealthObserver(const std::string& identity,
                                    const std::shared_ptr<RemoteVideoTrack>& track);
    void attachStreamHealthObserver(const std::string& identity,
                                    const std::shared_ptr<RemoteVideoTrack>& track);
    void startReplacementProbe(const std::string& identity,
                               const std::shared_ptr<RemoteVideoTrack>& track,
                               const std::optional<std::string>& sid,
                               std::function<void()> releaseSuperseded);
    void confirmReplacement(const std::string& identity,
                            const std::shared_ptr<RemoteVideoTrack>& track,
                            const std::optional<std::string>& sid);
    void receiveRemoteFrame(const Image& image, const std::string& identity);
    void setSourceStatus(const std::string& identity, SourceStatus status);
    std::optional<RemoteParticipantSnapshot> findParticipant(const std::string& identity) const;
    void setSubscribed(const std::string& sid, bool subscribed,
                       std::function<void(bool succeeded)> completion = {});

    std::unique_ptr<RoomClient> room;
    std::shared_ptr<DialTask> reconnectTask_;
    std::shared_ptr<PendingDisconnect> pendingDisconnect_;
    std::uint64_t dialLoopStartCount_ = 0;

    // --- The mix and compositions (private) ---
    // The compositor's view of the receiver's cameras.
    class CompositorCameras final : public CameraCompositor::Cameras {
    public:
        explicit CompositorCameras(RoomReceiver& receiver) : receiver_(receiver) {}
        void orderedCameraIDs(std::vector<std::string>& ordered) const override;
        bool canReceiveFrames(std::string_view identity) const override;
        const PairedDevicesStore::Slot* pairedSlot(const std::string& identity) const override;
        bool isCameraFresh(const std::string& identity, double at) const override;
        bool isProgramHeld() const override;
        std::chrono::system_clock::time_point wallNow() const override;
        void shownCamerasChanged() override;

    private:
        RoomReceiver& receiver_;
    };
    CameraHealthMonitor health_{*eventLog_, [this] { publishChange(); }};
    NetworkIdentity network_{mainQueue_, *eventLog_, [this] { publishChange(); }};
    WebGuestRescan webGuests_{*eventLog_, [this] { publishChange(); }};
    WebCameraTLSIdentity webCameraTLS_{mainQueue_, webCameraTLSOwner()};
    // After the TLS identity, whose pins it reads.
    RoomTokens tokens_{{store, roomName, credentials, wallClock, webCameraTLS_.fingerprint,
                        webCameraTLS_.spki, participantSIDsByIdentity, roomAdmin},
                       mainQueue_,
                       *eventLog_};
    // After mainQueue_ and now, which it uses.
    ProgramPicture picture_{mainQueue_, now, [this] { publishChange(); }};
    CompositorCameras compositorCameras_{*this};
    PairingQR pairingQR_{mainQueue_, [this] { refreshPairingQR(true, false); }};
    // After the published reachability, its clock and its scheduler, which it is handed.
    PairingReachabilityWatch reachability_{pairingReachability, reachabilityClock,
                                           reachabilityScheduler, [this] { publishChange(); }};
    // After frames_ and now, which it reads.
    CameraCompositor compositor_{frames_, compositorCameras_, now};
};

}  // namespace lumetra
