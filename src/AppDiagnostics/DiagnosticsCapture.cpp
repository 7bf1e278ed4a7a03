/*
 * Gathers one diagnostics snapshot by copying facts out of the sources handed in and out of a few
 * process-wide objects. Optional subsystems come as pointers, and a null one leaves its fields at
 * their defaults. Beside the reported facts it collects the names and secrets that exported text
 * has to mask, so a new source that holds a secret must add it here too.
 */
#include "AppDiagnostics/DiagnosticsReport.h"
#include "AppDiagnostics/PerformanceMonitor.h"
#include "Audio/ProgramAudioEngine.h"
#include "Control/ControlHub.h"
#include "Control/LumetraServerVersion.h"
#include "Control/Transports/ControlTransportBox.h"
#include "Diagnostics/FileDescriptorBudget.h"
#include "Diagnostics/PublishCounter.h"
#include "Diagnostics/ServerLogHealth.h"
#include "LiveStack/StylePipeline.h"
#include "MediaServer/ServerCredentials.h"
#include "MediaServer/ServerProcessManager.h"
#include "Output/Stream/StreamOutput.h"
#include "Pairing/NetworkInfo.h"
#include "Persistence/PersistenceHealth.h"
#include "Recording/RecordingStore.h"
#include "Resources/BuildInfo.h"
#include "Updates/UpdateController.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace lumetra {

std::string DiagnosticsReport::screenLine(const Screen& screen) {
    // The cast truncates toward zero, so 1512.7 prints as 1512. Infinity and NaN become 0 first,
    // because converting them to an integer is undefined.
    const auto whole = [](double value) {
        return std::to_string(static_cast<std::int64_t>(std::isfinite(value) ? value : 0));
    };
    return screen.name + " " + whole(screen.width) + "x" + whole(screen.height) + " @" +
           whole(screen.scale) + "x";
}

// Gives the login name first, then the real name if there is one. The list is empty when the
// lookup fails or the user has no entry.
std::vector<std::string> DiagnosticsReport::currentUserNames() {
    std::vector<std::string> names;
    passwd entry{};
    passwd* found = nullptr;
    // The strings of the entry are stored in this buffer, so it must stay alive and unchanged
    // while found is read below.
    std::vector<char> buffer(16384);
    // A user without an entry is reported as 0 with a null found, so the return value alone does
    // not prove success.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return names;
    }
    if (found->pw_name && found->pw_name[0]) {
        names.emplace_back(found->pw_name);
    }
    // The real name is the first comma-separated field of the GECOS text.
    if (found->pw_gecos && found->pw_gecos[0]) {
        std::string real(found->pw_gecos);
        // Without a comma find returns npos and substr keeps the whole text. "Front Desk,Room 4,,"
        // gives "Front Desk".
        real = real.substr(0, real.find(','));
        // A real name equal to the login name is listed once.
        if (!real.empty() && std::ranges::find(names, real) == names.end()) {
            names.push_back(real);
        }
    }
    return names;
}

namespace {

// Copies the IDs into a vector and sorts them, so the report shows the same order for the same
// set, whatever order the set iterates in.
template <typename Set>
std::vector<std::string> sorted(const Set& set) {
    std::vector<std::string> ids(set.begin(), set.end());
    std::ranges::sort(ids);
    return ids;
}

// Keeps the first occurrence of each secret. An empty one is dropped, because an empty string
// matches at every position of a text and cannot be masked.
void addSecret(std::vector<std::string>& secrets, const std::string& secret) {
    if (!secret.empty() && std::ranges::find(secrets, secret) == secrets.end()) {
        secrets.push_back(secret);
    }
}

}  // namespace

