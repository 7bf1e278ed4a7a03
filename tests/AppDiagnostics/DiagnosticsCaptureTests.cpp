/*
 * Captures a diagnostics snapshot from hand-made sources and checks the fields that come out. One
 * test leaves nearly everything unset to fix the fallback values, another fills in names, secrets
 * and screens to check how they are collected and formatted. The host name comes from a resolver
 * passed in separately, so a lookup that is done and one that yields nothing can both be tried.
 */
#include "AppDiagnostics/DiagnosticsReport.h"

#include "MediaServer/ServerCredentials.h"

#include <gtest/gtest.h>

#include <future>

namespace lumetra {
namespace {

using Sources = DiagnosticsReport::Sources;

// A resolver whose lookup has finished before the capture reads it.
struct ResolvedResolver {
    // Declared before the resolver, whose callback uses it. The callback holds this, so the object
    // has to stay where it was built.
    std::promise<void> done;
    HostNameResolver resolver{std::chrono::seconds(30), [] { return std::string("stage-pc"); },
                              [this] { done.set_value(); }};
    ResolvedResolver() {
        resolver.start();
        // Blocks until the callback has run, so a test never races the lookup.
        done.get_future().wait();
    }
};

TEST(DiagnosticsCapture, WithoutObjectsEveryFactTakesItsFixedValue) {
    EventLog events(200, 60, [] { return WallClockTime{}; });
    GPUErrorMonitor gpu([] { return 0.0; }, std::nullopt);
    // The test does not start this resolver, and its deadline is zero, so capture has no looked-up
    // name to use.
    HostNameResolver never(std::chrono::milliseconds(0), [] { return std::string(); });
    // Sources not named here keep their defaults, which stand for objects that do not exist yet.
    const auto s = DiagnosticsReport::capture(
        Sources{.eventLog = &events, .gpuMonitor = &gpu, .programVolume = 0.125}, never);
    EXPECT_FALSE(s.updatesArmed);
    EXPECT_FALSE(s.updatesFeedHost);
    EXPECT_FALSE(s.updatesAutomaticChecks);
    EXPECT_FALSE(s.localServerSummary);
    EXPECT_FALSE(s.rtcInterfaceDescription);
    EXPECT_EQ(s.localServerRestarts, 0);
    EXPECT_TRUE(s.activeRecordings.empty());
    EXPECT_FALSE(s.outputRecordingActive);
    EXPECT_EQ(s.stream, StreamDiagnostics::off());
    EXPECT_EQ(s.syphon, FrameSharingDiagnostics{});
    EXPECT_TRUE(s.knownSecrets.empty());
    EXPECT_FALSE(s.tlsSummary);
    EXPECT_FALSE(s.lanAddress);
    EXPECT_TRUE(s.lanCandidates.empty());
    EXPECT_EQ(s.serverCPUWarningCount, 0);
    EXPECT_FALSE(s.serverCPULastLoad);
    // 0.125 is 12.5 percent, which is rounded up to 13.
    EXPECT_EQ(s.programAudioVolumePercent, 13);
    EXPECT_EQ(s.programAudioDeviceName, "System default");
    EXPECT_EQ(s.roomName, "lumetra-room");
    EXPECT_EQ(s.serverURL, "—");
    EXPECT_EQ(s.connectionStatus, "Idle");
    EXPECT_EQ(s.localDialURL, "ws://127.0.0.1:7880");
    EXPECT_FALSE(s.outputWindowOpen);
    EXPECT_FALSE(s.outputDisplayName);
    // The test process has at least its standard streams open, so the exact number is left free.
    EXPECT_GT(s.openFiles, 0);
    // Only the Bonjour name: the lookup missed its deadline and no localized name was gathered.
    ASSERT_EQ(s.redaction.hostNames.size(), 1u);
    EXPECT_TRUE(s.redaction.hostNames[0].ends_with(".local"));
    EXPECT_FALSE(s.system.osVersion.empty());
}

TEST(DiagnosticsCapture, CollectsSecretsNamesAndScreens) {
    ResolvedResolver resolved;
    const ServerCredentials credentials{"APIkeyABCDEF123456", "secretGHIJKL7890123456"};
    Sources in;
    in.credentials = &credentials;
    // The six-digit entry must be kept although it is short. The empty one must be dropped, since
    // an empty string is found at every position of a text.
    in.moreSecrets = {"join-secret-123456", "482913", ""};
    in.slow.hostLocalizedName = "Stage PC";
    in.localHostName = "stage-pc";
    in.userNames = {"ann", "Ann Example"};
    in.homeFolder = "/home/ann";
    // The fractions are there to show truncation: a width of 2560.7 is printed as 2560 and a scale
    // of 1.5 as @1x.
    in.screens = {{"Studio", 2560.7, 1440, 2}, {"HDMI-1", 1920, 1080, 1.5}};
    in.receiver.guestNames = {"Ann's phone"};
    in.programVolume = 0.5;
    const auto s = DiagnosticsReport::capture(in, resolved.resolver);
    // Asserted first, so that the indexing below stays inside the list.
    ASSERT_GE(s.knownSecrets.size(), 4u);
    EXPECT_EQ(s.knownSecrets[0], credentials.apiSecret);
    EXPECT_EQ(s.knownSecrets[1], credentials.apiKey);
    // Derived here a second time from the same credentials; the check relies on equal input giving
    // equal secrets.
    const auto derived = JanusSecrets::derive(credentials);
    for (const auto& secret : {derived.adminSecret, derived.roomSecret, std::string("482913"),
                               std::string("join-secret-123456")}) {
        EXPECT_NE(std::ranges::find(s.knownSecrets, secret), s.knownSecrets.end()) << secret;
    }
    EXPECT_EQ(std::ranges::count(s.knownSecrets, ""), 0);
    // The local name and the lookup both give stage-pc, yet it is listed once bare and once with
    // .local. The localized name comes last.
    EXPECT_EQ(s.redaction.hostNames,
              (std::vector<std::string>{"stage-pc.local", "stage-pc", "Stage PC"}));
    EXPECT_EQ(s.redaction.guestNames, in.receiver.guestNames);
    EXPECT_EQ(s.redaction.userNames, in.userNames);
    EXPECT_EQ(s.displays,
              (std::vector<std::string>{"Studio 2560x1440 @2x", "HDMI-1 1920x1080 @1x"}));
    EXPECT_EQ(s.programAudioVolumePercent, 50);
}

TEST(DiagnosticsCapture, TheUserNamesComeFromThePasswordDatabase) {
    const auto names = DiagnosticsReport::currentUserNames();
    ASSERT_FALSE(names.empty());
    EXPECT_FALSE(names[0].empty());
}

}  // namespace
}  // namespace lumetra
