#pragma once

#include "AppDiagnostics/DiagnosticsReport.h"
#include "Concurrency/AppActivityGuard.h"
#include "Diagnostics/CrashCapture.h"
#include "Diagnostics/DiagnosticsActions.h"
#include "Platform/Desktop/PowerAssertionProvider.h"
#include "Receiver/RoomClient.h"
#include "Receiver/RoomReceiver.h"
#include "Render/HardwareProfile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumetra {

class AppTerminationHooks;
class AudioBeatEngine;
class ControlAccessStore;
class ControlHub;
class ControlTransportBox;
class LivePerfProvider;
class RoomReceiver;
class RoomParticipantRemoving;
class RoomReceiverControl;
class RoomShowReceiver;
class MIDILearnMap;
class MainQueue;
class MediaStore;
class PerformanceMonitor;
class ProgramAudioEngine;
class ProgramRecordingDriver;
class PipeWireFrameSharing;
class PairedDevicesStore;
class RecordingStore;
class RenderScaleController;
class SystemPressureMonitor;
class ServerProcessManager;
class SignalingFront;
class ShowControlHub;
class StagePowerAssertion;
class StallWatchdog;
class StreamOutput;
class StylePipeline;
class SystemNetworkChangeSource;
class TemplateStore;
class UpdateController;
class UserDefaults;
class HeapTrimmer;
class CrashReportPrompt;
class OnboardingState;

// The application object: the launch builds every long-lived store, engine and controller once,
// in a fixed order, hands each its collaborators and installs the callbacks between them, and
// owns them for the life of the process. This is the one place where the production wiring of
// the whole system exists. The windows and menus over it are the UI's (AppScenes).
//
// Main thread. Callbacks installed between objects hold their targets weakly and answer their
// fallback once a target is gone, unless a step says otherwise.
class USBCameraControlsStore;
class CompositionStore;

class LumetraApp {
public:
    // What the launch builds its objects with. production() holds the application's; a test
    // replaces any of them (to record the order of construction, or to stay off the hardware).
    struct Collaborators {
        UserDefaults* defaults = nullptr;      // UserDefaults::shared()
        MainQueue* mainQueue = nullptr;        // MainQueue::shared()
        AppTerminationHooks* hooks = nullptr;  // AppTerminationHooks::shared()

