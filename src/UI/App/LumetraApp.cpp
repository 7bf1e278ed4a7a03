#include "UI/App/LumetraApp.h"

#include "Output/Stream/StreamOutput.h"

#include "AppDiagnostics/LivePerfProvider.h"
#include "AppDiagnostics/PerformanceMonitor.h"
#include "AppDiagnostics/RoomReceiverDiagnostics.h"
#include "Audio/AudioBeatEngine.h"
#include "Audio/ClockBus.h"
#include "Audio/ProgramAudioEngine.h"
#include "Compositions/CompositionStore.h"
#include "Concurrency/StagePowerAssertion.h"
#include "Control/ControlAccessStore.h"
#include "Control/ControlHub.h"
#include "Control/LumetraServerVersion.h"
#include "Control/Transports/ControlTransportBox.h"
#include "Control/Transports/MIDILearnMap.h"
#include "Diagnostics/CrashCapture.h"
#include "Diagnostics/DevDiagnosticsDump.h"
#include "Diagnostics/EventLog.h"
#include "Diagnostics/FileDescriptorBudget.h"
#include "Diagnostics/FrameTimeAggregator.h"
#include "Diagnostics/HostRedactionContext.h"
#include "Diagnostics/PublishCounter.h"
#include "Diagnostics/RotatingLogFile.h"
#include "Diagnostics/StallWatchdog.h"
#include "Diagnostics/SystemPressureMonitor.h"
#include "Library/MediaStore.h"
#include "Library/TemplateStore.h"
#include "LiveStack/AutoSmartModeDirector.h"
#include "LiveStack/StylePipeline.h"
#include "MediaServer/ServerCredentials.h"
#include "MediaServer/ServerCredentialsStore.h"
#include "MediaServer/ServerProcessManager.h"
#include "Output/PipeWireFrameSharing.h"
#include "Pairing/HostNetworkEnvironment.h"
#include "Pairing/PairedDevicesStore.h"
#include "Pairing/SystemNetworkChangeSource.h"
#include "Persistence/AppStorage.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Desktop/InhibitPowerAssertionProvider.h"
#include "Platform/Desktop/PowerProfilesMonitor.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Files/XDGPaths.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/Texture.h"
#include "Platform/Runtime/HeapTrimmer.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Program/ProgramRecordingDriver.h"
#include "Receiver/FrontRoomClient.h"
#include "Receiver/RoomReceiver.h"
#include "Receiver/RoomReceiverControl.h"
#include "Receiver/RoomShowReceiver.h"
#include "Recording/RecordingSnapshotter.h"
#include "Recording/RecordingStore.h"
#include "Render/FrameClock.h"
#include "Render/GLRenderContext.h"
#include "Resources/BuildInfo.h"
#include "RoomFront/JanusMediaLink.h"
#include "RoomFront/RoomServiceClient.h"
#include "RoomFront/SignalingFront.h"
#include "Styles/TriggerBus.h"
#include "UI/App/AppTerminationHooks.h"
#include "UI/AutoSmart/AutoSmartAdapters.h"
#include "UI/Diagnostics/CrashReportPrompt.h"
#include "UI/Diagnostics/SupportContact.h"
#include "UI/Onboarding/OnboardingState.h"
#include "UI/Show/ShowControlHub.h"
#include "USBCameras/USBCameraControlsStore.h"
#include "Updates/UpdateController.h"
#include "WebCamera/WebCameraServer.h"

#include <unistd.h>
#include <cstdlib>

