#pragma once

#include "Diagnostics/CrashCapture.h"
#include "Diagnostics/EventLog.h"
#include "Diagnostics/GPUErrorMonitor.h"
#include "Diagnostics/HostNameResolver.h"
#include "Diagnostics/ServerLogHealth.h"
#include "Diagnostics/SupportRedactor.h"
#include "Output/PipeWireFrameSharing.h"
#include "Output/Stream/StreamDiagnostics.h"
#include "Platform/Text/ISO8601.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class MainQueue;

// One picture of the running application for support, and its plain-text report. The
// snapshot is a plain value; the report is a pure function of it, masked before it is returned.
struct DiagnosticsReport {
    struct CameraLine {
        std::string identity;
        std::string displayName;
        std::string status;
        std::optional<std::string> battery;
        std::optional<std::string> thermal;
        bool isGuestNamed = false;
        std::optional<std::string> admission;
        std::optional<std::string> client;
        std::optional<std::string> latency;
        std::optional<std::string> captureFormat;
        std::optional<std::string> hubWarning;
        bool clientOutdated = false;
        bool operator==(const CameraLine&) const = default;
    };

    struct StreamHealthLine {
        std::string identity;
        std::string quality;
        std::optional<double> bitrateKbps;
        std::optional<double> packetLossPercent;
        std::optional<double> jitterMs;
        std::optional<double> roundTripMs;
        std::optional<double> decodedFPS;
        std::optional<double> appDeliveredFPS;
        std::optional<double> coalescedFPS;
        std::string resolution = "--";
        std::optional<std::int64_t> framesDroppedDelta;
        bool operator==(const StreamHealthLine&) const = default;
    };

    struct ErrorLine {
        WallClockTime at;
        std::string commandType;
        std::string outcome;
        std::optional<std::string> detail;
        bool operator==(const ErrorLine&) const = default;
    };

    struct PublishCountLine {
        std::string label;
        std::int64_t count = 0;
        bool operator==(const PublishCountLine&) const = default;
    };

    struct RecordingLine {
        std::string displayLabel;
        std::int64_t droppedFrameCount = 0;
        bool operator==(const RecordingLine&) const = default;
    };

    // What describes the machine and never changes while the process runs.
    struct SystemFacts {
        std::string hardwareModel = "unknown";
        std::string chip = "unknown";
        std::int64_t memoryGB = 0;
        std::int64_t performanceCores = 0;
        std::int64_t efficiencyCores = 0;
        std::int64_t gpuWorkingSetMB = 0;
        std::int64_t gpuAllocatedMB = 0;
        bool lowPowerMode = false;
        std::string installLocation = "other";
        // Beside the install location's words: the executable's path, the home written "~".
        std::string installPath;
        // "Ubuntu 24.04 LTS · kernel 6.8.0" (os-release and uname).
        std::string osVersion;
        bool operator==(const SystemFacts&) const = default;

        // The facts of this machine, read once (thread safe) and kept for the process.
        static const SystemFacts& stable();
        // The reading behind stable, over a root folder tests replace.
        static SystemFacts read(const std::filesystem::path& root = "/");
        // Bytes of memory to whole GiB, to the nearest.
        static std::int64_t memoryGBFromBytes(std::uint64_t bytes);
    };

    class SlowFactsCache;

    // Facts that take tools, files or name services: gathered off the main thread, cached.
    struct SlowFacts {
        struct LANEntry {
            std::string name;
            std::string addr;
            bool operator==(const LANEntry&) const = default;
        };
        std::optional<std::string> tlsSummary;
        std::string serverLogTail;
        std::string hostLocalizedName;
        std::optional<LANEntry> lanPrimary;
        std::vector<LANEntry> lanCandidates;
        // The camera permission of the video nodes, read here since it touches /dev.
        std::string cameraAuthorization = "not determined";
        bool operator==(const SlowFacts&) const = default;

        static SlowFactsCache& cache();

        // Gathers fresh facts on the queue "lumetra.diagnostics.facts", stores them in the
        // cache and then posts done to the main queue. Refreshes finish in the order started,
        // so the last one started is the one kept. Any thread.
        static void refreshCached(std::shared_ptr<MainQueue> main, std::function<void()> done);
        // The facts now, with the media server's log and the web camera's certificate at
        // these paths; also warms SystemFacts::stable. Blocking: never on the main thread.
        static SlowFacts gather(const std::filesystem::path& logFile,
                                const std::filesystem::path& certificate);

