/*
 * Turns a diagnostics snapshot into the plain-text support report. render appends lines to one
 * list, section by section, with small helpers wording the longer lines and the absent values. The
 * list is then joined and passed through the redactor as a single text, and the line counting what
 * was masked goes in directly below the title. Text added to the list before that step is masked
 * along with the rest; text added after it would not be.
 */
#include "AppDiagnostics/DiagnosticsReport.h"

#include "Diagnostics/FileDescriptorBudget.h"
#include "Render/HardwareProfile.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

// Separates the facts within one line. Many literals below spell the same separator out, so a
// change here must be made there too.
constexpr std::string_view item = "  ·  ";

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            text += separator;
        }
        text += parts[i];
    }
    return text;
}

// Gives an empty list a visible word, so that the report does not show a label with nothing after
// it.
std::string joinedOrNone(const std::vector<std::string>& parts) {
    return parts.empty() ? "(none)" : joined(parts, ", ");
}

const char* onOff(bool value) {
    return value ? "on" : "off";
}
const char* yesNo(bool value) {
    return value ? "yes" : "no";
}

// Rounds to a whole number, so 2499.6 with " kbps" reads "2500 kbps". An absent value drops the
// suffix too and reads "--", which keeps it distinct from a measured 0.
std::string orDashes(const std::optional<double>& value, std::string_view suffix) {
    return value ? fmt::format("{:.0f}{}", *value, suffix) : "--";
}

std::string cameraLineText(const DiagnosticsReport::CameraLine& camera) {
    // A guest's chosen name is replaced here, before the redactor runs, so it does not enter the
    // report text through this line. The identity is still written.
    std::string text = camera.isGuestNamed ? "<guest name>" : camera.displayName;
    text += " (" + camera.identity + "): " + camera.status;
    // Adds separator, label and value only when the value is present. A present but empty string
    // still adds its separator and label.
    const auto piece = [&](std::string_view label, const std::optional<std::string>& value) {
        if (value) {
            text += item;
            text += label;
            text += *value;
        }
    };
    piece("", camera.admission);
    piece("battery ", camera.battery);
    piece("thermal ", camera.thermal);
    text += item;
    // Written even when absent, unlike the pieces around it, so the OUTDATED mark has something to
    // follow.
    text += camera.client.value_or("app unknown");
    if (camera.clientOutdated) {
        text += " OUTDATED";
    }
    piece("capture ", camera.captureFormat);
    piece("", camera.latency);
    piece("", camera.hubWarning);
    return text;
}

std::string streamHealthText(const DiagnosticsReport::StreamHealthLine& line) {
    return line.identity + ": " + line.quality + std::string(item) + line.resolution +
           std::string(item) + orDashes(line.bitrateKbps, " kbps") + "  ·  loss " +
           (line.packetLossPercent ? fmt::format("{:.1f}%", *line.packetLossPercent) : "--") +
           "  ·  jitter " + orDashes(line.jitterMs, " ms") + "  ·  rtt " +
           orDashes(line.roundTripMs, " ms") + "  ·  decoded/app/coalesced fps " +
           orDashes(line.decodedFPS, "") + "/" + orDashes(line.appDeliveredFPS, "") + "/" +
           orDashes(line.coalescedFPS, "") + "  ·  drops +" +
           (line.framesDroppedDelta ? std::to_string(*line.framesDroppedDelta) : "--");
}

// Whether the recording has an audio track and whether Audio out is on now are separate facts, and
// they can disagree when Audio out is switched during a recording. The text follows the track and
// mentions the switch only where the two differ.
std::string outputRecordingText(const DiagnosticsReport::Snapshot& s) {
    if (!s.outputRecordingActive) {
        return "not recording";
    }
    if (s.outputRecordingHasAudioTrack) {
        return s.programAudioEnabled
                   ? "recording — audio track active"
                   : "recording — audio track active (Audio out is currently off)";
    }
    std::string text = "recording — video-only (started with Audio out off)";
    if (s.programAudioEnabled) {
        text += "; Audio out is on now and applies to the NEXT recording";
    }
    return text;
}

void section(std::vector<std::string>& lines, std::string_view header) {
    // The empty entry becomes a blank line above the header once the lines are joined with line
    // breaks.
    lines.emplace_back();
    lines.emplace_back(header);
}

// Treats an empty string like an absent one, so a build stamp left blank is not printed as "()".
bool present(const std::optional<std::string>& value) {
    return value && !value->empty();
}

}  // namespace