        std::function<void()> installCrashCapture;
        std::function<void()> attachEventLog;
        std::function<void()> raiseOpenFileLimit;
        // The one registry of camera identities, over the application data folder.
        std::function<std::shared_ptr<PairedDevicesStore>()> makePairedDevicesStore;
        std::function<std::shared_ptr<SystemNetworkChangeSource>()> makeNetworkChangeSource;
        std::function<std::shared_ptr<RoomReceiver>(std::shared_ptr<PairedDevicesStore>)>
            makeReceiver;
        // The room administration the receiver removes refused participants through, at the
        // front's port (read at each request).
        std::function<std::shared_ptr<RoomParticipantRemoving>(std::function<std::uint16_t()>)>
            makeRoomAdmin;
        // The receiver's room client; none: no room (the cameras of this computer only).
        RoomClientFactory makeRoomClient;
        std::function<HardwareProfile()> hardwareProfile;
        std::function<std::shared_ptr<StylePipeline>(HardwareProfile::Tier)> makePipeline;
        std::function<std::shared_ptr<TemplateStore>(UserDefaults&)> makeTemplateStore;
        std::function<std::shared_ptr<MIDILearnMap>(UserDefaults&)> makeLearnMap;
        // Over the live stack, the templates and the receiver's control view, which outlive it.
        std::function<std::shared_ptr<ControlHub>(StylePipeline&, TemplateStore&,
                                                  RoomReceiverControl&, UserDefaults&)>
            makeControlHub;
        std::function<std::shared_ptr<RecordingStore>()> makeRecordingStore;
        // The one store of USB camera image controls, over the application data folder.
        std::function<std::shared_ptr<USBCameraControlsStore>()> makeUSBCameraControls;
        // The one composition store, over the application data folder; none leaves it out.
        std::function<std::shared_ptr<CompositionStore>()> makeCompositions;
        // Frame sharing (PipeWireFrameSharing) over the defaults; none leaves it out.
        std::function<std::shared_ptr<PipeWireFrameSharing>(UserDefaults&)> makeSyphon;
        std::function<std::shared_ptr<AudioBeatEngine>()> makeBeatEngine;
        std::function<std::shared_ptr<ProgramAudioEngine>(double volume)> makeProgramAudio;
        std::function<std::shared_ptr<PowerAssertionProvider>()> makePowerAssertionProvider;
        // Samples from construction, feeding the pipeline's render scale; cameras counts the
        // receiver's connected cameras.
        std::function<std::shared_ptr<PerformanceMonitor>(RenderScaleController&,
                                                          std::function<std::int64_t()> cameras)>
            makePerformanceMonitor;
        // The watcher of heat, power and memory pressure; started by the launch.
        std::function<std::shared_ptr<SystemPressureMonitor>()> makePressureMonitor;
        // Made and started at once; the receiver's connected cameras are its camera count, the
        // performance monitor's worst main-queue hop its latency.
        std::function<std::unique_ptr<StallWatchdog>(std::function<std::int64_t()> cameras,
                                                     std::function<double()> worstLatencyMs)>
            makeStallWatchdog;
        // Hands the allocator's free pages back now and then; none: never.
        std::function<std::unique_ptr<HeapTrimmer>()> makeHeapTrimmer;
        // The activity guard's poll timer.
        AppActivityGuard::Scheduler activityScheduler;
        // Made on first use, when the scenes are first built.
        std::function<std::unique_ptr<ProgramRecordingDriver>(LumetraApp&)>
            makeProgramRecordingDriver;
        std::function<std::shared_ptr<MediaStore>()> makeMediaStore;
        // The access scope and token store the transport box loads its policy from.
        std::function<std::unique_ptr<ControlAccessStore>(UserDefaults&)> makeAccessStore;
        // Made on first use, not started: the window start-up starts it.
        std::function<std::shared_ptr<ControlTransportBox>(LumetraApp&)> makeTransports;
        // What finds and captures this computer's cameras over V4L2, handed to the receiver;
        // the room connect (or the window start-up without a room) discovers them. None: no
        // local cameras.
        std::function<std::optional<RoomReceiver::LocalCameraCollaborators>()> makeLocalCameras;
        // The update controller over the build's update settings; none: no updates at all.
        std::function<std::unique_ptr<UpdateController>()> makeUpdateController;

        // The stream front end; none: no streaming.
        std::function<std::shared_ptr<StreamOutput>()> makeStreamOutput;

        // The local media server's supervisor, not started (the window start-up starts it);
        // none: no media server.
        // The signalling front, built beside the manager, which makes sure it listens first.
        // Refuses the phone tokens that the store's renewals retired.
        std::function<std::shared_ptr<SignalingFront>(const PairedDevicesStore*)>
            makeSignalingFront;
        std::function<std::shared_ptr<ServerProcessManager>(std::shared_ptr<SignalingFront>)>
            makeServerManager;

        // The diagnostics report as the diagnostics actions take it (the report's capture and
        // render); none: the commands stay without a provider.
        std::function<DiagnosticsActions::Provider(LumetraApp&)> makeDiagnosticsProvider;
        // The previous session's judgement the crash prompt offers a report for.
        std::function<CrashCapture::PreviousSessionOutcome()> previousSessionOutcome;

        static Collaborators production();
    };

    explicit LumetraApp(Collaborators collaborators = Collaborators::production());
    ~LumetraApp();
    LumetraApp(const LumetraApp&) = delete;
    LumetraApp& operator=(const LumetraApp&) = delete;

    // The objects made on first use, once the windows are first built (after the launch);
    // a second call does nothing. Main thread.
    void makeSceneObjects();