        // The last maxBytes of a file as UTF-8 text (invalid sequences replaced); empty
        // when it cannot be read. Blocking.
        static std::string readTail(const std::filesystem::path& file, std::size_t maxBytes);
        // "authorized" when every /dev/video* node is readable and writable, "denied" when one
        // is not, "not determined" without one. Blocking.
        static std::string cameraAuthorizationOf(const std::filesystem::path& devFolder = "/dev");
        // systemd-hostnamed's PrettyHostname on the system bus (or the bus at the address);
        // empty without it. Blocking.
        static std::string prettyHostName(
            const std::optional<std::string>& systemBusAddress = std::nullopt);
    };

    // The last completed refresh's slow facts; the empty facts before one. Any thread.
    class SlowFactsCache {
    public:
        SlowFacts value() const;
        void store(SlowFacts facts);

    private:
        mutable std::mutex lock;
        SlowFacts facts;
    };

    struct Snapshot {
        std::string appVersion;
        std::optional<std::string> buildSHA;
        std::optional<std::string> serverPinSHA256;
        std::string osVersion;
        std::string roomName;
        std::string serverURL;
        std::string connectionStatus;
        bool isConnected = false;
        double fps = 0;
        std::int64_t framesReceived = 0;
        std::vector<std::string> transportExposure;
        std::vector<CameraLine> cameras;
        std::vector<StreamHealthLine> streamHealth;
        std::map<std::string, std::int64_t> usbCaptureDropped;
        double cpuPercent = 0;
        double memoryMB = 0;
        double renderFPS = 0;
        double renderFrameAverageMs = 0;
        double renderFrameP95Ms = 0;
        std::string renderScaleLabel;
        GPUErrorMonitor::Snapshot gpu;
        std::string thermalState = "unknown";
        std::string powerLine;
        double mainQueueLatencyMs = 0;
        double mainQueueWorstMs = 0;
        int openFiles = 0;
        int openFilesSoftLimit = 0;
        double sessionUptimeSeconds = 0;
        double peakFootprintMB = 0;
        std::vector<PublishCountLine> publishCounts;
        std::vector<ErrorLine> recentErrors;
        std::vector<RecordingLine> activeRecordings;
        std::optional<std::string> lastRecordingError;
        std::optional<std::string> recordingAlert;
        std::vector<std::string> knownSecrets;
        CrashCapture::PreviousSessionOutcome previousSessionOutcome;
        bool webCameraRunning = false;
        std::uint16_t webCameraPort = 0;
        bool webCameraTLSActive = false;
        std::optional<std::string> webCameraFailureReason;
        bool hasNetwork = false;
        bool programAudioEnabled = false;
        bool programAudioStarting = false;
        bool programAudioPermissionDenied = false;
        std::string programAudioDeviceName = "System default";
        int programAudioVolumePercent = 80;
        bool outputRecordingActive = false;
        bool outputRecordingHasAudioTrack = false;
        bool updatesArmed = false;
        std::optional<std::string> updatesFeedHost;
        std::optional<bool> updatesAutomaticChecks;
        std::optional<WallClockTime> updatesLastCheck;
        std::optional<std::string> updatesLastResult;
        std::optional<std::string> updatesLastDecision;
        std::int64_t serverCPUWarningCount = 0;
        std::optional<double> serverCPULastLoad;
        // The media server's own trouble lines in the recent log.
        ServerLogHealth::Trouble serverTrouble;
        std::optional<std::string> rtcInterfaceDescription;
        std::int64_t candidateMismatchCount = 0;
        std::optional<std::string> localServerSummary;
        std::string localDialURL = "ws://127.0.0.1:7880";
        std::vector<std::string> storageIssues;
        std::optional<std::string> buildDate;
        std::optional<std::string> lanInterface;
        std::optional<std::string> lanAddress;
        std::vector<std::string> lanCandidates;
        std::optional<std::string> bonjourHost;
        std::optional<std::string> webCameraListenerState;
        std::optional<std::string> tlsSummary;
        std::string localNetworkLine;
        std::string firewallLine;
        std::int64_t localServerRestarts = 0;
        std::optional<std::string> gpuName;
        SystemFacts system;
        bool isBlackout = false;
        bool isFrozen = false;
        std::string flashGuardLine;
        std::string weakCamerasLine = "Weak cameras: none";
        bool testPatternOn = false;
        bool outputWindowOpen = false;
        std::optional<std::string> outputDisplayName;
        FrameSharingDiagnostics syphon;
        StreamDiagnostics stream = StreamDiagnostics::off();
        std::vector<std::string> displays;
        std::vector<std::string> activeStyleIDs;
        std::vector<std::string> activeEffectIDs;
        std::vector<std::string> activeVisualizerIDs;
        std::string cameraAuthorization = "not determined";
        std::vector<std::string> blockedIdentities;
        std::vector<EventLog::Entry> events;
        RedactionContext redaction;
        // "x11 · GNOME · xcb": the session type, the desktop and Qt's platform.
        std::string session;
    };