std::string DiagnosticsReport::uptimeText(double seconds) {
    // The finite test comes before the cast because converting NaN or infinity to an integer is
    // undefined. Those and negative values count as 0 and give "0m 0s".
    const auto total =
        std::isfinite(seconds) && seconds > 0 ? static_cast<std::int64_t>(seconds) : 0;
    // 90061 seconds is 1 day, 1 hour, 1 minute and 1 second and reads "1d 1h 1m": the seconds are
    // shown only below one hour.
    const auto days = total / 86400;
    const auto hours = total % 86400 / 3600;
    const auto minutes = total % 3600 / 60;
    const auto secs = total % 60;
    if (days > 0) {
        return fmt::format("{}d {}h {}m", days, hours, minutes);
    }
    if (hours > 0) {
        return fmt::format("{}h {}m", hours, minutes);
    }
    return fmt::format("{}m {}s", minutes, secs);
}

std::string DiagnosticsReport::render(const Snapshot& s) {
    std::vector<std::string> lines;
    lines.reserve(160);
    // The title must stay the first line and contain no line break, because the masking summary is
    // inserted after the first break in the finished text.
    lines.emplace_back("=== LUMETRA Diagnostics ===");
    std::string app = "App: " + s.appVersion;
    if (present(s.buildSHA)) {
        app += " (" + *s.buildSHA + ")";
    }
    lines.push_back(app + "  ·  OS: " + s.osVersion);
    lines.push_back("Build date: " + (present(s.buildDate) ? *s.buildDate : "unknown"));
    if (present(s.serverPinSHA256)) {
        lines.push_back("Media server SHA-256: " + *s.serverPinSHA256);
    }
    lines.push_back(s.previousSessionOutcome.summary());

    section(lines, "[Updates]");
    // The feed, last check and last decision are written only when updates are armed; otherwise
    // one line stands for the whole section.
    if (s.updatesArmed) {
        std::string armed = "Armed: yes";
        if (s.updatesFeedHost) {
            armed += "  ·  Feed: " + *s.updatesFeedHost;
        }
        // An optional bool has three states: the test asks whether the setting is known, and the
        // dereference reads it. An unknown setting is left out, not shown as "off".
        if (s.updatesAutomaticChecks) {
            armed += std::string("  ·  Automatic checks: ") + onOff(*s.updatesAutomaticChecks);
        }
        lines.push_back(armed);
        lines.push_back("Last check: " +
                        (s.updatesLastCheck ? formatISO8601(*s.updatesLastCheck)
                                            : std::string("none this session")) +
                        "  ·  Result: " + s.updatesLastResult.value_or("n/a"));
        lines.push_back("Last decision: " + s.updatesLastDecision.value_or("n/a"));
    } else {
        lines.emplace_back("Disabled (development build)");
    }

    section(lines, "[Storage]");
    // This line appears only without issues; the insert below then adds nothing.
    if (s.storageIssues.empty()) {
        lines.emplace_back("All persisted stores loaded cleanly");
    }
    lines.insert(lines.end(), s.storageIssues.begin(), s.storageIssues.end());

    section(lines, "[Connection]");
    lines.push_back("Room: " + s.roomName + "  ·  Server: " + s.serverURL);
    // The dial address is tied to the local server: without a summary of that server neither is
    // shown.
    if (s.localServerSummary) {
        lines.push_back("Local server: " + *s.localServerSummary +
                        "  ·  Local dial: " + s.localDialURL);
    }
    lines.push_back("Status: " + s.connectionStatus + "  ·  Connected: " + yesNo(s.isConnected));
    lines.push_back(
        fmt::format("Receive FPS: {:.1f}  ·  Frames received: {}", s.fps, s.framesReceived));

    section(lines, "[Control transports]");
    if (s.transportExposure.empty()) {
        lines.emplace_back("(not started)");
    }
    lines.insert(lines.end(), s.transportExposure.begin(), s.transportExposure.end());

    section(lines, "[Network/Supervisor]");
    // The same summary as under [Connection], here with the restart count.
    lines.push_back(s.localServerSummary
                        ? "Supervisor: " + *s.localServerSummary +
                              "  ·  restarts: " + std::to_string(s.localServerRestarts)
                        : std::string("Supervisor: (not supplied)"));
    // The address decides whether there is a usable interface. With an address but no interface
    // name, "?" takes the name's place.
    if (s.lanAddress) {
        std::string lan = "LAN: " + s.lanInterface.value_or("?") + " " + *s.lanAddress;
        if (s.bonjourHost) {
            lan += "  ·  mDNS: " + *s.bonjourHost;
        }
        lines.push_back(lan);
        // One candidate leaves no choice to explain, so the list is shown from two on.
        if (s.lanCandidates.size() >= 2) {
            lines.push_back("LAN candidates: " + joined(s.lanCandidates, ", "));
        }
    } else {
        lines.emplace_back("LAN: no usable interface");
    }
    // The state the listener reported wins; the running flag is used only when there is none. The
    // [Web camera] section applies the same rule with other fallback words.
    lines.push_back(
        "Listener " + std::to_string(s.webCameraPort) + " (web camera): " +
        s.webCameraListenerState.value_or(s.webCameraRunning ? "ready" : "not started"));
    lines.push_back("TLS certificate: " + s.tlsSummary.value_or("none"));
    lines.push_back(s.localNetworkLine);
    lines.push_back(s.firewallLine);

    section(lines, "[Cameras]");
    lines.push_back("Camera permission: " + s.cameraAuthorization);
    lines.push_back(s.weakCamerasLine);
    // The redactor cannot count the names that cameraLineText already replaced, so they are
    // counted here and added to its guest count at the end.
    int guestNamed = 0;
    for (const auto& camera : s.cameras) {
        guestNamed += camera.isGuestNamed ? 1 : 0;
        lines.push_back(cameraLineText(camera));
    }
    if (s.cameras.empty()) {
        lines.emplace_back("(none paired)");
    }
    if (!s.blockedIdentities.empty()) {
        lines.push_back("Blocked: " + joined(s.blockedIdentities, ", "));
    }
    // The map keeps its keys in plain string order.
    for (const auto& [identity, dropped] : s.usbCaptureDropped) {
        if (dropped > 0) {
            lines.push_back(
                fmt::format("USB {}: {} frame(s) dropped by capture", identity, dropped));
        }
    }

    // This section is left out entirely, header included, when there are no entries; the other
    // sections keep their header.
    if (!s.streamHealth.empty()) {
        section(lines, "[Stream health]");
        for (const auto& health : s.streamHealth) {
            lines.push_back(streamHealthText(health));
        }
    }

    section(lines, "[System]");
    const auto& sys = s.system;
    lines.push_back("Hardware: " + sys.hardwareModel + "  ·  Chip: " + sys.chip);
    lines.push_back(fmt::format("Memory: {} GB  ·  Cores: {}P + {}E", sys.memoryGB,
                                sys.performanceCores, sys.efficiencyCores));
    // The tier is derived anew from the same memory size and chip name printed above, so the lines
    // cannot disagree.
    const HardwareProfile profile{sys.memoryGB, sys.chip,
                                  HardwareProfile::tierFor(sys.memoryGB, sys.chip)};
    lines.push_back("Hardware tier: " + profile.summary());
    // Without a device that tells its working set, what the process's textures hold.
    lines.push_back(sys.gpuWorkingSetMB > 0
                        ? fmt::format("GPU memory: working set {} MB  ·  allocated {} MB",
                                      sys.gpuWorkingSetMB, sys.gpuAllocatedMB)
                        : fmt::format("GPU memory: textures {} MB", sys.gpuAllocatedMB));
    lines.push_back(std::string("Power saver: ") + onOff(sys.lowPowerMode));
    std::string install = "Install location: " + sys.installLocation;
    if (!sys.installPath.empty()) {
        install += std::string(item) + sys.installPath;
    }
    lines.push_back(install);
    // An empty session text is the "not known" case, since this field is a plain string and not an
    // optional.
    lines.push_back("Session: " + (s.session.empty() ? std::string("unknown") : s.session));

    section(lines, "[Performance]");
    lines.push_back(fmt::format("CPU: {:.0f}%  ·  RAM: {:.0f} MB", s.cpuPercent, s.memoryMB));
    lines.push_back(fmt::format("Render: {:.1f} FPS  ·  avg {:.1f} ms  ·  p95 {:.1f} ms",
                                s.renderFPS, s.renderFrameAverageMs, s.renderFrameP95Ms));
    lines.push_back("Render scale: " + s.renderScaleLabel);
    lines.push_back(fmt::format(
        "GPU errors: {}  ·  consecutive {}  ·  GPU p95 {:.1f} ms  ·  recording GPU {:.1f} ms/frame",
        s.gpu.totalErrors, s.gpu.consecutiveErrors, s.gpu.gpuTimeP95Ms,
        s.gpu.recordingGPUPerFrameMs));
    // Shared by [Performance] and [Render], so both sections name the same last error. It must be
    // used only when totalErrors is at least 1: without a label it says "unknown", not "none".
    const auto gpuErrorHead = [&] {
        std::string text = "Last GPU error: " + s.gpu.lastErrorLabel.value_or("unknown");
        if (s.gpu.lastErrorCode) {
            text += " code " + std::to_string(*s.gpu.lastErrorCode);
        }
        return text;
    };
    if (s.gpu.totalErrors >= 1) {
        std::string text = gpuErrorHead();
        // The longer description is added only here; the [Render] section repeats just the label
        // and code.
        if (s.gpu.lastErrorDescription) {
            text += ": " + *s.gpu.lastErrorDescription;
        }
        lines.push_back(text);
    }
    lines.push_back("Thermal: " + s.thermalState);
    lines.push_back("Power: " + s.powerLine);
    lines.push_back(fmt::format("Main queue: {:.1f} ms  ·  worst {:.1f} ms", s.mainQueueLatencyMs,
                                s.mainQueueWorstMs));
    lines.push_back(fmt::format("Open files: {} / {}", s.openFiles, s.openFilesSoftLimit));
    // Adds a line only when the budget check returns a warning for these two numbers.
    if (auto warning = FileDescriptorBudget::warningLine(s.openFiles, s.openFilesSoftLimit)) {
        lines.push_back(std::move(*warning));
    }
    lines.push_back(fmt::format("Session uptime · peak footprint: {} · {:.0f} MB",
                                uptimeText(s.sessionUptimeSeconds), s.peakFootprintMB));
    // The last load is shown only together with a warning count; with a count of 0 it is ignored
    // even when set.
    if (s.serverCPUWarningCount < 1) {
        lines.emplace_back("Server CPU warnings: none");
    } else {
        std::string text =
            fmt::format("Server CPU warnings: {} in recent log", s.serverCPUWarningCount);
        if (s.serverCPULastLoad) {
            text += fmt::format(" · last load {:.2f}", *s.serverCPULastLoad);
        }
        lines.push_back(text);
    }
    // The total decides between "none" and the breakdown, so the four separate counts appear only
    // when there is something to break down.
    if (const auto& trouble = s.serverTrouble; trouble.total() < 1) {
        lines.emplace_back("Server log warnings: none");
    } else {
        lines.push_back(fmt::format(
            "Server log warnings: {} in recent log (ICE failures {}, DTLS alerts {}, plugin "
            "errors {}, session timeouts {})",
            trouble.total(), trouble.iceFailures, trouble.dtlsAlerts, trouble.pluginErrors,
            trouble.sessionTimeouts));
    }
    if (s.rtcInterfaceDescription) {
        lines.push_back(fmt::format(
            "[Server] RTC interface: {}  ·  candidate-mismatch lines: {} (informational)",
            *s.rtcInterfaceDescription, s.candidateMismatchCount));
    }
    // At most the first eight entries are written, in the order the snapshot holds them, which
    // bounds the length of the line.
    if (!s.publishCounts.empty()) {
        std::vector<std::string> counts;
        for (std::size_t i = 0; i < s.publishCounts.size() && i < 8; ++i) {
            counts.push_back(s.publishCounts[i].label + "=" +
                             std::to_string(s.publishCounts[i].count));
        }
        lines.push_back("Publish counts: " + joined(counts, item));
    }

    section(lines, "[Render]");
    lines.push_back("GPU: " + s.gpuName.value_or("unavailable") +
                    "  ·  Thermal: " + s.thermalState);
    lines.push_back(std::string("Blackout: ") + onOff(s.isBlackout) + "  ·  Freeze: " +
                    onOff(s.isFrozen) + "  ·  Test pattern: " + onOff(s.testPatternOn));
    lines.push_back(s.flashGuardLine);
    std::string output = std::string("Output window: ") + (s.outputWindowOpen ? "open" : "closed");
    if (s.outputDisplayName) {
        output += " on " + *s.outputDisplayName;
    }
    lines.push_back(output);
    lines.push_back("PipeWire: " + s.syphon.summary());
    lines.push_back("Stream: " + s.stream.summary());
    lines.push_back("Displays: " + (s.displays.empty() ? "(none)" : joined(s.displays, "; ")));
    lines.push_back("Active styles: " + joinedOrNone(s.activeStyleIDs));
    lines.push_back("Active effects: " + joinedOrNone(s.activeEffectIDs));
    lines.push_back("Active visualizers: " + joinedOrNone(s.activeVisualizerIDs));
    // The total is tested first because gpuErrorHead would otherwise report an unknown error where
    // there was none.
    lines.push_back(s.gpu.totalErrors < 1 ? std::string("Last GPU error: none") : gpuErrorHead());

    section(lines, "[Web camera]");
    lines.push_back("Port: " + std::to_string(s.webCameraPort) +
                    "  ·  TLS: " + onOff(s.webCameraTLSActive) + "  ·  Server: " +
                    s.webCameraListenerState.value_or(s.webCameraRunning ? "running" : "stopped"));
    // Printed whenever a reason is set, whatever the state on the line above says.
    if (s.webCameraFailureReason) {
        lines.push_back("Not listening: " + *s.webCameraFailureReason);
    }
    if (!s.hasNetwork) {
        lines.emplace_back("Network: no usable LAN interface");
    }

    section(lines, "[Program audio]");
    // Enabled is tested before starting, so "on" wins if both flags are set.
    std::string audio = std::string("Audio out: ") + (s.programAudioEnabled    ? "on"
                                                      : s.programAudioStarting ? "starting"
                                                                               : "off");
    // Added beside the state rather than replacing it, so the line can read "off" and "permission
    // blocked" together.
    if (s.programAudioPermissionDenied) {
        audio += "  ·  permission blocked";
    }
    lines.push_back(audio);
    lines.push_back(fmt::format("Device: {}  ·  Volume: {}%", s.programAudioDeviceName,
                                s.programAudioVolumePercent));
    lines.push_back("Output recording: " + outputRecordingText(s));

    section(lines, "[Recordings]");
    for (const auto& recording : s.activeRecordings) {
        // A recording without lost frames is shown as plainly recording; from the first lost frame
        // the count takes the place of that word.
        lines.push_back(recording.droppedFrameCount < 1
                            ? recording.displayLabel + ": recording"
                            : fmt::format("{}: {} frame(s) dropped", recording.displayLabel,
                                          recording.droppedFrameCount));
    }
    if (s.activeRecordings.empty()) {
        lines.emplace_back("(none active)");
    }
    // The last error and the alert do not depend on an active recording, so they can follow "(none
    // active)".
    if (s.lastRecordingError) {
        lines.push_back("Last recording error: " + *s.lastRecordingError);
    }
    if (s.recordingAlert) {
        lines.push_back("Recording alert: " + *s.recordingAlert);
    }

    section(lines, "[Recent control errors]");
    for (const auto& error : s.recentErrors) {
        std::string text =
            formatISO8601(error.at) + " " + error.commandType + " → " + error.outcome;
        // The detail is the only optional part; time, command type and outcome are written for
        // each error, in the snapshot's order.
        if (error.detail) {
            text += " — " + *error.detail;
        }
        lines.push_back(text);
    }
    if (s.recentErrors.empty()) {
        lines.emplace_back("(none)");
    }

    section(lines, "[Events]");
    // The event log does its own formatting; an empty result, not an empty list of entries, is
    // what gives "(none)".
    const auto events = EventLog::lines(s.events);
    lines.insert(lines.end(), events.begin(), events.end());
    if (events.empty()) {
        lines.emplace_back("(none)");
    }

    // Masking works on the whole joined text, so a secret is looked for in every section,
    // including the free text of errors and events. New report lines must be added above this
    // call.
    auto redacted = SupportRedactor::redact(joined(lines, "\n"), s.redaction, s.knownSecrets);
    // Must come before headerLine, which would otherwise leave out the names replaced in the
    // camera lines.
    redacted.counts.guestCount += guestNamed;
    const std::string header = redacted.counts.headerLine();
    const auto firstBreak = redacted.text.find('\n');
    // With nothing left to insert into, the summary alone is returned.
    if (redacted.text.empty()) {
        return header;
    }
    if (firstBreak == std::string::npos) {
        return redacted.text + "\n" + header;
    }
    // The first part keeps the break after the title, and the rest begins with that same break, so
    // the summary gets a line of its own: "A\nB" with summary H becomes "A\nH\nB".
    return redacted.text.substr(0, firstBreak + 1) + header + redacted.text.substr(firstBreak);
}

}  // namespace lumetra