namespace lumetra {

namespace {

// A save gathered for the end of this main-thread turn would be lost at quit: written now.
void flushPairedDevices(const std::shared_ptr<PairedDevicesStore>& store) {
    if (store && store->savePending()) {
        store->writeNow();
    }
}
constexpr const char* savedAudioInputKey = "lumetra.audio.program.deviceUID";
}  // namespace

std::string LumetraApp::lumetraServerVersion() {
    return std::string(::lumetra::lumetraServerVersion());
}

std::optional<std::string> LumetraApp::buildSHA() {
    const std::string sha = BuildInfo::sha;
    return sha.empty() ? std::nullopt : std::optional(sha);
}

std::string LumetraApp::sessionStartLine() {
    return "=== session start " + lumetraServerVersion() + " (" + buildSHA().value_or("unknown") +
           ") ===";
}

LumetraApp::Collaborators LumetraApp::Collaborators::production() {
    Collaborators c;
    c.installCrashCapture = [] {
        CrashCapture::install(CrashCapture::defaultDirectory(), lumetraServerVersion(), buildSHA(),
                              ::getpid(), systemWallClock()(), true, CrashCapture::liveImageInfo());
    };
    c.attachEventLog = [] {
        EventLog::shared().attachPersistentLog(AppStorage::directory("Logs"), 1048576,
                                               sessionStartLine());
    };
    c.raiseOpenFileLimit = [] { FileDescriptorBudget::raiseSoftLimit(8192); };
    c.makeSignalingFront = [](const PairedDevicesStore* pairedDevices) {
        SignalingFront::Configuration configuration;
        if (pairedDevices != nullptr) {
            configuration.isCurrentTokenGeneration = pairedDevices->currentTokenCheck();
        }
        // Under a test host a free port, as the media server's are; "LUMETRA_ROOM_PORT" names
        // another (0: a free one).
        configuration.port = ControlTransportBox::portFromEnvironment(
            std::getenv("LUMETRA_ROOM_PORT"),
            AppStorage::isRunningUnderTests() ? std::uint16_t(0) : configuration.port);
        return SignalingFront::make(configuration, std::make_shared<JanusMediaLink>());
    };
    c.makeServerManager = [](std::shared_ptr<SignalingFront> front) {
        // Under a test host every port is a free one, as the control transports' are;
        // "LUMETRA_JANUS_PORT" names the first of three (0: three free ones).
        const std::uint16_t first = ControlTransportBox::portFromEnvironment(
            std::getenv("LUMETRA_JANUS_PORT"),
            AppStorage::isRunningUnderTests() ? 0 : JanusPorts{}.http);
        const JanusPorts ports =
            first == 0       ? ServerProcessManager::freeLoopbackPorts()
            : first <= 65533 ? JanusPorts{first, std::uint16_t(first + 1), std::uint16_t(first + 2)}
                             : JanusPorts{};
        auto store = std::make_shared<ServerCredentialsStore>(
            AppStorage::lumetraDirectory(), ServerCredentialsStore::processEnvironment(),
            PersistenceHealth::sharedPointer(), ServerCredentialsStore::Writer{}, fillSecureRandom,
            ports);
        auto log = std::make_shared<RotatingLogFile>(AppStorage::directory("Logs"),
                                                     "livekit-server", "log", 5242880);
        ServerProcessManager::Settings settings;
        settings.ports = ports;
        ServerProcessManager::Collaborators collaborators;
        if (front) {
            collaborators.ensureFrontListening = [front] { return front->ensureListening(); };
        }
        auto manager = std::make_shared<ServerProcessManager>(store, log, settings, collaborators);
        // Each time janus is ready the front's media link dials it with the current secret.
        if (auto link =
                front ? std::dynamic_pointer_cast<JanusMediaLink>(front->mediaLink()) : nullptr) {
            manager->onReady = [link, weak = std::weak_ptr(manager)] {
                if (auto manager = weak.lock()) {
                    const auto& secrets = manager->janusSecrets();
                    link->connect({manager->ports().websocket, secrets.apiSecret,
                                   secrets.videoroomAdminKey, secrets.roomSecret});
                }
            };
        }
        return manager;
    };
    c.makeNetworkChangeSource = [] { return std::make_shared<SystemNetworkChangeSource>(); };
    c.makeReceiver = [](std::shared_ptr<PairedDevicesStore> store) {
        return RoomReceiver::make(std::move(store), MainQueue::sharedPointer(),
                                  MainQueue::sharedClock());
    };
    c.makeRoomAdmin = [](std::function<std::uint16_t()> port) {
        return RoomServiceClient::makeDefault(MainQueue::sharedPointer(), std::move(port));
    };
    c.makeRoomClient = FrontRoomClient::factory();
    c.hardwareProfile = [] { return HardwareProfile::current(); };
    c.makePipeline = [](HardwareProfile::Tier tier) {
        return std::make_shared<StylePipeline>(tier, std::make_shared<MonotonicFrameClock>(),
                                               systemWallClock(), /*flashGuardEnabled=*/false);
    };
    c.makeTemplateStore = [](UserDefaults& defaults) {
        return std::make_shared<TemplateStore>(defaults);
    };
    c.makeLearnMap = [](UserDefaults& defaults) {
        return std::make_shared<MIDILearnMap>(defaults, PersistenceHealth::sharedPointer());
    };
    c.makeControlHub = [](StylePipeline& pipeline, TemplateStore& templates,
                          RoomReceiverControl& receiver, UserDefaults& defaults) {
        ControlPersistence::Settings persistence;
        persistence.defaults = &defaults;
        return ControlHub::make({.pipeline = pipeline,
                                 .templates = templates,
                                 .receiver = receiver,
                                 .tempoClock = ClockBus::shared(),
                                 .triggers = TriggerBus::shared(),
                                 .persistence = ControlPersistence::make(std::move(persistence)),
                                 .pairedDeviceName = [&receiver](std::string_view identity) {
                                     return receiver.pairedDeviceName(identity);
                                 }});
    };
    c.makePairedDevicesStore = [] {
        PairedDevicesStore::Configuration configuration;
        configuration.directory = AppStorage::lumetraDirectory();
        configuration.health = PersistenceHealth::sharedPointer();
        configuration.now = systemWallClock();
        configuration.slotClock = systemWallClock();
        configuration.coalesceSaves = true;
        return PairedDevicesStore::make(std::move(configuration));
    };
    c.makeRecordingStore = [] {
        auto configuration = RecordingStore::Configuration::application();
        configuration.eventLog = &EventLog::shared();
        // Frame and audio times are on the host's monotonic clock.
        configuration.now = systemMonotonicClock();
        auto store = RecordingStore::make(std::move(configuration));
        // Camera frames that live only on the GPU are read back for their writers.
        store->gpuSnapshot = [snapshotter = std::make_shared<RecordingSnapshotter>()](
                                 const std::shared_ptr<RecordingSession>& writer,
                                 const Image& image,
                                 double at) { return snapshotter->snapshot(writer, image, at); };
        return store;
    };
    c.makeBeatEngine = [] { return AudioBeatEngine::create({.clock = &ClockBus::shared()}); };
    c.makeProgramAudio = [](double volume) { return ProgramAudioEngine::create(volume); };
    c.makePowerAssertionProvider = [] {
        return std::make_shared<InhibitPowerAssertionProvider>(MainQueue::shared());
    };
    c.makePerformanceMonitor = [](RenderScaleController& renderScale,
                                  std::function<std::int64_t()> cameras) {
        PerformanceMonitor::Options options;
        options.updateInterval = 1;
        options.renderScaleController = &renderScale;
        options.activeCameraCountProvider = std::move(cameras);
        return std::make_shared<PerformanceMonitor>(FrameTimeAggregator::shared(),
                                                    std::move(options));
    };
    c.makePressureMonitor = [] {
        auto profiles = std::make_shared<PowerProfilesMonitor>();
        return SystemPressureMonitor::make(
            {.powerSource = std::make_shared<SysfsPowerSource>("/sys/class/power_supply",
                                                               MainQueue::sharedPointer()),
             .lowPowerMode = [profiles] { return profiles->isPowerSaver(); },
             .followLowPowerMode =
                 [profiles](std::function<void()> onChange) {
                     profiles->start(std::move(onChange));
                 }});
    };
    c.makeStallWatchdog = [](std::function<std::int64_t()> cameras,
                             std::function<double()> worstLatencyMs) {
        StallWatchdog::Options options;
        options.mainQueueWorstLatencyMsProvider = std::move(worstLatencyMs);
        options.activeCameraCountProvider = std::move(cameras);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
        // The sanitizer builds run the main thread several times slower (the first frame's
        // shader compiles alone take seconds, 3.4 s in an unoptimised address-sanitizer build
        // on a loaded machine); a stall is one that would be felt at full speed.
        options.stallThreshold *= 5;
#endif
        auto watchdog = std::make_unique<StallWatchdog>(std::move(options));
        watchdog->start();
        return watchdog;
    };
    c.makeHeapTrimmer = [] { return std::make_unique<HeapTrimmer>(HeapTrimmer::production()); };
    c.activityScheduler = ProgramRecordingDriver::runLoopScheduler();
    c.makeProgramRecordingDriver = [](LumetraApp& app) {
        return ProgramRecordingDriver::live(app.recordings(), app.receiver(), app.styles().get(),
                                            app.compositions().get(), app.syphon(), app.stream());
    };
    c.makeSyphon = [](UserDefaults& defaults) {
        return std::make_shared<PipeWireFrameSharing>(
            defaults, PipeWireFrameSharing::sharedServerName, systemMonotonicClock(),
            PipeWireFrameSharing::pipeWireServer(), MainQueue::shared());
    };
    c.makeStreamOutput = [] { return StreamOutput::sharedPointer(); };
    c.makeMediaStore = [] { return std::make_shared<MediaStore>(); };
    // The whole report, captured on the main thread from what the application holds; the
    // bundle masks the same secrets in the logs it gathers.
    c.makeDiagnosticsProvider = [](LumetraApp& app) -> DiagnosticsActions::Provider {
        return [&app] {
            const auto snapshot = app.captureDiagnostics({});
            DiagnosticsActions::Report report;
            report.text = DiagnosticsReport::render(snapshot);
            report.redaction = snapshot.redaction;
            report.knownSecrets = snapshot.knownSecrets;
            return report;
        };
    };
    c.previousSessionOutcome = [] { return CrashCapture::previousSessionOutcome(); };
    c.makeAccessStore = [](UserDefaults& defaults) {
        return std::make_unique<ControlAccessStore>(defaults, AppStorage::lumetraDirectory());
    };
    c.makeTransports = [](LumetraApp& app) {
        ControlTransportBox::Environment environment;
        environment.hub = app.controlHub();
        environment.templates = app.templates().get();
        environment.mainQueue = MainQueue::sharedPointer();
        environment.accessStore = app.accessStore();
        environment.learnMap = app.learnMap().get();
        environment.midiEnabled =
            ControlTransportBox::midiEnabledFromEnvironment(std::getenv("LUMETRA_MIDI"));
        environment.defaults = &app.defaults();
        // A test host takes free ports unless told otherwise: tests running side by side, and
        // a show running on this computer, keep theirs.
        const bool test = AppStorage::isRunningUnderTests();
        environment.httpPort = ControlTransportBox::portFromEnvironment(
            std::getenv("LUMETRA_HTTP_PORT"), test ? 0 : HTTPWebSocketTransport::defaultPort);
        environment.oscPort = ControlTransportBox::portFromEnvironment(
            std::getenv("LUMETRA_OSC_PORT"), test ? 0 : OSCTransport::defaultPort);
        return std::make_shared<ControlTransportBox>(std::move(environment));
    };
    c.makeCompositions = [] {
        CompositionStore::Configuration configuration;
        configuration.directory = AppStorage::lumetraDirectory();
        configuration.health = PersistenceHealth::sharedPointer();
        return std::make_shared<CompositionStore>(std::move(configuration));
    };
    c.makeUSBCameraControls = [] {
        USBCameraControlsStore::Configuration configuration;
        configuration.directory = AppStorage::lumetraDirectory();
        configuration.debounce = 0.1;
        configuration.health = PersistenceHealth::sharedPointer();
        configuration.openCamera = USBCameraControlsStore::defaultOpenCamera();
        return USBCameraControlsStore::make(std::move(configuration));
    };
    c.makeLocalCameras = [] {
        return std::optional(RoomReceiver::systemLocalCameraCollaborators());
    };
    c.makeUpdateController = [] {
        return std::make_unique<UpdateController>(
            UpdateBundle::main(),
            UpdateController::Environment{
                &MainQueue::shared(), &UserDefaults::shared(), XDGPaths::downloadFolder(), {}});
    };
    return c;
}

LumetraApp::LumetraApp(Collaborators c)
    : defaults_(c.defaults != nullptr ? c.defaults : &UserDefaults::shared()),
      hooks_(c.hooks != nullptr ? c.hooks : &AppTerminationHooks::shared()),
      makeProgramRecordingDriver_(std::move(c.makeProgramRecordingDriver)),
      makeMediaStore_(std::move(c.makeMediaStore)),
      makeAccessStore_(std::move(c.makeAccessStore)),
      makeTransports_(std::move(c.makeTransports)),
      makeLocalCameras_(std::move(c.makeLocalCameras)),
      makeUpdateController_(std::move(c.makeUpdateController)),
      makeDiagnosticsProvider_(std::move(c.makeDiagnosticsProvider)),
      previousSessionOutcome_(std::move(c.previousSessionOutcome)) {
    UserDefaults& defaults = *defaults_;

    // 1. This session's crash record and the judgement of the previous session.
    c.installCrashCapture();
    // 2. The event log's file, with the session-start line.
    c.attachEventLog();
    // 3. The open-file soft limit, towards 8192.
    c.raiseOpenFileLimit();
    // 4. The paired devices store (it loads its file at once).
    pairedDevices_ = c.makePairedDevicesStore();
    // 5. The signalling front (it listens when the window starts) and the room administration.
    //    The front's port is the one the room is dialled at: under a test host a free one,
    //    known only once it listens.
    if (c.makeSignalingFront) {
        front_ = c.makeSignalingFront(pairedDevices_.get());
    }
    std::function<std::uint16_t()> roomPort = [front = std::weak_ptr(front_)] {
        auto signalling = front.lock();
        return signalling ? signalling->dialPort() : SignalingFront::defaultPort;
    };
    auto roomAdmin = c.makeRoomAdmin ? c.makeRoomAdmin(roomPort) : nullptr;
    // 6. The web-camera port ("LUMETRA_WEBCAM_PORT"; under a test host a free one, as the
    // other listeners' are).
    const char* webCameraPort = std::getenv("LUMETRA_WEBCAM_PORT");
    const std::uint16_t webCameraListenPort = WebCameraServer::resolvedDefaultPort(
        webCameraPort                       ? std::optional<std::string>(webCameraPort)
        : AppStorage::isRunningUnderTests() ? std::optional<std::string>("0")
                                            : std::nullopt);
    // 7. Network changes: handed to the receiver, not started here.
    networkChanges_ = c.makeNetworkChangeSource();
    // 8. The camera receiver over the paired devices.
    receiver_ = c.makeReceiver(pairedDevices_);
    receiver_->roomAdmin = std::move(roomAdmin);
    receiver_->roomPort = std::move(roomPort);
    if (c.makeRoomClient) {
        receiver_->attachRoomClient(c.makeRoomClient(RoomClientOptions{}));
    }
    receiver_->webCameraListenPort = webCameraListenPort;
    receiver_->network().networkChangeSource = networkChanges_;
    // 9. The hardware tier.
    const HardwareProfile hardware = c.hardwareProfile();
    // 10. The live stack, with the flash guard off.
    styles_ = c.makePipeline(hardware.tier);
    // 11. The program is held while the live stack's blackout or freeze is on.
    receiver_->isProgramHeld = [weak = std::weak_ptr(styles_)] {
        auto pipeline = weak.lock();
        return pipeline && (pipeline->isBlackout() || pipeline->isFrozen());
    };
    // 12. The template store and the MIDI learn map.
    templates_ = c.makeTemplateStore(defaults);
    learnMap_ = c.makeLearnMap(defaults);
    // 13. The control hub over the live stack, the templates and the receiver; it restores the
    //     last known good stack.
    receiverControl_ = std::make_unique<RoomReceiverControl>(receiver_);
    controlHub_ = c.makeControlHub(*styles_, *templates_, *receiverControl_, defaults);
    showHub_ = std::make_unique<ShowControlHub>(controlHub_);
    // 14. The recording store (it migrates the legacy folder and loads the index).
    recordings_ = c.makeRecordingStore();
    // 15. The USB camera controls store (it loads its file at once).
    if (c.makeUSBCameraControls) {
        usbCameraControls_ = c.makeUSBCameraControls();
    }
    // 16. The audio engines.
    audio_ = c.makeBeatEngine();
    programAudio_ = c.makeProgramAudio(ProgramAudioPreference(defaults).volume());
    // 18. The composition store (it loads its file at once).
    if (c.makeCompositions) {
        compositions_ = c.makeCompositions();
    }
    // 19. The activity guard, started at once.
    powerProvider_ = c.makePowerAssertionProvider();
    activityGuard_ = AppActivityGuard::make(
        std::make_shared<StagePowerAssertion>(powerProvider_), c.activityScheduler,
        [weak = std::weak_ptr(recordings_)] {
            auto store = weak.lock();
            return store && !store->activeRecordings().empty();
        },
        [weak = std::weak_ptr(receiver_)] {
            auto receiver = weak.lock();
            return receiver ? static_cast<int>(receiver->connectedIdentities().size()) : 0;
        });
    activityGuard_->start();
    // 20-22. The media server's supervisor with its credentials store, restart budget and log,
    //        beside the front (step 5).
    if (c.makeServerManager) {
        server_ = c.makeServerManager(front_);
    }
    if (server_) {
        // 23.
        PublishCounter::shared().observe(*server_, "ServerProcessManager");
        // 24. The receiver asks for a restart when the LAN address changes and reads which
        //     interface the rendered configuration pins; the manager's readiness cuts the
        //     receiver's redial delay short.
        receiver_->network().onRestartRequested = [weak = std::weak_ptr(server_)] {
            if (auto server = weak.lock()) {
                server->restartForNetworkChange();
            }
        };
        // The configuration pins the advertised interface (before the receiver has chosen
        // one, the interface it would choose).
        server_->rtcInterfaceProvider = [weak = std::weak_ptr(receiver_)] {
            auto receiver = weak.lock();
            if (!receiver) {
                return std::optional<std::string>();
            }
            if (receiver->network().advertisedInterfaceName) {
                return receiver->network().advertisedInterfaceName;
            }
            const auto selection = receiver->network().lanSelectionProvider
                                       ? receiver->network().lanSelectionProvider(std::nullopt)
                                       : std::nullopt;
            return selection ? selection->interfaceName : std::nullopt;
        };
        receiver_->network().renderedRTCInterfaceProvider = [weak = std::weak_ptr(server_)] {
            auto server = weak.lock();
            return server
                       ? std::pair(server->hasRenderedConfig(), server->renderedPinnedInterface())
                       : std::pair(false, std::optional<std::string>());
        };
        server_->onReady = [ready = std::move(server_->onReady), weak = std::weak_ptr(receiver_)] {
            if (ready) {
                ready();
            }
            if (auto receiver = weak.lock()) {
                receiver->reconnectNow();
            }
        };
        // 25. The already-running alert is the scenes' (AppScenes installs it).
    }
    // 26. Termination hooks:
    //   1. recordings: the RecordingStore finishes its recordings at quit.
    hooks_->recordings = recordings_;
    //   2. The receiver asks the store whether a camera is being recorded.
    receiver_->isRecordingCamera = [weak = std::weak_ptr(recordings_)](std::string_view identity) {
        auto store = weak.lock();
        return store && store->isRecordingCamera(identity);
    };
    //   3. A camera target that starts or stops re-evaluates the receiver's sink roles.
    recordings_->onCameraTargetsChanged = [weak = std::weak_ptr(receiver_)] {
        if (auto receiver = weak.lock()) {
            receiver->syncFrameSinkRoles();
        }
    };
    //   4-5. The server's synchronous and asynchronous stops, before any stop already set.
    if (server_) {
        hooks_->stopServer = [weak = std::weak_ptr(server_), front = std::weak_ptr(front_),
                              before = hooks_->stopServer] {
            // The front's sessions end before the server stops.
            if (auto signalling = front.lock()) {
                signalling->shutdown("server-shutdown");
            }
            if (auto server = weak.lock()) {
                server->stopAndWait();
            }
            if (before) {
                before();
            }
        };
        hooks_->stopServerAsync = [weak = std::weak_ptr(server_), front = std::weak_ptr(front_),
                                   before = hooks_->stopServerAsync](std::function<void()> done) {
            if (auto signalling = front.lock()) {
                signalling->shutdown("server-shutdown");
            }
            auto then = [before, done = std::move(done)]() mutable {
                if (before) {
                    before(std::move(done));
                } else if (done) {
                    done();
                }
            };
            if (auto server = weak.lock()) {
                server->shutdown(std::move(then));
            } else {
                then();
            }
        };
    }
    //   6. flushPersistence: the control transports stop taking commands, then the hub's
    //      waiting save is written, and the paired devices store's gathered one. The
    //      persistence is held, not the hub, which refers to objects the application owns.
    hooks_->flushPersistence = [this, persistence = controlHub_->persistence().shared_from_this()] {
        if (transports_) {
            transports_->stopAll();
        }
        persistence->flush();
        flushPairedDevices(pairedDevices_);
        if (usbCameraControls_) {
            usbCameraControls_->flush();
        }
        if (compositions_) {
            compositions_->flushPersistence();
        }
    };
    // 28. The performance monitor, sampling at once, over the pipeline's render scale; with
    //     the receiver gone it counts one camera.
    if (c.makePerformanceMonitor) {
        performance_ = c.makePerformanceMonitor(
            styles_->renderScaleController(), [weak = std::weak_ptr(receiver_)] {
                auto receiver = weak.lock();
                return receiver ? static_cast<std::int64_t>(receiver->connectedIdentities().size())
                                : std::int64_t{1};
            });
    }
    // 29. The stall watchdog, started at once.
    if (c.makeStallWatchdog) {
        stallWatchdog_ = c.makeStallWatchdog(
            [weak = std::weak_ptr(receiver_)] {
                auto receiver = weak.lock();
                return receiver ? static_cast<std::int64_t>(receiver->connectedIdentities().size())
                                : std::int64_t{0};
            },
            [weak = std::weak_ptr(performance_)] {
                auto monitor = weak.lock();
                return monitor ? monitor->mainQueueWorstMs() : 0.0;
            });
    }
    if (c.makeHeapTrimmer) {
        heapTrimmer_ = c.makeHeapTrimmer();
    }
    // 30. The live performance snapshot, served as "/perf" through the hub (the recording
    //     store's use of it and the thermal state come with them).
    if (c.makePressureMonitor) {
        pressure_ = c.makePressureMonitor();
    }
    perfProvider_ = std::make_shared<LivePerfProvider>(LivePerfProvider::Sources{
        .performance = performance_,
        .receiver = receiver_,
        .pipeline = styles_,
        .thermalState = [weak = std::weak_ptr(pressure_)]() -> std::optional<ThermalState> {
            auto monitor = weak.lock();
            return monitor ? std::optional(monitor->currentThermalState()) : std::nullopt;
        },
        .serverState = [weak = std::weak_ptr(server_)]() -> std::string {
            auto server = weak.lock();
            return server ? std::string(stateName(server->state().kind)) : "idle";
        },
        .recordingFramesDropped = [weak = std::weak_ptr(recordings_)] {
            std::int64_t dropped = 0;
            if (auto store = weak.lock()) {
                for (const auto& line : store->activeRecordingDiagnostics()) {
                    dropped += line.droppedFrameCount;
                }
            }
            return dropped;
        }});
    controlHub_->perfProvider = perfProvider_;
    recordings_->perfProvider = perfProvider_;
    // 31. The recording store's count of frames the flash guard held.
    recordings_->flashGuardHeldFrames = [weak = std::weak_ptr(styles_)] {
        auto pipeline = weak.lock();
        return pipeline ? std::int64_t{pipeline->flashGuard().gate.heldFrames} : std::int64_t{0};
    };
    // 32. Camera events reach the telemetry of the running sessions.
    receiver_->onCameraEvent = [weak = std::weak_ptr(recordings_)](const CameraEvent& event) {
        if (auto store = weak.lock()) {
            store->recordCameraEvent(event);
        }
    };
    // 33. The control hub's Syphon and stream outputs.
    if (c.makeSyphon) {
        syphon_ = c.makeSyphon(defaults);
        controlHub_->setSyphon(syphon_);
    }
    if (c.makeStreamOutput) {
        stream_ = c.makeStreamOutput();
    }
    if (stream_) {
        controlHub_->setStream(stream_);
        hooks_->stopStream = [weak = std::weak_ptr(stream_)] {
            if (auto stream = weak.lock()) {
                stream->stop();
            }
        };
    }
    // 34. The pressure monitor steers the render scale and frees idle GPU resources under
    //     memory pressure, the receiver's composition effects of cameras not shown among them.
    if (pressure_) {
        pressure_->onThermal = [weak = std::weak_ptr(styles_)](ThermalState state) {
            if (auto pipeline = weak.lock()) {
                pipeline->renderScaleController().recordThermalState(state);
            }
        };
        pressure_->onMemoryPressure = [weak = std::weak_ptr(styles_),
                                       receiver = std::weak_ptr(receiver_)](unsigned long) {
            if (auto pipeline = weak.lock()) {
                pipeline->renderScaleController().recordMemoryPressure();
                pipeline->releaseIdleVisualizerResources();
            }
            if (auto camera = receiver.lock()) {
                camera->releaseIdleCompositionEffects();
            }
        };
        pressure_->start(true);
    }
    // 35. The Auto Smart director's receiver, pipeline and audio references, all weak.
    if (auto director = AutoSmartModeDirector::in(*styles_)) {
        director->setReceiver(std::make_shared<RoomAutoSmartCameras>(receiver_));
        director->setPipeline(styles_);
        director->setAudio(std::make_shared<AudioBeatEngineBeats>(audio_));
        director->setDefaults(*defaults_);
    }
    // 36. The pipeline's audio frames: the beat engine's newest frame, at most 0.5 s old.
    styles_->setAudioFrameProvider([weak = std::weak_ptr(audio_)]() -> std::optional<AudioFrame> {
        if (auto engine = weak.lock()) {
            return engine->latestAudioFrame();
        }
        return std::nullopt;
    });
    // 37. Room control: the receiver's data topic goes through a bridge over the hub, the
    //     senders classed by the paired devices store, with an aggregate limiter of its own.
    receiver_->installControlBridge(controlHub_, MainQueue::sharedClock());
    // 38. Every camera frame the receiver takes in goes to the recording store.
    receiver_->recordingTap = [weak = std::weak_ptr(recordings_)](std::string_view identity,
                                                                  const Image& image) {
        if (auto store = weak.lock()) {
            store->appendCameraFrame(identity, image);
        }
    };
    // 39. The program audio engine's buffer consumer: the output recording's half reads the
    //     output writer under its box's lock; the stream's hands each buffer to the running
    //     session on the audio thread.
    ProgramAudioEngine::BufferConsumer streamHalf;
    if (stream_) {
        ProgramAudioEngine* engine = programAudio_.get();
        streamHalf =
            StreamOutput::programAudioTap(stream_, [engine] { return engine->tapSampleRate(); });
    }
    programAudio_->setBufferConsumer(ProgramAudioEngine::route(
        [weak = std::weak_ptr(recordings_)](const ProgramAudioBuffer& buffer, double captureTime) {
            auto store = weak.lock();
            if (!store) {
                return;
            }
            if (auto writer = store->activeOutputSessionBox().get()) {
                writer->append(buffer, captureTime);
            }
        },
        std::move(streamHalf)));
    // 40. Whether the program audio runs.
    if (stream_) {
        stream_->isProgramAudioRunning = [weak = std::weak_ptr(programAudio_)] {
            auto engine = weak.lock();
            return engine && engine->isRunning();
        };
    }
    // 41. The recording store's program audio format: the program audio tap's.
    recordings_->programAudioFormat = [weak = std::weak_ptr(programAudio_)] {
        auto engine = weak.lock();
        return engine ? engine->currentTapFormat() : std::nullopt;
    };
    // 42. The saved audio input, for both engines (restarted when they already run).
    const auto device = defaults.string(savedAudioInputKey);
    audio_->currentDeviceUID = device;
    if (audio_->isRunning()) {
        audio_->restartCapture();
    }
    programAudio_->currentDeviceUID = device;
    if (programAudio_->isRunning()) {
        programAudio_->restartCapture();
    }
}

std::unique_ptr<StagePowerAssertion> LumetraApp::makePowerAssertion() const {
    return std::make_unique<StagePowerAssertion>(powerProvider_);
}

void LumetraApp::makeSceneObjects() {
    if (sceneObjectsMade_) {
        return;
    }
    sceneObjectsMade_ = true;
    // The update controller, with the main bundle.
    if (makeUpdateController_) {
        updates_ = makeUpdateController_();
    }
    // The output driver, over the receiver and the live stack.
    programRecordingDriver_ = makeProgramRecordingDriver_(*this);
    // The receiver as the show commands and the header use it.
    showReceiver_ = std::make_unique<RoomShowReceiver>(receiver_);
    // The control transports over the hub, not started.
    accessStore_ = makeAccessStore_(*defaults_);
    transports_ = makeTransports_(*this);
    // This computer's cameras, not started.
    if (receiver_) {
        if (auto localCameras = makeLocalCameras_ ? makeLocalCameras_() : std::nullopt) {
            receiver_->attachLocalCameras(std::move(*localCameras));
        }
        receiver_->usbCameraControls = usbCameraControls_;
    }
    // OutputConfig and OutputPresence come here.
    // The media library over the application's "Media" folder.
    media_ = makeMediaStore_();
    // The first-run onboarding's state over the defaults.
    onboarding_ = std::make_unique<OnboardingState>(*defaults_);
    // The crash report prompt over the previous session's judgement; its mail goes out through
    // the support contact.
    CrashReportPrompt::Actions promptActions;
    promptActions.openContact = [](const std::string& report) {
        SupportContact::openInBackground(report, MainQueue::shared());
    };
    crashPrompt_ = CrashReportPrompt::make(
        previousSessionOutcome_ ? previousSessionOutcome_()
                                : CrashCapture::PreviousSessionOutcome::clean(),
        *defaults_, MainQueue::shared(), std::move(promptActions));
}

void LumetraApp::registerDiagnosticsProvider() {
    if (!makeDiagnosticsProvider_) {
        return;
    }
    DiagnosticsActions& actions = DiagnosticsActions::shared();
    actions.setProvider(makeDiagnosticsProvider_(*this));
    // The facts that are slow to read are refreshed off the main thread before each report.
    actions.refreshSlowFacts = [](DiagnosticsActions::Done done) {
        DiagnosticsReport::SlowFacts::refreshCached(MainQueue::sharedPointer(), std::move(done));
    };
    actions.startDevDumpIfEnabled();
    // The termination path writes the developer dump a last time, before anything stops.
    hooks_->writeDiagnosticsDump = [] {
        if (const auto& dump = DiagnosticsActions::shared().devDump()) {
            dump->writeForTermination();
        }
    };
}

LumetraApp::~LumetraApp() {
    // The receiver can outlive the application (a view's last post holds it): the network
    // watch's threads end with the application, whoever still holds the source.
    if (networkChanges_) {
        networkChanges_->stop();
    }
    // The actions outlive the application: their provider must not reach it.
    if (makeDiagnosticsProvider_) {
        DiagnosticsActions::shared().setProvider({});
        DiagnosticsActions::shared().refreshSlowFacts = {};
    }
    // The hooks outlive the application: their flush must not reach it.
    if (controlHub_) {
        hooks_->flushPersistence = [persistence = controlHub_->persistence().shared_from_this(),
                                    pairedDevices = pairedDevices_,
                                    usbControls = usbCameraControls_,
                                    compositions = compositions_] {
            persistence->flush();
            flushPairedDevices(pairedDevices);
            if (usbControls) {
                usbControls->flush();
            }
            if (compositions) {
                compositions->flushPersistence();
            }
        };
    }
}

DiagnosticsReport::Snapshot LumetraApp::captureDiagnostics(DiagnosticsReport::Sources in) const {
    if (receiver_) {
        in.receiver = RoomReceiverDiagnostics::facts(*receiver_);
    }
    in.hub = controlHub_.get();
    in.pipeline = styles_.get();
    in.transports = transports_.get();
    in.performance = performance_.get();
    in.recordingStore = recordings_.get();
    in.programAudio = programAudio_.get();
    in.updates = updates_.get();
    in.serverProcess = server_.get();
    in.syphonOutput = syphon_.get();
    in.streamOutput = stream_.get();
    if (server_) {
        in.credentials = &ServerConfig::credentials();
    }
    if (pressure_) {
        in.thermalState =
            std::string(SystemHealthAdvisory::thermalName(pressure_->currentThermalState()));
        in.powerLine = pressure_->powerLine();
        in.lowPowerMode = pressure_->isLowPowerMode();
    } else {
        in.powerLine = SystemHealthAdvisory::powerLine(false, false, ThermalState::nominal);
    }
    if (diagnosticsUIFacts_) {
        diagnosticsUIFacts_(in);
    }
    // Made at launch by the first frame; the report never makes it.
    if (!in.gpuName) {
        if (const GPUDevice* device = GLRenderContext::existingDevice()) {
            in.gpuName = device->renderer() + " · " + device->version();
        }
    }
    in.gpuAllocatedMB = Texture::census().bytes >> 20;
    in.slow = DiagnosticsReport::SlowFacts::cache().value();
    // Before the first slow refresh, the interface the receiver advertises.
    if (receiver_ && !in.slow.lanPrimary && receiver_->lanIP() != "\u2014") {
        in.slow.lanPrimary = DiagnosticsReport::SlowFacts::LANEntry{
            receiver_->network().advertisedInterfaceName.value_or("unknown"), receiver_->lanIP()};
        for (const auto& candidate : receiver_->network().lanCandidates) {
            in.slow.lanCandidates.push_back({candidate.name, candidate.addr});
        }
    }
    in.localNetworkLine = HostNetworkEnvironment::shared().localNetworkLine();
    in.firewallLine = HostNetworkEnvironment::shared().firewallLine();
    in.programVolume = ProgramAudioPreference().volume();
    if (in.userNames.empty()) {
        in.userNames = DiagnosticsReport::currentUserNames();
    }
    if (in.homeFolder.empty()) {
        in.homeFolder = XDGPaths::home().string();
    }
    return DiagnosticsReport::capture(in);
}

}  // namespace lumetra