    // The version (the design's "CFBundleShortVersionString", "1.0.0" when missing) and the
    // commit the executable was built from ("LumetraBuildSHA"), both stamped by the build.
    static std::string lumetraServerVersion();
    static std::optional<std::string> buildSHA();
    // "=== session start 1.0.0 (<sha or unknown>) ===".
    static std::string sessionStartLine();

    // The long-lived objects, built by the launch, in launch order.
    const std::shared_ptr<PairedDevicesStore>& pairedDevices() const { return pairedDevices_; }
    const std::shared_ptr<SystemNetworkChangeSource>& networkChanges() const {
        return networkChanges_;
    }
    // The camera receiver: the local cameras (the demo camera among them) until the room's.
    const std::shared_ptr<RoomReceiver>& receiver() const { return receiver_; }
    const std::shared_ptr<StylePipeline>& styles() const { return styles_; }
    const std::shared_ptr<TemplateStore>& templates() const { return templates_; }
    const std::shared_ptr<MIDILearnMap>& learnMap() const { return learnMap_; }
    // The receiver as the control hub sees it.
    RoomReceiverControl* receiverControl() const { return receiverControl_.get(); }
    const std::shared_ptr<ControlHub>& controlHub() const { return controlHub_; }
    // The hub as the show commands use it (the menu's panic).
    ShowControlHub* showHub() const { return showHub_.get(); }
    const std::shared_ptr<RecordingStore>& recordings() const { return recordings_; }
    const std::shared_ptr<AudioBeatEngine>& audio() const { return audio_; }
    const std::shared_ptr<ProgramAudioEngine>& programAudio() const { return programAudio_; }
    const std::shared_ptr<StreamOutput>& stream() const { return stream_; }
    const std::shared_ptr<AppActivityGuard>& activityGuard() const { return activityGuard_; }
    // Frame sharing; none when the launch was given no maker.
    const std::shared_ptr<PipeWireFrameSharing>& syphon() const { return syphon_; }
    // Made by makeSceneObjects.
    ProgramRecordingDriver* programRecordingDriver() const { return programRecordingDriver_.get(); }
    const std::shared_ptr<MediaStore>& media() const { return media_; }
    // The receiver as the show commands and the header use it; made by makeSceneObjects.
    RoomShowReceiver* showReceiver() const { return showReceiver_.get(); }
    // The control server and OSC over the hub; made by makeSceneObjects.
    const std::shared_ptr<ControlTransportBox>& transports() const { return transports_; }
    const std::shared_ptr<USBCameraControlsStore>& usbCameraControls() const {
        return usbCameraControls_;
    }
    const std::shared_ptr<CompositionStore>& compositions() const { return compositions_; }
    ControlAccessStore* accessStore() const { return accessStore_.get(); }
    UserDefaults& defaults() const { return *defaults_; }
    // Made by makeSceneObjects; none when the launch was given no maker.
    UpdateController* updates() const { return updates_.get(); }
    AppTerminationHooks& terminationHooks() const { return *hooks_; }
    // The local media server's supervisor; none when the launch was given no maker.
    const std::shared_ptr<ServerProcessManager>& server() const { return server_; }
    const std::shared_ptr<SignalingFront>& front() const { return front_; }
    const std::shared_ptr<PerformanceMonitor>& performance() const { return performance_; }
    const std::shared_ptr<SystemPressureMonitor>& pressure() const { return pressure_; }

