/*
 * Checks the text that DiagnosticsReport::render makes from a Snapshot, with no running app behind
 * it. A fully filled snapshot is compared with a golden file, a default one must show the
 * placeholders, and a table of small changes to a default one covers single lines. Another test
 * plants secrets and names in free text and expects render to mask them and to count the guest
 * names in the header. The uptime formatter is tested directly. Expected lines are matched whole
 * through hasLine, while texts that must be absent are searched for anywhere in the report.
 */
#include "AppDiagnostics/DiagnosticsReport.h"

#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace lumetra {
namespace {

using Snapshot = DiagnosticsReport::Snapshot;

// Times are fixed numbers and not the current time, because the golden comparison needs the same
// text on each run.
WallClockTime at(std::int64_t seconds) {
    return WallClockTime(std::chrono::seconds(seconds));
}

// Matches a complete line, blanks included. A check for "Last GPU error: none" therefore fails if
// render adds anything before or after those words, which a plain find would let pass.
bool hasLine(const std::string& report, std::string_view line) {
    for (const auto& each : testing::splitLines(report)) {
        if (each == line) {
            return true;
        }
    }
    return false;
}

// Every section filled, every optional piece present somewhere.
Snapshot fullSnapshot() {
    // The values need not form a state the app could be in: isConnected is true beside hasNetwork
    // false, and the web camera runs with a failure reason set. A change here that reaches the
    // report needs the golden file written again.
    Snapshot s;
    s.appVersion = "1.4.0";
    s.buildSHA = "abc1234";
    s.serverPinSHA256 = "9f86d081";
    s.osVersion = "Debian GNU/Linux 12 (bookworm) · kernel 6.1.0-18-amd64";
    s.buildDate = "2026-03-01T20:15:07Z";
    s.previousSessionOutcome = CrashCapture::PreviousSessionOutcome::clean();
    s.updatesArmed = true;
    s.updatesFeedHost = "updates.example.org";
    s.updatesAutomaticChecks = true;
    s.updatesLastCheck = at(1'772'395'200);
    s.updatesLastResult = "No update (LumetraUpdates 1)";
    s.storageIssues = {"styles.json: unreadable, defaults in use"};
    s.roomName = "lumetra-room";
    s.serverURL = "ws://127.0.0.1:7880";
    s.localServerSummary = "running pid 4242";
    s.connectionStatus = "Connected";
    s.isConnected = true;
    s.fps = 29.97;
    s.framesReceived = 12345;
    s.transportExposure = {"HTTP 127.0.0.1:9090 (loopback)", "OSC 127.0.0.1:9000 (loopback)"};
    s.localServerRestarts = 2;
    s.lanInterface = "enp3s0";
    s.lanAddress = "192.168.1.20";
    s.bonjourHost = "stagebox.local";
    s.lanCandidates = {"enp3s0 192.168.1.20", "wlp2s0 192.168.1.31"};
    s.webCameraPort = 8443;
    s.webCameraRunning = true;
    s.webCameraTLSActive = true;
    s.tlsSummary = "CN=Lumetra Web Camera · expires 2027-03-01";
    s.localNetworkLine = "Local network: granted";
    s.firewallLine =
        "Firewall: on (ufw)  ·  block all: yes  ·  stealth: yes  ·  ports: unknown "
        "(rules need root)";
    s.cameraAuthorization = "authorized";
    s.weakCamerasLine = "Weak cameras: camera-2 (loss 4.0%)";
    // The first camera fills its optional texts; the second leaves battery, client and latency
    // unset and is guest-named, so both shapes of a camera entry are rendered. Designated
    // initialisers must follow the order in which the struct declares its members, or the code
    // does not compile.
    s.cameras = {
        {.identity = "camera-1",
         .displayName = "Drum riser",
         .status = "Live",
         .battery = "80% charging",
         .thermal = "nominal",
         .admission = "admitted",
         .client = "Lumetra Camera 2.1 (Android 14)",
         .latency = "latency p50 42 ms p95 88 ms",
         .captureFormat = "1280x720 MJPG 30 fps",
         .hubWarning = "shares a USB 2 hub",
         .clientOutdated = true},
        {.identity = "web-7f3a",
         .displayName = "Ann's phone",
         .status = "Offline",
         .isGuestNamed = true,
         .admission = "not admitted"},
    };
    s.blockedIdentities = {"camera-9"};
    // The names are neither sorted by name nor by count, and one count is zero, so the golden text
    // pins down what render does with order and with zeros.
    s.usbCaptureDropped = {{"usb-b", 3}, {"usb-a", 7}, {"usb-c", 0}};
    // camera-2 gives only a quality. Its other figures keep their defaults, which covers a stream
    // without measurements next to a fully measured one.
    s.streamHealth = {
        {.identity = "camera-1",
         .quality = "good",
         .bitrateKbps = 2500.4,
         .packetLossPercent = 2.5,
         .jitterMs = 12.2,
         .roundTripMs = 40.6,
         .decodedFPS = 30,
         .appDeliveredFPS = 29.6,
         .coalescedFPS = 0.2,
         .resolution = "1280x720",
         .framesDroppedDelta = 4},
        {.identity = "camera-2", .quality = "unknown"},
    };
    s.system = {.hardwareModel = "LENOVO 20XW",
                .chip = "AMD Ryzen 7 5800X 8-Core Processor",
                .memoryGB = 32,
                .performanceCores = 8,
                .efficiencyCores = 0,
                .gpuWorkingSetMB = 8192,
                .gpuAllocatedMB = 512,
                .lowPowerMode = false,
                .installLocation = "system (/usr, /opt)",
                .installPath = "/usr/bin/lumetra"};
    s.session = "x11 · GNOME · xcb";
    s.cpuPercent = 23.4;
    s.memoryMB = 812.6;
    s.renderFPS = 59.94;
    s.renderFrameAverageMs = 4.21;
    s.renderFrameP95Ms = 7.88;
    s.renderScaleLabel = "Auto · 100%";
    s.gpu = {.totalErrors = 2,
             .consecutiveErrors = 1,
             .buffersCompleted = 9000,
             .lastErrorLabel = "program",
             .lastErrorCode = 1285,
             .lastErrorDescription = "GL_OUT_OF_MEMORY",
             .gpuTimeP95Ms = 3.25,
             .recordingGPUPerFrameMs = 1.05};
    s.thermalState = "fair";
    s.powerLine = "AC power  ·  thermal fair";
    s.mainQueueLatencyMs = 0.42;
    s.mainQueueWorstMs = 12.9;
    // 800 of 1024 is about 78 %, above the 70 % at which the EdgeCases table expects the HIGH
    // warning.
    s.openFiles = 800;
    s.openFilesSoftLimit = 1024;
    // 90061.5 s is 86400 + 3600 + 60 + 1.5, so it has a day, an hour and a minute part as well as
    // a fraction.
    s.sessionUptimeSeconds = 90061.5;
    s.peakFootprintMB = 900.4;
    s.serverCPUWarningCount = 3;
    s.serverCPULastLoad = 0.876;
    s.serverTrouble = {.iceFailures = 1, .pluginErrors = 2};
    s.rtcInterfaceDescription = "enp3s0 (+loopback)";
    s.candidateMismatchCount = 1;
    // Counts rise with the index, from topic1 with 10 to topic9 with 90, so a reordering or a
    // cut-off of the list by render would be visible in the golden text.
    for (int i = 1; i <= 9; ++i) {
        s.publishCounts.push_back({"topic" + std::to_string(i), i * 10});
    }
    s.gpuName = "llvmpipe (LLVM 15.0.6, 256 bits) · 4.5 (Core Profile) Mesa 22.3.6";
    s.isBlackout = true;
    s.flashGuardLine = "Flash guard: on  ·  limited 0 times";
    s.outputWindowOpen = true;
    s.outputDisplayName = "HDMI-1";
    s.syphon = {.isEnabled = true,
                .serverName = "Lumetra Program",
                .isReceiving = true,
                .width = 1920,
                .height = 1080,
                .frames = 600,
                .secondsSinceLastFrame = 0.016};
    s.displays = {"eDP-1 1920x1080 @1x", "HDMI-1 3840x2160 @2x"};
    s.activeStyleIDs = {"bloom", "neon"};
    s.activeVisualizerIDs = {"spectrum"};
    s.webCameraFailureReason = "port 8443 in use";
    s.hasNetwork = false;
    s.programAudioEnabled = true;
    s.programAudioPermissionDenied = true;
    s.programAudioDeviceName = "USB Audio CODEC";
    s.programAudioVolumePercent = 13;
    s.outputRecordingActive = true;
    // Audio is enabled here but the recording has no audio track, the reverse of the EdgeCases row
    // that records a track while audio is off.
    s.outputRecordingHasAudioTrack = false;
    s.activeRecordings = {{"Program 20:15", 0}, {"camera-1 20:16", 5}};
    s.lastRecordingError = "disk full";
    s.recordingAlert = "Low disk space";
    // The second entry has no detail text, so the golden file covers an error both with and
    // without one.
    s.recentErrors = {{at(1'772'395'300), "set", "error", "unknown parameter"},
                      {at(1'772'395'301), "style", "rejected", std::nullopt}};
    // The first event has two equal times and a count of 1; the second has times 60 s apart and a
    // count of 3. Both shapes of an event line are thus rendered.
    s.events = {{at(1'772'395'000), "camera", "camera-1 joined", at(1'772'395'000), 1},
                {at(1'772'395'010), "network", "default route changed", at(1'772'395'070), 3}};
    return s;
}

// The path starts from a macro that the build must define, so it does not depend on the working
// directory. Writing a new golden file through it changes the source tree itself.
std::filesystem::path goldenFile() {
    return std::filesystem::path(LUMETRA_TEST_SOURCE_DIR) / "AppDiagnostics" / "Fixtures" /
           "diagnostics-report.golden.txt";
}

TEST(DiagnosticsReport, AFullSnapshotRendersAsTheGoldenFile) {
    const std::string report = DiagnosticsReport::render(fullSnapshot());
    // Only the presence of the variable counts, so even an empty value turns writing on. The
    // comparison below then reads back what was just written and says nothing about whether the
    // new text is right; the changed fixture has to be read by a person.
    if (std::getenv("LUMETRA_WRITE_GOLDEN") != nullptr) {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before readText opens it. Binary mode keeps line ends from being translated.
        std::ofstream(goldenFile(), std::ios::binary) << report;
    }
    EXPECT_EQ(report, testing::readText(goldenFile()));
}

TEST(DiagnosticsReport, AnEmptySnapshotPrintsThePlaceholders) {
    const std::string report = DiagnosticsReport::render(Snapshot{});
    const auto lines = testing::splitLines(report);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "=== LUMETRA Diagnostics ===");
    // Only the start of the header is checked, since further counts follow on the same line. The
    // first count is 0 because a default snapshot lists no secrets.
    EXPECT_TRUE(lines[1].starts_with("Redacted: tokens/secrets (0)")) << lines[1];
    EXPECT_EQ(lines[2], "App:   ·  OS: ");
    EXPECT_EQ(lines[3], "Build date: unknown");
    // These lines may stand in any section and any order. Each is a placeholder that keeps its
    // line in the report when there is no data.
    for (const char* line :
         {"Disabled (development build)", "All persisted stores loaded cleanly", "(not started)",
          "Supervisor: (not supplied)", "LAN: no usable interface", "(none paired)",
          "(none active)", "Displays: (none)", "Active styles: (none)", "Active effects: (none)",
          "Active visualizers: (none)", "Last GPU error: none", "Server CPU warnings: none",
          "Server log warnings: none",
          "Output recording: not recording", "TLS certificate: none",
          "Listener 0 (web camera): not started", "Port: 0  ·  TLS: off  ·  Server: stopped",
          "Weak cameras: none", "GPU memory: textures 0 MB"}) {
        EXPECT_TRUE(hasLine(report, line)) << line;
    }
    // Unlike the placeholders above, these parts disappear completely when they have no data,
    // heading included.
    EXPECT_EQ(report.find("[Stream health]"), std::string::npos);
    EXPECT_EQ(report.find("Media server SHA-256"), std::string::npos);
    EXPECT_EQ(report.find("Publish counts"), std::string::npos);
    EXPECT_EQ(report.find("[Server]"), std::string::npos);
    // "(none)" for both control errors and events.
    const std::string tail = report.substr(report.find("[Recent control errors]"));
    EXPECT_EQ(tail, "[Recent control errors]\n(none)\n\n[Events]\n(none)");
    EXPECT_EQ(report.back(), ')');
}

TEST(DiagnosticsReport, EdgeCases) {
    // One row changes a default snapshot and then names what the report must hold. Entries in
    // present must equal a complete line, while entries in absent must not occur even as part of
    // one.
    struct Case {
        const char* name;
        std::function<void(Snapshot&)> change;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // A row sets only the fields it is about, and the rest keep their defaults. The row on GPU
    // errors, for example, sets a description but leaves the error total at its default, and the
    // description must then not be printed anywhere.
    const std::vector<Case> cases{
        {"an empty build SHA prints no parentheses",
         [](Snapshot& s) { s.appVersion = "1.0", s.buildSHA = ""; },
         {"App: 1.0  ·  OS: "},
         {}},
        {"one LAN candidate prints no candidates line",
         [](Snapshot& s) {
             // No interface name is set, so render prints "?" in its place. The single candidate
             // repeats the address already shown, and the candidates line must be left out.
             s.lanAddress = "10.0.0.2";
             s.lanCandidates = {"eth0 10.0.0.2"};
         },
         {"LAN: ? 10.0.0.2"},
         {"LAN candidates"}},
        {"without an address candidates do not print",
         [](Snapshot& s) {
             // Two candidates alone are not enough: with lanAddress unset, the candidates line
             // stays away too.
             s.lanCandidates = {"eth0 10.0.0.2", "wlan0 10.0.0.3"};
         },
         {"LAN: no usable interface"},
         {"LAN candidates"}},
        {"no GPU errors: none in render, no error line in performance",
         [](Snapshot& s) { s.gpu.lastErrorDescription = "stale"; },
         {"Last GPU error: none"},
         {"stale"}},
        {"recording with the audio track while audio is off",
         [](Snapshot& s) {
             // programAudioEnabled keeps its default here. The line follows the track the
             // recording has and adds the present audio setting in parentheses.
             s.outputRecordingActive = true;
             s.outputRecordingHasAudioTrack = true;
         },
         {"Output recording: recording — audio track active (Audio out is currently off)"},
         {}},
        {"video-only recording while audio is off",
         [](Snapshot& s) { s.outputRecordingActive = true; },
         {"Output recording: recording — video-only (started with Audio out off)"},
         {}},
        {"audio starting",
         [](Snapshot& s) { s.programAudioStarting = true; },
         {"Audio out: starting"},
         {}},
        {"the open-file warning at 70 %",
         [](Snapshot& s) {
             // 7 of 10 is exactly 70 %, so this row fixes the limit as inclusive. The count shows
             // up in two lines, and only one of them carries the warning.
             s.openFiles = 7;
             s.openFilesSoftLimit = 10;
         },
         {"Open files: 7 / 10", "Open files: 7 of 10 (HIGH — restart before the next show)"},
         {}},
        {"the listener state wins over the running flag",
         [](Snapshot& s) {
             // The flag alone would suggest a running server, but both the listener line and the
             // server part of the port line must print the state text.
             s.webCameraRunning = true;
             s.webCameraListenerState = "failed: port in use";
         },
         {"Listener 0 (web camera): failed: port in use",
          "Port: 0  ·  TLS: off  ·  Server: failed: port in use"},
         {}},
        {"a server CPU count without a load",
         [](Snapshot& s) { s.serverCPUWarningCount = 2; },
         {"Server CPU warnings: 2 in recent log"},
         {}},
    };
    // Each row starts from a new Snapshot, so no row depends on the ones before it and rows can be
    // added or moved freely.
    for (const auto& c : cases) {
        Snapshot s;
        c.change(s);
        const std::string report = DiagnosticsReport::render(s);
        for (const auto& line : c.present) {
            EXPECT_TRUE(hasLine(report, line)) << c.name << ": " << line << "\n" << report;
        }
        for (const auto& text : c.absent) {
            EXPECT_EQ(report.find(text), std::string::npos) << c.name << ": " << text;
        }
    }
}

TEST(DiagnosticsReport, MasksSecretsNamesAndPublicAddressesAndCountsGuestLines) {
    Snapshot s;
    s.knownSecrets = {"apisecret-0123456789abcdef", "control-token-XYZ987654321"};
    s.redaction.hostNames = {"stagebox"};
    s.redaction.userNames = {"annlogin", "Ann Example"};
    s.redaction.homeFolder = "/home/annlogin";
    s.redaction.guestNames = {"Ann's phone"};
    // The values sit inside free text, next to other words, so masking has to work on substrings
    // and not only on whole fields. The IP address is in none of the lists above and must be
    // recognised by its form.
    s.storageIssues = {"token apisecret-0123456789abcdef in /home/annlogin/x.json",
                       "control-token-XYZ987654321 from 203.0.113.9 on stagebox by Ann Example",
                       "annlogin's camera: Ann's phone"};
    s.cameras = {{.identity = "web-1",
                  .displayName = "Ann's phone",
                  .status = "Live",
                  .isGuestNamed = true}};
    const std::string report = DiagnosticsReport::render(s);
    // The login name is also part of the home folder, so a path that was only partly masked would
    // still be caught by the search for the name.
    for (const char* leaked :
         {"apisecret-0123456789abcdef", "control-token-XYZ987654321", "/home/annlogin",
          "203.0.113.9", "stagebox", "annlogin", "Ann Example", "Ann's phone"}) {
        EXPECT_EQ(report.find(leaked), std::string::npos) << leaked << "\n" << report;
    }
    // Only the display name is replaced. The identity stays, so that the camera can still be told
    // apart, and the unset client prints as "app unknown".
    EXPECT_TRUE(hasLine(report, "<guest name> (web-1): Live  ·  app unknown"));
    const auto header = testing::splitLines(report)[1];
    // The guest name went in twice, once in a storage issue and once as the camera's display name,
    // and the header must count both.
    EXPECT_NE(header.find("guest camera names (2)"), std::string::npos) << header;
    // A second pass changes nothing.
    const auto again = SupportRedactor::redact(report, s.redaction, s.knownSecrets);
    EXPECT_EQ(again.text, report);
}

TEST(DiagnosticsReport, UptimeText) {
    // With days or hours the seconds are dropped, so 90061 gives "1d 1h 1m"; under an hour,
    // minutes and seconds are shown. Fractions are cut and not rounded, as 59.9 gives 59 s, and a
    // negative time counts as zero.
    const std::vector<std::pair<double, std::string>> cases{
        {90061, "1d 1h 1m"}, {3600, "1h 0m"}, {59.9, "0m 59s"},  {-5, "0m 0s"},
        {86399, "23h 59m"},  {0, "0m 0s"},    {3599, "59m 59s"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(DiagnosticsReport::uptimeText(seconds), text) << seconds;
    }
}

}  // namespace
}  // namespace lumetra
