/*
 * Builds the application object from its production collaborators, each wrapped to note its name
 * when called, and compares the notes with the expected launch order. The shared main queue is a
 * manual one, so timed work such as the activity guard's poll runs when the test advances it.
 * After launch the test makes the scene objects and follows saved settings, files and live values
 * through the finished objects. A second test checks the text of the session start line.
 */
#include "LumetraApp.h"

#include "AppStorage.h"
#include "AppTerminationHooks.h"
#include "Audio/AudioBeatEngine.h"
#include "Audio/ProgramAudioEngine.h"
#include "Concurrency/FakePowerAssertionProvider.h"
#include "Diagnostics/EventLog.h"
#include "Diagnostics/PerformanceMonitor.h"
#include "Media/MediaStore.h"
#include "Platform/ManualMainQueue.h"
#include "Platform/UserDefaults.h"
#include "Recording/ProgramRecordingDriver.h"
#include "Recording/RecordingStore.h"
#include "Room/LocalCameraReceiver.h"
#include "Styles/StylePipeline.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lumetra {
namespace {

namespace fs = std::filesystem;

// Wraps a collaborator so that calling it first notes the step's name.
template <typename F>
F noting(std::vector<std::string>& order, std::string name, F inner) {
    // The lambda has to convert back to F, so F must be a type such as std::function. The list is
    // held by reference and must outlive the wrapper; the name and the wrapped function are
    // copies. Noting comes before the call, so a step that triggers another is listed first.
    return [&order, name, inner](auto&&... arguments) {
        order.push_back(name);
        return inner(std::forward<decltype(arguments)>(arguments)...);
    };
}

TEST(LumetraAppLaunch, BuildsEveryObjectOnceInLaunchOrder) {
    auto queue = std::make_shared<ManualMainQueue>();
    // Installed before the app is built, so that the app's timers land on this queue.
    MainQueue::setShared(queue);
    testing::TempDir folder;
    auto defaults = std::make_shared<UserDefaults>(folder / "defaults.json");
    // Both values are looked for again in the audio engines at the end of the test.
    defaults->setString("lumetra.audio.program.deviceUID", "alsa_input.usb-Focusrite");
    defaults->setDouble("lumetra.audio.program.volume", 0.5);
    UserDefaults::setShared(defaults);
    auto provider = std::make_shared<testing::FakePowerAssertionProvider>();
    AppTerminationHooks hooks(folder / "Diagnostics");

    std::vector<std::string> order;
    auto c = LumetraApp::Collaborators::production();
    // The app gets plain pointers to the defaults and the hooks. Both are declared before it and
    // so are destroyed after it.
    c.defaults = defaults.get();
    c.hooks = &hooks;
    // The current function is copied into the wrapper before the field is overwritten, so the
    // production step still runs behind the note.
    c.installCrashCapture = noting(order, "1 crash capture", c.installCrashCapture);
    c.attachEventLog = noting(order, "2 event log file", c.attachEventLog);
    c.raiseOpenFileLimit = noting(order, "3 open-file limit", c.raiseOpenFileLimit);
    c.makeNetworkChangeSource =
        noting(order, "7 SystemNetworkChangeSource", c.makeNetworkChangeSource);
    c.makeReceiver = noting(order, "8 camera receiver", c.makeReceiver);
    c.hardwareProfile = noting(order, "9 hardware tier", c.hardwareProfile);
    c.makePipeline = noting(order, "10 StylePipeline", c.makePipeline);
    c.makeRecordingStore = noting(order, "14 RecordingStore", c.makeRecordingStore);
    c.makeBeatEngine = noting(order, "16 AudioBeatEngine", c.makeBeatEngine);
    c.makeProgramAudio = noting(order, "16 ProgramAudioEngine", c.makeProgramAudio);
    // Here the production provider is replaced by the fake, whose requests can be counted. The
    // std::function is spelled out because F would otherwise be the lambda's own type, which the
    // wrapper cannot be converted to.
    c.makePowerAssertionProvider = noting(
        order, "19 StagePowerAssertion",
        std::function<std::shared_ptr<PowerAssertionProvider>()>([provider] { return provider; }));
    c.activityScheduler = noting(order, "19 AppActivityGuard started", c.activityScheduler);
    c.makePerformanceMonitor = noting(order, "28 PerformanceMonitor", c.makePerformanceMonitor);
    // This step and the media store are wrapped too, but they must be missing from the list after
    // construction and appear once the scene objects are made.
    c.makeProgramRecordingDriver =
        noting(order, "first use: ProgramRecordingDriver", c.makeProgramRecordingDriver);
    c.makeMediaStore = noting(order, "first use: MediaStore", c.makeMediaStore);

    LumetraApp app(c);
    // Comparing the whole list catches a step that is missing, repeated or out of place.
    EXPECT_EQ(order, (std::vector<std::string>{
                         "1 crash capture", "2 event log file", "3 open-file limit",
                         "7 SystemNetworkChangeSource", "8 camera receiver", "9 hardware tier",
                         "10 StylePipeline", "14 RecordingStore", "16 AudioBeatEngine",
                         "16 ProgramAudioEngine", "19 StagePowerAssertion",
                         "19 AppActivityGuard started", "28 PerformanceMonitor"}));
    EXPECT_TRUE(app.networkChanges() && app.receiver() && app.styles() && app.recordings() &&
                app.audio() && app.programAudio() && app.activityGuard());
    EXPECT_EQ(app.media(), nullptr) << "made when the windows are first built";
    // The monitor sampled at once and republished the pipeline's render-scale label.
    ASSERT_TRUE(app.performance());
    EXPECT_EQ(app.performance()->renderScaleLabel(),
              app.styles()->renderScaleController().effectiveScaleLabel());
    EXPECT_GT(app.performance()->latestFootprintMB(), 0);
    // Marks where the launch notes end, so that the next comparison sees just what
    // makeSceneObjects added.
    const auto launched = order.size();
    app.makeSceneObjects();
    // The second call must add no note: the objects made by the first are kept.
    app.makeSceneObjects();
    EXPECT_EQ(
        std::vector(order.begin() + launched, order.end()),
        (std::vector<std::string>{"first use: ProgramRecordingDriver", "first use: MediaStore"}));
    ASSERT_TRUE(app.media() && app.programRecordingDriver());
    EXPECT_FALSE(app.programRecordingDriver()->isArmed()) << "no output is on";
    EXPECT_EQ(app.media()->mediaFolder(), AppStorage::directory("Media"));
    EXPECT_EQ(&app.terminationHooks(), &hooks);

    // What the steps left behind, all inside the test host's private folder.
    const auto diagnostics = AppStorage::directory("Diagnostics");
    EXPECT_TRUE(fs::exists(diagnostics / "session.active"));
    // Flushed first, so that the line is in the file before it is read. The comparison is with the
    // whole file, so a second line would fail it too.
    EventLog::shared().flushPersistentLog();
    EXPECT_EQ(testing::readText(AppStorage::directory("Logs") / "lumetra-events.log"),
              LumetraApp::sessionStartLine() + "\n");
    EXPECT_EQ(app.recordings()->recordingsDirectory(), AppStorage::moviesDirectory("Lumetra"));

    // The guard evaluated at once; nothing records and no camera exists, so nothing is held. A
    // camera of the receiver takes the idle-sleep assertion at the next poll.
    EXPECT_EQ(app.activityGuard()->pollCount(), 1);
    EXPECT_TRUE(provider->requests.empty());
    app.receiver()->registerPlaybackIdentity("demo-source", "Demo", true);
    // Registering the camera makes no request by itself here; one poll interval has to pass before
    // the guard sees it.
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
    // The count was changed after launch, through the pipeline, so the store must read it at the
    // time of the call and not keep a copy from construction.
    EXPECT_EQ(app.recordings()->flashGuardHeldFrames(), 3);
}

TEST(LumetraAppLaunch, TheSessionStartLineNamesVersionAndBuild) {
    const auto line = LumetraApp::sessionStartLine();
    EXPECT_EQ(LumetraApp::lumetraServerVersion(), LUMETRA_VERSION);
    const auto sha = LumetraApp::buildSHA();
    // A build without a commit id says "unknown" between the brackets.
    EXPECT_EQ(line, "=== session start " + LumetraApp::lumetraServerVersion() + " (" +
                        sha.value_or("unknown") + ") ===");
    if (sha) {
        // 40 characters is the length of a full SHA-1 commit id, so a shortened one fails.
        EXPECT_EQ(sha->size(), 40u);
    }
}

}  // namespace
}  // namespace lumetra