    // The diagnostics provider: a snapshot of the live objects over what the UI hands in
    // (screens, the output window, the session) and the cached slow facts. Main thread.
    DiagnosticsReport::Snapshot captureDiagnostics(DiagnosticsReport::Sources ui) const;
    // What only the UI knows (screens, the output window, the session), filled into each
    // capture's sources. Main thread.
    void setDiagnosticsUIFacts(std::function<void(DiagnosticsReport::Sources&)> fill) {
        diagnosticsUIFacts_ = std::move(fill);
    }
    StallWatchdog* stallWatchdog() const { return stallWatchdog_.get(); }
    // Made by makeSceneObjects.
    const std::shared_ptr<CrashReportPrompt>& crashPrompt() const { return crashPrompt_; }
    // Whether the first-run onboarding shows; made by makeSceneObjects.
    OnboardingState* onboarding() const { return onboarding_.get(); }
    // Installs the application's report provider with the diagnostics actions (replacing an
    // earlier one). Main thread.
    void registerDiagnosticsProvider();
    // A power assertion of its own over the application's provider (the output window's).
    std::unique_ptr<StagePowerAssertion> makePowerAssertion() const;

private:
    UserDefaults* defaults_;
    AppTerminationHooks* hooks_;
    std::function<std::unique_ptr<ProgramRecordingDriver>(LumetraApp&)> makeProgramRecordingDriver_;
    std::function<std::shared_ptr<MediaStore>()> makeMediaStore_;
    std::function<std::unique_ptr<ControlAccessStore>(UserDefaults&)> makeAccessStore_;
    std::function<std::shared_ptr<ControlTransportBox>(LumetraApp&)> makeTransports_;
    std::function<std::optional<RoomReceiver::LocalCameraCollaborators>()> makeLocalCameras_;
    std::function<std::unique_ptr<UpdateController>()> makeUpdateController_;
    std::function<DiagnosticsActions::Provider(LumetraApp&)> makeDiagnosticsProvider_;
    std::function<void(DiagnosticsReport::Sources&)> diagnosticsUIFacts_;
    std::function<CrashCapture::PreviousSessionOutcome()> previousSessionOutcome_;
    bool sceneObjectsMade_ = false;
    // Until the camera receiver takes it.
    std::shared_ptr<SystemNetworkChangeSource> networkChanges_;
    std::shared_ptr<RoomReceiver> receiver_;
    std::shared_ptr<StylePipeline> styles_;
    std::shared_ptr<TemplateStore> templates_;
    std::shared_ptr<MIDILearnMap> learnMap_;
    std::unique_ptr<RoomReceiverControl> receiverControl_;
    // Declared after what it refers to: destroyed before them.
    std::shared_ptr<ControlHub> controlHub_;
    std::unique_ptr<ShowControlHub> showHub_;
    std::shared_ptr<RecordingStore> recordings_;
    std::shared_ptr<PipeWireFrameSharing> syphon_;
    std::shared_ptr<PairedDevicesStore> pairedDevices_;
    std::shared_ptr<AudioBeatEngine> audio_;
    std::shared_ptr<ProgramAudioEngine> programAudio_;
    std::shared_ptr<StreamOutput> stream_;
    // The activity guard's and the output window's.
    std::shared_ptr<PowerAssertionProvider> powerProvider_;
    std::shared_ptr<AppActivityGuard> activityGuard_;
    std::shared_ptr<ServerProcessManager> server_;
    std::shared_ptr<SignalingFront> front_;
    std::shared_ptr<PerformanceMonitor> performance_;
    std::unique_ptr<StallWatchdog> stallWatchdog_;
    std::unique_ptr<HeapTrimmer> heapTrimmer_;
    std::shared_ptr<LivePerfProvider> perfProvider_;
    std::shared_ptr<SystemPressureMonitor> pressure_;
    std::unique_ptr<ProgramRecordingDriver> programRecordingDriver_;
    std::shared_ptr<MediaStore> media_;
    std::unique_ptr<RoomShowReceiver> showReceiver_;
    std::unique_ptr<ControlAccessStore> accessStore_;
    std::unique_ptr<UpdateController> updates_;
    // Last: stopped and destroyed first, while the hub it serves still exists.
    std::shared_ptr<ControlTransportBox> transports_;
    std::shared_ptr<USBCameraControlsStore> usbCameraControls_;
    std::shared_ptr<CompositionStore> compositions_;
    std::shared_ptr<CrashReportPrompt> crashPrompt_;
    std::unique_ptr<OnboardingState> onboarding_;
};

}  // namespace lumetra
