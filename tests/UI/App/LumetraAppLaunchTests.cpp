/*
 * Launches the application object inside the test process and checks what it builds, in which
 * order, how its parts reach one another and what ending it leaves behind. Each launching test
 * first installs a hand-driven main queue and prepares its own defaults and termination hooks,
 * then takes the production collaborators and wraps or replaces only a few of them, so most of the
 * objects are the real ones. Work posted to the main queue waits until the test drains the queue
 * or advances its clock. Defaults, hooks and collaborators' captures are handed over by address or
 * reference, so they are declared before the application and outlive it.
 */
#include "UI/App/LumetraApp.h"

#include "AppDiagnostics/PerformanceMonitor.h"
#include "Audio/AudioBeatEngine.h"
#include "Audio/ProgramAudioEngine.h"
#include "Concurrency/FakePowerAssertionProvider.h"
#include "Control/ControlAccessStore.h"
#include "Control/ControlHub.h"
#include "Control/Transports/ControlTransportBox.h"
#include "Diagnostics/EventLog.h"
#include "Library/MediaStore.h"
#include "Library/TemplateStore.h"
#include "LiveStack/StylePipeline.h"
#include "Pairing/PairedDevicesStore.h"
#include "Pairing/SystemNetworkChangeSource.h"
#include "Persistence/AppStorage.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Program/ProgramRecordingDriver.h"
#include "Receiver/RoomReceiver.h"
#include "Recording/RecordingStore.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"
#include "UI/App/AppTerminationHooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace lumetra {
namespace {

namespace fs = std::filesystem;

// Wraps a collaborator so that calling it first notes the step's name.
template <typename F>
F noting(std::vector<std::string>& order, std::string name, F inner) {
    // The name goes in before the inner call, so a step that triggers another one is listed ahead
    // of it. The name and the wrapped function are copied, but the order list is held by reference
    // and must outlive every collaborator that can still be called.
    return [&order, name, inner](auto&&... arguments) {
        order.push_back(name);
        return inner(std::forward<decltype(arguments)>(arguments)...);
    };
}

// The wrapped collaborators record a single sequence across all factories, so the test notices a
// step that moves, disappears or runs twice, not merely one that is absent.
TEST(LumetraAppLaunch, BuildsEveryObjectOnceInLaunchOrder) {
    auto queue = std::make_shared<ManualMainQueue>();
    MainQueue::setShared(queue);
    testing::TempDir folder;
    auto defaults = std::make_shared<UserDefaults>(folder / "defaults.json");
    // Both values are stored before the launch because the checks near the end expect the engines
    // to have picked them up from the defaults: the device on both engines, the volume 0.5 as a
    // gain of 0.5.
    defaults->setString("lumetra.audio.program.deviceUID", "alsa_input.usb-Focusrite");
    defaults->setDouble("lumetra.audio.program.volume", 0.5);
    UserDefaults::setShared(defaults);
    auto provider = std::make_shared<testing::FakePowerAssertionProvider>();
    AppTerminationHooks hooks(folder / "Diagnostics");

    std::vector<std::string> order;
    auto c = LumetraApp::Collaborators::production();
    c.defaults = defaults.get();
    c.hooks = &hooks;
    // The current function is copied into the wrapper before the assignment replaces it, so the
    // wrapper calls the production step and not itself. The lines below rely on the same order.
    c.installCrashCapture = noting(order, "1 crash capture", c.installCrashCapture);
    c.attachEventLog = noting(order, "2 event log file", c.attachEventLog);
    c.raiseOpenFileLimit = noting(order, "3 open-file limit", c.raiseOpenFileLimit);
    c.makePairedDevicesStore = noting(order, "4 PairedDevicesStore", c.makePairedDevicesStore);
    c.makeNetworkChangeSource =
        noting(order, "7 SystemNetworkChangeSource", c.makeNetworkChangeSource);
    c.makeReceiver = noting(order, "8 camera receiver", c.makeReceiver);
    c.hardwareProfile = noting(order, "9 hardware tier", c.hardwareProfile);
    c.makePipeline = noting(order, "10 StylePipeline", c.makePipeline);
    c.makeTemplateStore = noting(order, "12 TemplateStore", c.makeTemplateStore);
    c.makeLearnMap = noting(order, "12 MIDILearnMap", c.makeLearnMap);
    c.makeControlHub = noting(order, "13 ControlHub", c.makeControlHub);
    c.makeRecordingStore = noting(order, "14 RecordingStore", c.makeRecordingStore);
    c.makeBeatEngine = noting(order, "16 AudioBeatEngine", c.makeBeatEngine);
    c.makeProgramAudio = noting(order, "16 ProgramAudioEngine", c.makeProgramAudio);
    // The std::function is spelled out because noting returns the same type it is given. A bare
    // lambda would make that type the lambda's own, which the returned wrapper cannot convert to.
    c.makePowerAssertionProvider = noting(
        order, "19 StagePowerAssertion",
        std::function<std::shared_ptr<PowerAssertionProvider>()>([provider] { return provider; }));
    c.activityScheduler = noting(order, "19 AppActivityGuard started", c.activityScheduler);
    c.makePerformanceMonitor = noting(order, "28 PerformanceMonitor", c.makePerformanceMonitor);
    c.makeProgramRecordingDriver =
        noting(order, "first use: ProgramRecordingDriver", c.makeProgramRecordingDriver);
    c.makeMediaStore = noting(order, "first use: MediaStore", c.makeMediaStore);
    c.makeAccessStore = noting(order, "first use: ControlAccessStore", c.makeAccessStore);
    c.makeTransports = noting(order, "first use: ControlTransportBox", c.makeTransports);

    // The constructor alone runs the launch steps. The queue is not drained before the comparison,
    // so a step put off to a later main-queue turn would be missing from the list.
    LumetraApp app(c);
    EXPECT_EQ(order, (std::vector<std::string>{
                         "1 crash capture", "2 event log file", "3 open-file limit",
                         "4 PairedDevicesStore", "7 SystemNetworkChangeSource", "8 camera receiver",
                         "9 hardware tier", "10 StylePipeline", "12 TemplateStore",
                         "12 MIDILearnMap", "13 ControlHub", "14 RecordingStore",
                         "16 AudioBeatEngine", "16 ProgramAudioEngine", "19 StagePowerAssertion",
                         "19 AppActivityGuard started", "28 PerformanceMonitor"}));
    ASSERT_TRUE(app.pairedDevices());
    EXPECT_EQ(app.pairedDevices()->file().storage().name(), "paired-devices.json");
    EXPECT_TRUE(app.networkChanges() && app.receiver() && app.styles() && app.templates() &&
                app.controlHub() && app.recordings() && app.audio() && app.programAudio() &&
                app.activityGuard());
    EXPECT_EQ(app.media(), nullptr) << "made when the windows are first built";
    EXPECT_EQ(app.transports(), nullptr);
    // The monitor sampled at once and republished the pipeline's render-scale label.
    ASSERT_TRUE(app.performance());
    EXPECT_EQ(app.performance()->renderScaleLabel(),
              app.styles()->renderScaleController().effectiveScaleLabel());
    EXPECT_GT(app.performance()->latestFootprintMB(), 0);
    // Remembers how many steps the launch noted, 17 here, so that the slice taken below holds only
    // what building the scene objects adds.
    const auto launched = order.size();
    // Called twice on purpose: the four factories must appear once each, so a second call has to
    // reuse what the first one made.
    app.makeSceneObjects();
    app.makeSceneObjects();
    EXPECT_EQ(std::vector(order.begin() + launched, order.end()),
              (std::vector<std::string>{
                  "first use: ProgramRecordingDriver", "first use: ControlAccessStore",
                  "first use: ControlTransportBox", "first use: MediaStore"}));
    ASSERT_TRUE(app.media() && app.programRecordingDriver());
    ASSERT_TRUE(app.transports());
    // Making the transport box opens nothing; its listeners wait for startAll, which this test
    // does not call.
    EXPECT_TRUE(app.transports()->exposure().empty()) << "started by the window start-up";
    EXPECT_FALSE(app.programRecordingDriver()->isArmed()) << "no output is on";
    EXPECT_EQ(app.media()->mediaFolder(), AppStorage::directory("Media"));
    EXPECT_EQ(&app.terminationHooks(), &hooks);

    // What the steps left behind, all inside the test host's private folder.
    const auto diagnostics = AppStorage::directory("Diagnostics");
    EXPECT_TRUE(fs::exists(diagnostics / "session.active"));
    // The log file is read directly afterwards, so lines still waiting must be written out first.
    // The comparison is exact, so the session line has to be the only content.
    EventLog::shared().flushPersistentLog();
    EXPECT_EQ(testing::readText(AppStorage::directory("Logs") / "lumetra-events.log"),
              LumetraApp::sessionStartLine() + "\n");
    EXPECT_EQ(app.recordings()->recordingsDirectory(), AppStorage::moviesDirectory("Lumetra"));

    // The guard evaluated at once; nothing records and no camera exists, so nothing is held. A
    // camera of the receiver takes the idle-sleep assertion at the next poll.
    EXPECT_EQ(app.activityGuard()->pollCount(), 1);
    EXPECT_TRUE(provider->requests.empty());
    app.receiver()->registerPlaybackIdentity("demo-source", "Demo", true);
    // Moving the manual clock by one interval makes the next poll due without any real waiting.
    // The request count goes from 0 to 1 only here, not at the registration above.
    queue->advance(AppActivityGuard::pollInterval);
    EXPECT_EQ(provider->requests.size(), 1u);
    // The saved input is both engines' device; the saved volume the program audio's.
    EXPECT_EQ(app.audio()->currentDeviceUID, "alsa_input.usb-Focusrite");
    EXPECT_EQ(app.programAudio()->currentDeviceUID, "alsa_input.usb-Focusrite");
    EXPECT_FLOAT_EQ(app.programAudio()->gain(), 0.5f);
    // The recording store reads the program audio's tap format: none while it does not run.
    EXPECT_EQ(app.recordings()->programAudioFormat(), std::nullopt);
    // And the live stack's flash guard for the frames it held.
    app.styles()->flashGuard().gate.heldFrames = 3;
    // The 3 was set after the launch, so it can arrive only if the store asks the live stack at
    // the time of the call instead of keeping a value from construction.
    EXPECT_EQ(app.recordings()->flashGuardHeldFrames(), 3);
}

// The production collaborators over the test's defaults and hooks, holding no real power
// assertion.
LumetraApp::Collaborators quietProduction(UserDefaults& defaults, AppTerminationHooks& hooks) {
    // Only addresses of the defaults and hooks are stored, so the caller's objects must outlive
    // the application built from this result.
    auto c = LumetraApp::Collaborators::production();
    c.defaults = &defaults;
    c.hooks = &hooks;
    c.makePowerAssertionProvider = [] {
        return std::make_shared<testing::FakePowerAssertionProvider>();
    };
    return c;
}

// The camera is changed on the receiver and read back from the hub's registry, so this covers the
// wiring between the two. The queue is not drained in between: each change must reach the registry
// within the call that makes it.
TEST(LumetraAppLaunch, TheNameACameraSetsIsTheNameTheControlServerLists) {
    auto queue = std::make_shared<ManualMainQueue>();
    MainQueue::setShared(queue);
    testing::TempDir folder;
    auto defaults = std::make_shared<UserDefaults>(folder / "defaults.json");
    UserDefaults::setShared(defaults);
    AppTerminationHooks hooks(folder / "Diagnostics");
    auto c = quietProduction(*defaults, hooks);
    LumetraApp app(c);
    auto& receiver = *app.receiver();
    receiver.subscribedVideoTrackIdentities.insert("camera-21");
    // This is a copy, so inserting into it changes nothing in the receiver. The new set takes
    // effect through the setter below.
    auto connected = receiver.connectedIdentities();
    connected.insert("camera-21");
    receiver.setConnectedIdentities(connected);
    // Takes a new snapshot on every call, so it shows the registry as it is then. The fallback
    // text tells a camera that is absent from one that has the wrong name.
    const auto listedName = [&]() -> std::string {
        for (const auto& camera : app.controlHub()->registry().snapshotCameras()) {
            if (camera.id == "camera-21") {
                return camera.name;
            }
        }
        return "(not listed)";
    };
    // Before any metadata arrives the identity stands in as the name.
    EXPECT_EQ(listedName(), "camera-21");
    // The spaces inside the quotes are part of the case: the name is trimmed from \" Stage left \"
    // to \"Stage left\" before it is listed.
    receiver.applyGuestCameraMetadata("camera-21", R"({"name":" Stage left "})");
    EXPECT_EQ(listedName(), "Stage left");
    hooks.completeShutdown();
}

// The hub saves the live stack it changed; the quit's flush stops the transports before it writes
// the waiting save, so no command comes in after it.
TEST(LumetraAppLaunch, TheQuitFlushStopsTheTransportsAndWritesTheHubsWaitingSave) {
    auto queue = std::make_shared<ManualMainQueue>();
    MainQueue::setShared(queue);
    testing::TempDir folder;
    auto defaults = std::make_shared<UserDefaults>(folder / "defaults.json");
    UserDefaults::setShared(defaults);
    AppTerminationHooks hooks(folder / "Diagnostics");
    auto c = quietProduction(*defaults, hooks);
    // Free loopback ports.
    const auto transports = c.makeTransports;
    // Calls the saved production factory with both port variables at 0, then removes them. They
    // are already gone when startAll runs, so the box has to take its ports while it is being
    // made.
    c.makeTransports = [transports](LumetraApp& app) {
        ::setenv("LUMETRA_HTTP_PORT", "0", 1);
        ::setenv("LUMETRA_OSC_PORT", "0", 1);
        auto box = transports(app);
        ::unsetenv("LUMETRA_HTTP_PORT");
        ::unsetenv("LUMETRA_OSC_PORT");
        return box;
    };
    LumetraApp app(c);
    app.makeSceneObjects();
    app.transports()->startAll();
    // The listener reports ready from its own loop, through the main queue.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Nothing else drains the manual queue, so the loop has to do it for the ready report to
    // arrive. The 5 s limit turns a listener that never reports into a failed assertion instead of
    // a hang.
    while (!app.transports()->http()->resolvedPort() && std::chrono::steady_clock::now() < until) {
        queue->runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(app.transports()->http()->resolvedPort());
    ASSERT_TRUE(app.transports()->osc() && app.transports()->osc()->resolvedPort());
    // The access policy as stored: a token was made, in its owner-only file, not the defaults.
    const std::string token = app.transports()->accessPolicy().authToken;
    EXPECT_EQ(token.size(), 32u);
    EXPECT_FALSE(defaults->contains(std::string(ControlAccessStore::legacyTokenKey)));
    const auto tokenFile = AppStorage::lumetraDirectory() / "control-access-token.json";
    ASSERT_TRUE(fs::exists(tokenFile));
    // The mask keeps the nine permission bits, and the comparison is for equality: 0600 passes,
    // while 0640 or 0644 fails.
    EXPECT_EQ(fs::status(tokenFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(testing::readText(defaults->file()).find(token), std::string::npos);

    // The tempo set here is followed twice: at once in the live stack, and after the shut-down in
    // the data the hub saved.
    ASSERT_TRUE(app.controlHub()
                    ->applyCommand(ControlCommand::ParamSet{
                        .id = "tempo", .path = "pipeline.bpm", .value = 140})
                    .isAccepted());
    EXPECT_EQ(app.styles()->bpm(), 140);
    // A camera that joined in the last turn: its save is gathered, not yet written.
    app.pairedDevices()->registerJoined("camera-2");
    // The write must still be waiting at this point. Otherwise finding the camera in the file
    // later would say nothing about the flush.
    ASSERT_TRUE(app.pairedDevices()->savePending());
    const auto pairedFile = AppStorage::lumetraDirectory() / "paired-devices.json";
    // The test never sets this hook, so a callable one shows that the application installed it.
    ASSERT_TRUE(hooks.flushPersistence);
    // The queue is not drained between the join and this call, so the waiting save is written by
    // the shut-down itself and not by an ordinary later turn.
    hooks.completeShutdown();
    EXPECT_NE(testing::readText(pairedFile).find("\"camera-2\""), std::string::npos);
    EXPECT_FALSE(app.pairedDevices()->savePending());
    EXPECT_TRUE(app.transports()->exposure().empty()) << "stopped";
    EXPECT_EQ(app.transports()->http(), nullptr);
    const auto saved = defaults->data("lumetra.control.lastKnownGood");
    ASSERT_TRUE(saved.has_value());
    // The saved data is searched as text for the tempo set above, so the check does not depend on
    // the layout around the number.
    EXPECT_NE(std::string(saved->begin(), saved->end()).find("140"), std::string::npos);
}

// The threads of this process with that name (as /proc shows it).
int threadsNamed(const std::string& name) {
    int count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        // The comm file ends with a newline, so including it in the comparison matches whole names
        // only. Linux cuts thread names to 15 characters, so the caller must pass the name in the
        // form the thread really carries.
        count += testing::readText(task.path() / "comm") == name + "\n" ? 1 : 0;
    }
    return count;
}

// A view's last post can hold the receiver, and with it the network source, past the
// application: the application still ends the source's threads, and nothing is called after.
TEST(LumetraAppLaunch, TheNetworkWatchEndsWithTheApplicationWhoeverStillHoldsTheSource) {
    auto queue = std::make_shared<ManualMainQueue>();
    MainQueue::setShared(queue);
    testing::TempDir folder;
    UserDefaults defaults(folder / "defaults.json");
    AppTerminationHooks hooks(folder / "Diagnostics");
    // Held by pointer so that the test can destroy the application midway and go on using the
    // source it took from it.
    auto app = std::make_unique<LumetraApp>(quietProduction(defaults, hooks));
    const std::string listener = SerialQueue::threadName("lumetra.network.path");
    // Counted before the source starts, so the checks compare against this baseline and tolerate
    // other threads of the same name.
    const int before = threadsNamed(listener);
    const auto source = app->networkChanges();
    ASSERT_TRUE(source);
    int calls = 0;
    // The report at start goes through the main queue, which stays undrained until the application
    // is gone. It is therefore still waiting when the stop comes and must be dropped then.
    source->start([&calls] { ++calls; });
    // The listener names its thread once it runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (threadsNamed(listener) == before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(threadsNamed(listener), before + 1);

    app.reset();
    // Counted straight after the destruction without any waiting, so the thread must have ended by
    // the time the destructor returns.
    EXPECT_EQ(threadsNamed(listener), before) << "joined with the application";
    source->notifyWake();
    queue->runUntilIdle();
    EXPECT_EQ(calls, 0) << "the report at start and the wake came after the stop";
    source->start([&calls] { ++calls; });
    queue->runUntilIdle();
    EXPECT_EQ(calls, 0) << "a stopped source does not start again";
    EXPECT_EQ(threadsNamed(listener), before);
}

TEST(LumetraAppLaunch, TheSessionStartLineNamesVersionAndBuild) {
    const auto line = LumetraApp::sessionStartLine();
    EXPECT_EQ(LumetraApp::lumetraServerVersion(), LUMETRA_VERSION);
    const auto sha = LumetraApp::buildSHA();
    // With a known hash the line reads \"=== session start VERSION (HASH) ===\"; without one the
    // word unknown takes the place of the hash.
    EXPECT_EQ(line, "=== session start " + LumetraApp::lumetraServerVersion() + " (" +
                        sha.value_or("unknown") + ") ===");
    if (sha) {
        // A full SHA-1 in hexadecimal has 40 characters, so a shortened hash fails here.
        EXPECT_EQ(sha->size(), 40u);
    }
}

}  // namespace
}  // namespace lumetra