    // What the receiver tells the report (its own object or an adapter answers it).
    struct ReceiverFacts {
        std::string roomName = "lumetra-room";
        std::string serverURL = "—";
        // The address the receiver dials the room at.
        std::string localDialURL = "ws://127.0.0.1:7880";
        std::string status = "Idle";
        bool isConnected = false;
        double fps = 0;
        std::int64_t framesReceived = 0;
        std::vector<CameraLine> cameras;
        std::vector<StreamHealthLine> streamHealth;
        std::map<std::string, std::int64_t> usbCaptureDropped;
        std::string weakCamerasLine = "Weak cameras: none";
        std::vector<std::string> blockedIdentities;
        std::vector<std::string> guestNames;
        bool webCameraRunning = false;
        std::uint16_t webCameraPort = 0;
        bool webCameraTLSActive = false;
        std::optional<std::string> webCameraFailureReason;
        std::optional<std::string> webCameraListenerState;
        bool hasNetwork = false;
    };

    // One screen as the UI reads it (name and model, logical size, device pixel ratio).
    struct Screen {
        std::string name;
        double width = 0;
        double height = 0;
        double scale = 1;
    };

    // Everything capture reads: each pointer may be absent, and then its fixed value is used.
    // The values beside them are the application's published ones, read on the main thread.
    struct Sources {
        ReceiverFacts receiver;
        const class ControlHub* hub = nullptr;
        const class StylePipeline* pipeline = nullptr;
        const class ControlTransportBox* transports = nullptr;
        const class PerformanceMonitor* performance = nullptr;
        const class RecordingStore* recordingStore = nullptr;
        const class ProgramAudioEngine* programAudio = nullptr;
        const class UpdateController* updates = nullptr;
        const class ServerProcessManager* serverProcess = nullptr;
        const class PipeWireFrameSharing* syphonOutput = nullptr;
        const class StreamOutput* streamOutput = nullptr;
        const EventLog* eventLog = nullptr;
        const GPUErrorMonitor* gpuMonitor = nullptr;
        // The media server's credentials and what is derived from them, once they exist.
        const struct ServerCredentials* credentials = nullptr;
        // Further secrets the application holds: the web join secret, the pairing code.
        std::vector<std::string> moreSecrets;
        bool testPatternOn = false;
        // From the pressure monitor and the host network environment.
        std::string thermalState = "nominal";
        std::string powerLine;
        bool lowPowerMode = false;
        std::string localNetworkLine = "Local Network: granted";
        std::string firewallLine = "Firewall: not checked";
        SlowFacts slow;
        std::vector<Screen> screens;
        bool outputWindowOpen = false;
        std::optional<std::string> outputDisplayName;
        std::string session;
        std::optional<std::string> gpuName;
        std::int64_t gpuWorkingSetMB = 0;
        std::int64_t gpuAllocatedMB = 0;
        std::string programAudioDeviceName = "System default";
        double programVolume = 0.8;
        std::optional<std::string> localHostName;
        // The user's login and real names and home folder.
        std::vector<std::string> userNames;
        std::string homeFolder;
    };

    // Main thread; reads only values already in memory, changes nothing but starting the
    // host name lookup.
    static Snapshot capture(const Sources& sources,
                            HostNameResolver& resolver = HostNameResolver::shared());
    // "Studio 2560x1440 @2x".
    static std::string screenLine(const Screen& screen);
    // The login name and real name of this process's user, from the password database.
    static std::vector<std::string> currentUserNames();

    // The masked plain-text report; pure, any thread.
    static std::string render(const Snapshot& snapshot);
    // "1d 1h 1m", "1h 0m", "0m 59s".
    static std::string uptimeText(double seconds);
};

}  // namespace lumetra