DiagnosticsReport::Snapshot DiagnosticsReport::capture(const Sources& in,
                                                       HostNameResolver& resolver) {
    Snapshot s;
    const ReceiverFacts& receiver = in.receiver;
    s.cameras = receiver.cameras;
    s.streamHealth = receiver.streamHealth;
    s.usbCaptureDropped = receiver.usbCaptureDropped;
    s.weakCamerasLine = receiver.weakCamerasLine;
    s.blockedIdentities = receiver.blockedIdentities;
    // Sorted so that two captures of the same identities give the same list.
    std::ranges::sort(s.blockedIdentities);

    if (in.slow.lanPrimary) {
        s.lanInterface = in.slow.lanPrimary->name;
        s.lanAddress = in.slow.lanPrimary->addr;
    }
    for (const auto& candidate : in.slow.lanCandidates) {
        s.lanCandidates.push_back(candidate.name + " " + candidate.addr);
    }
    s.bonjourHost = NetworkInfo::bonjourHost(in.localHostName);
    for (const auto& screen : in.screens) {
        s.displays.push_back(screenLine(screen));
    }
    s.outputWindowOpen = in.outputWindowOpen;
    s.outputDisplayName = in.outputDisplayName;

    // Names that exported text masks.
    s.redaction.guestNames = receiver.guestNames;
    // The resolver is started before it is asked. While it has no name, the placeholder "unknown"
    // stands in, and the loop below has to filter it out again.
    resolver.start();
    const std::string resolved = resolver.resolved().value_or("unknown");
    for (const std::string& candidate : {*s.bonjourHost, resolved, in.slow.hostLocalizedName}) {
        // Masking the placeholder would blank out an ordinary word wherever the report uses it.
        // The search keeps a name that several sources agree on from being listed more than once.
        if (!candidate.empty() && candidate != "unknown" &&
            std::ranges::find(s.redaction.hostNames, candidate) == s.redaction.hostNames.end()) {
            s.redaction.hostNames.push_back(candidate);
        }
    }
    s.redaction.userNames = in.userNames;
    s.redaction.homeFolder = in.homeFolder;

    if (in.hub) {
        std::vector<ErrorLine> failures;
        for (const auto& entry : in.hub->recentCommands()) {
            // Whatever is not an "ack" counts as a failure, so a new kind of outcome shows up here
            // without a change.
            if (entry.outcome != "ack") {
                failures.push_back({entry.at, entry.commandType, entry.outcome, entry.detail});
            }
        }
        // Keeps the last ten failures in the hub's order: 14 failures give first = 4 and entries 4
        // to 13, while ten or fewer give 0 and keep them all. The size is compared before
        // subtracting because an unsigned difference would wrap instead of going negative.
        const std::size_t first = failures.size() > 10 ? failures.size() - 10 : 0;
        s.recentErrors.assign(failures.begin() + static_cast<std::ptrdiff_t>(first),
                              failures.end());
    }
    if (in.recordingStore) {
        for (const auto& line : in.recordingStore->activeRecordingDiagnostics()) {
            s.activeRecordings.push_back({line.displayLabel, line.droppedFrameCount});
        }
        s.lastRecordingError = in.recordingStore->lastError();
        s.recordingAlert = in.recordingStore->recordingAlertSummary();
        s.outputRecordingActive = in.recordingStore->isRecordingOutput();
        s.outputRecordingHasAudioTrack = in.recordingStore->outputRecordingHasAudioTrack();
    }
    s.programAudioDeviceName = in.programAudioDeviceName;
    {
        // The three analyses read the same log tail, so their results describe the same state of
        // the log.
        const auto cpu = ServerLogHealth::analyzeHighCPULoad(in.slow.serverLogTail, 500);
        s.serverCPUWarningCount = cpu.count;
        s.serverCPULastLoad = cpu.lastLoad;
        s.serverTrouble = ServerLogHealth::analyzeTrouble(in.slow.serverLogTail, 500);
        s.candidateMismatchCount =
            ServerLogHealth::analyzeCandidateMismatch(in.slow.serverLogTail, 500);
    }

    s.appVersion = std::string(lumetraServerVersion());
    if (BuildInfo::sha[0] != '\0') {
        s.buildSHA = BuildInfo::sha;
    }
    s.osVersion = SystemFacts::stable().osVersion;

    s.roomName = receiver.roomName;
    s.serverURL = receiver.serverURL;
    s.localDialURL = receiver.localDialURL;
    s.connectionStatus = receiver.status;
    s.isConnected = receiver.isConnected;
    s.fps = receiver.fps;
    s.framesReceived = receiver.framesReceived;
    if (in.transports) {
        s.transportExposure = in.transports->exposureSummary();
    }

    if (in.performance) {
        const auto& p = *in.performance;
        s.cpuPercent = p.processCPUPercent();
        s.memoryMB = p.memoryFootprintMB();
        s.renderFPS = p.renderFPS();
        s.renderFrameAverageMs = p.renderFrameAverageMs();
        s.renderFrameP95Ms = p.renderFrameP95Ms();
        s.renderScaleLabel = p.renderScaleLabel();
        s.mainQueueLatencyMs = p.mainQueueLatencyMs();
        s.mainQueueWorstMs = p.mainQueueWorstMs();
        // Clamped so that a launch time later than the current reading gives 0 and not a negative
        // uptime.
        s.sessionUptimeSeconds = std::max(0.0, p.now() - p.launchedAt());
        s.peakFootprintMB = p.peakFootprintMB();
    }
    // Unlike the optional subsystems, a missing monitor falls back to the shared one, so the GPU
    // facts are filled in either way. The event log at the end works the same way.
    s.gpu = (in.gpuMonitor ? *in.gpuMonitor : GPUErrorMonitor::shared()).snapshot();
    s.thermalState = in.thermalState;
    s.powerLine = in.powerLine;
    const auto files = FileDescriptorBudget::snapshot();
    s.openFiles = files.open;
    s.openFilesSoftLimit = files.soft;
    for (const auto& entry : PublishCounter::shared().snapshot()) {
        s.publishCounts.push_back({entry.label, entry.count});
    }

    // Every secret the application holds, so that no line can leak one.
    if (in.credentials) {
        addSecret(s.knownSecrets, in.credentials->apiSecret);
        addSecret(s.knownSecrets, in.credentials->apiKey);
        // Text can also carry the values derived from the credentials, which masking the API key
        // and secret alone would not cover.
        const auto derived = JanusSecrets::derive(*in.credentials);
        for (const auto* secret : {&derived.apiSecret, &derived.adminSecret,
                                   &derived.videoroomAdminKey, &derived.roomSecret}) {
            addSecret(s.knownSecrets, *secret);
        }
    }
    if (in.transports) {
        addSecret(s.knownSecrets, in.transports->accessPolicy().authToken);
    }
    if (in.streamOutput) {
        // A stream output may have no key, in which case there is nothing to add.
        if (auto key = in.streamOutput->effectiveKey()) {
            addSecret(s.knownSecrets, *key);
        }
    }
    for (const auto& secret : in.moreSecrets) {
        addSecret(s.knownSecrets, secret);
    }

    s.previousSessionOutcome = CrashCapture::previousSessionOutcome();
    s.webCameraRunning = receiver.webCameraRunning;
    s.webCameraPort = receiver.webCameraPort;
    s.webCameraTLSActive = receiver.webCameraTLSActive;
    s.webCameraFailureReason = receiver.webCameraFailureReason;
    s.hasNetwork = receiver.hasNetwork;

    if (in.programAudio) {
        s.programAudioEnabled = in.programAudio->isRunning();
        s.programAudioStarting = in.programAudio->isStarting();
        s.programAudioPermissionDenied = in.programAudio->permissionDenied();
    }
    // Rounded before the cast, which would otherwise truncate: in double precision 0.29 * 100 is
    // slightly below 29 and would be reported as 28.
    s.programAudioVolumePercent = static_cast<int>(std::round(in.programVolume * 100));

    if (in.updates) {
        s.updatesArmed = in.updates->isConfigured();
        s.updatesFeedHost = in.updates->feedHost();
        // The updates object can exist without a controller. Only the automatic-check field then
        // keeps its default; the recorded activity below is copied regardless.
        if (const auto* updater = in.updates->controller()) {
            s.updatesAutomaticChecks = updater->automaticallyChecksForUpdates();
        }
        const auto& activity = in.updates->activityRecorder.activity;
        s.updatesLastCheck = activity.lastCheckDate;
        s.updatesLastResult = activity.lastResult;
        s.updatesLastDecision = activity.lastDecision;
    }
    if (in.serverProcess) {
        const auto& pinned = in.serverProcess->renderedPinnedInterface();
        // A pinned "eth0" reads "eth0 (+loopback)".
        s.rtcInterfaceDescription = pinned ? *pinned + " (+loopback)" : std::string("unpinned");
        s.localServerSummary = in.serverProcess->diagnosticsSummary();
        s.localServerRestarts = in.serverProcess->restartCount();
    }
    s.storageIssues = PersistenceHealth::shared().summaryLines();
    if (BuildInfo::date[0] != '\0') {
        s.buildDate = BuildInfo::date;
    }
    s.webCameraListenerState = receiver.webCameraListenerState;
    s.tlsSummary = in.slow.tlsSummary;
    s.localNetworkLine = in.localNetworkLine;
    s.firewallLine = in.firewallLine;

    s.gpuName = in.gpuName;
    // This assignment replaces the whole struct, so the GPU memory figures and the low-power flag
    // must be written after it. Placed before, they would be overwritten.
    s.system = SystemFacts::stable();
    s.system.gpuWorkingSetMB = in.gpuWorkingSetMB;
    s.system.gpuAllocatedMB = in.gpuAllocatedMB;
    s.system.lowPowerMode = in.lowPowerMode;
    s.session = in.session;

    if (in.pipeline) {
        s.isBlackout = in.pipeline->isBlackout();
        s.isFrozen = in.pipeline->isFrozen();
        s.flashGuardLine = in.pipeline->flashGuard().diagnosticsLine();
        s.activeStyleIDs = sorted(in.pipeline->enabledStyleIDs());
        s.activeEffectIDs = sorted(in.pipeline->enabledEffectIDs());
        s.activeVisualizerIDs = sorted(in.pipeline->enabledVisualizerIDs());
    }
    s.testPatternOn = in.testPatternOn;
    if (in.syphonOutput) {
        s.syphon = in.syphonOutput->diagnostics();
    }
    if (in.streamOutput) {
        s.stream = in.streamOutput->diagnostics();
    }
    s.cameraAuthorization = in.slow.cameraAuthorization;
    // Taken last, so an event logged by one of the calls above still gets into this snapshot.
    s.events = (in.eventLog ? *in.eventLog : EventLog::shared()).snapshot();
    return s;
}

}  // namespace lumetra
