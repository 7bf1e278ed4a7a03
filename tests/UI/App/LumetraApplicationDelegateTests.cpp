/*
 * Drives the application delegate through launch and quit without a desktop, with the platform's
 * calls, the hooks and the recordings all writing into one log whose order the tests compare. A
 * quit request passes through the question for a live show, the finishing of recordings, the flush
 * and the server stop, and ends with the reply to the platform. Two of these steps can stay open
 * until the test answers them: finish() ends the recordings and stopDone ends the server stop.
 * They must be answered in that order, because the server stop does not begin before the
 * recordings are done. The last test checks the text that the question is built from.
 */
#include "UI/App/LumetraApplicationDelegate.h"

#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using Reply = LumetraApplicationDelegate::TerminateReply;

ShowLiveness liveness(std::optional<std::string> output, int cameras, int recordings, bool stream) {
    ShowLiveness value;
    value.outputOnDisplay = std::move(output);
    value.camerasReceiving = cameras;
    value.recordingsInFlight = recordings;
    value.streamLive = stream;
    return value;
}

// Recordings still to finish at quit: the test decides when and how the finish ends.
class FakeRecordings final : public TerminationRecordings {
public:
    bool hasRecordingsInFlight() const override { return inFlight; }
    // Keeps the completion and returns at once, which leaves the quit waiting until the test calls
    // finish(). std::to_string prints six decimals, so a timeout of 8 s is logged as 8.000000.
    void finalizeAllForTermination(
        double timeout, std::function<void(TerminationFlushResult)> completion) override {
        log.push_back("finalize " + std::to_string(timeout));
        pending = std::move(completion);
    }
    void stopAllSynchronouslyForTermination(double timeout) override {
        log.push_back("stop synchronously " + std::to_string(timeout));
    }
    void finish(std::vector<std::string> timedOut = {}) {
        // Cleared before the completion runs, so code called from it already sees that nothing is
        // recording.
        inFlight = false;
        // The stored completion is taken out before it is called, so it runs once only. Calling
        // finish() with no finalize waiting would throw, since an empty std::function cannot be
        // called.
        std::exchange(pending, {})(TerminationFlushResult{1, std::move(timedOut)});
    }

    bool inFlight = true;
    std::function<void(TerminationFlushResult)> pending;
    std::vector<std::string>& log;
    // The log belongs to the fixture, which declares it ahead of the recordings so that it exists
    // first and is destroyed later.
    explicit FakeRecordings(std::vector<std::string>& sharedLog) : log(sharedLog) {}
};

// The hooks over a private crash folder, every step noted in one log with the platform's
// calls; the server stop can be asynchronous, answered by the test.
struct QuitFixture {
    testing::TempDir folder;
    std::vector<std::string> log;
    AppTerminationHooks hooks{folder.path()};
    std::shared_ptr<FakeRecordings> recordings = std::make_shared<FakeRecordings>(log);
    // Empty until the asynchronous server stop has been requested; calling it earlier would throw.
    std::function<void()> stopDone;
    bool confirmAnswer = true;
    std::optional<LumetraApplicationDelegate> delegate;

    explicit QuitFixture(bool asyncStop = true) {
        // This flag is shared by the whole process, so a quit in an earlier test would otherwise
        // still show here.
        AppTermination::isTerminating = false;
        // The marker has to exist before the quit, or finding it gone afterwards would prove
        // nothing.
        std::ofstream(folder / "session.active") << "crash-x.log";
        hooks.flushPersistence = [this] { log.push_back("flush"); };
        hooks.stopServer = [this] { log.push_back("stop server"); };
        // Leaving this hook unset is how a test selects the synchronous stop.
        if (asyncStop) {
            hooks.stopServerAsync = [this](std::function<void()> done) {
                log.push_back("stop server async");
                stopDone = std::move(done);
            };
        }
        // The callbacks capture this fixture's address, so a fixture has to stay where it was
        // built and must not be copied or moved.
        delegate.emplace(
            LumetraApplicationDelegate::Platform{
                .runConfirmation =
                    [this](const std::string& message, const std::string& info,
                           const std::string& confirm) {
                        log.push_back("ask: " + message + " | " + info + " | " + confirm);
                        return confirmAnswer;
                    },
                .runWarning =
                    [this](const std::string& message, const std::string& info,
                           const std::string& button) {
                        log.push_back("warn: " + message + " | " + info + " | " + button);
                    },
                .replyToApplicationShouldTerminate =
                    [this](bool yes) {
                        // The marker is looked at in the moment of the reply. \"marker gone\"
                        // right after \"reply terminate\" therefore means the shut-down had
                        // finished before the platform was told to go on.
                        log.push_back(std::string("reply ") + (yes ? "terminate" : "cancel"));
                        log.push_back(std::string("marker ") +
                                      (markerPresent() ? "present" : "gone"));
                    },
                .setDarkAppearance = [this] { log.push_back("dark"); },
                .installDockIcon = [this] { log.push_back("icon"); },
            },
            hooks);
    }
    bool markerPresent() const { return fs::exists(folder / "session.active"); }
};

TEST(QuitRoad, BeforeTheMainWindowAppearedItAsksNothingAndShutsDown) {
    QuitFixture f;
    // No liveness hook is set, which stands for the time before the main window; the quit then
    // goes straight to the flush.
    EXPECT_EQ(f.delegate->applicationShouldTerminate(), Reply::later);
    EXPECT_TRUE(AppTermination::isTerminating);
    EXPECT_EQ(f.log, (std::vector<std::string>{"flush", "stop server async"}))
        << "the platform waits while the server stops";
    f.stopDone();
    EXPECT_EQ(f.log, (std::vector<std::string>{"flush", "stop server async", "reply terminate",
                                               "marker gone"}));
}

TEST(QuitRoad, ALiveShowAsksAndCancelChangesNothing) {
    QuitFixture f;
    f.hooks.liveness = [] { return liveness("HDMI-1", 0, 0, false); };
    f.confirmAnswer = false;
    EXPECT_EQ(f.delegate->applicationShouldTerminate(), Reply::cancel);
    EXPECT_EQ(f.log, (std::vector<std::string>{
                         "ask: A show is live — quit LUMETRA? | Quitting will stop: output on "
                         "HDMI-1. | Quit"}));
    EXPECT_FALSE(AppTermination::isTerminating);
    EXPECT_FALSE(f.hooks.shutdownCompleted());
    EXPECT_TRUE(f.markerPresent());

    // The same delegate is asked a second time: a cancelled quit must leave nothing behind that
    // would skip the question or the work.
    f.confirmAnswer = true;
    f.log.clear();
    EXPECT_EQ(f.delegate->applicationShouldTerminate(), Reply::later);
    EXPECT_EQ(f.log.size(), 3u) << "asked, flushed, stopping";
    EXPECT_TRUE(AppTermination::isTerminating);
}

TEST(QuitRoad, TheUpdatersRelaunchAsksNothingButStillFinishesRecordings) {
    QuitFixture f;
    f.hooks.isUpdaterRelaunch = true;
    // Two cameras and a recording count as a live show, so without the relaunch flag set above
    // this quit would ask.
    f.hooks.liveness = [] { return liveness(std::nullopt, 2, 1, false); };
    f.hooks.recordings = f.recordings;
    testing::LogCapture capture;
    EXPECT_EQ(f.delegate->applicationShouldTerminate(), Reply::later);
    EXPECT_EQ(f.log, (std::vector<std::string>{"finalize 8.000000"}));
    EXPECT_EQ(capture.count(LogCategory::recording,
                            "[Recording] quit requested with recordings "
                            "in flight; finalizing before terminate"),
              1u);
    // The flush and the server stop appear in the log only after this, so nothing is shut down
    // while a clip is still being written.
    f.recordings->finish();
    f.stopDone();
    EXPECT_EQ(f.log, (std::vector<std::string>{"finalize 8.000000", "flush", "stop server async",
                                               "reply terminate", "marker gone"}))
        << "no alert when every clip finished";
}

TEST(QuitRoad, ClipsThatDidNotFinishAreNamedAndGetSixSecondsMoreAtTheEnd) {
    QuitFixture f;
    f.hooks.recordings = f.recordings;
    testing::LogCapture capture;
    f.delegate->applicationShouldTerminate();
    f.recordings->finish({"Program 21:04", "Camera 2 21:04"});
    EXPECT_EQ(capture.count(LogCategory::recording,
                            "[Recording] quit proceeding with unfinalized "
                            "clip(s): Program 21:04, Camera 2 21:04"),
              1u);
    ASSERT_GE(f.log.size(), 2u);
    // Entry 0 is the finalize request, so the alert is the first thing to follow the failed
    // finish, ahead of the flush.
    EXPECT_EQ(f.log[1],
              "warn: A recording could not be finalized in time | Program 21:04, Camera 2 21:04 "
              "did not finish saving before quit, so the clip may be incomplete or unplayable. | "
              "Quit Anyway");
    EXPECT_EQ(f.log[2], "flush") << "the shut-down goes on after the alert";
    f.stopDone();
    f.log.clear();
    // finish() has already marked the recordings as no longer in flight, yet the last synchronous
    // stop is still requested, with its own limit of 6 s.
    f.delegate->applicationWillTerminate();
    EXPECT_EQ(f.log, (std::vector<std::string>{"stop synchronously 6.000000"}))
        << "the shut-down work is not run again";
}

TEST(QuitRoad, WorkBegunByAnotherRoadIsNotRepeated) {
    QuitFixture f;
    f.hooks.completeShutdown();  // as the termination signal does
    // This road uses the synchronous stop although the fixture also offers the asynchronous one,
    // so the marker is gone as soon as the call returns.
    EXPECT_EQ(f.log, (std::vector<std::string>{"flush", "stop server"}));
    EXPECT_FALSE(f.markerPresent());
    f.log.clear();
    EXPECT_EQ(f.delegate->applicationShouldTerminate(), Reply::later);
    EXPECT_EQ(f.log, (std::vector<std::string>{"reply terminate", "marker gone"}))
        << "confirmed at once, nothing done twice";
}

TEST(QuitRoad, WithoutAnAsynchronousStopTheShutDownRunsAtOnceInOrder) {
    QuitFixture f(/*asyncStop=*/false);
    EXPECT_EQ(f.delegate->applicationShouldTerminate(), Reply::later);
    EXPECT_EQ(f.log,
              (std::vector<std::string>{"flush", "stop server", "reply terminate", "marker gone"}));
    f.log.clear();
    // With the work done and no recordings hooked in, this adds nothing to the log. The two
    // entries checked below come from the repeated quit request, which is simply confirmed again.
    f.delegate->applicationWillTerminate();
    f.delegate->applicationShouldTerminate();
    EXPECT_EQ(f.log, (std::vector<std::string>{"reply terminate", "marker gone"}));
}

TEST(QuitRoad, LaunchingAndBecomingActiveSetTheLooks) {
    QuitFixture f;
    f.delegate->applicationDidFinishLaunching();
    f.delegate->applicationDidBecomeActive();
    // The icon is set at launch and again on becoming active, hence twice; the dark appearance is
    // set at launch only.
    EXPECT_EQ(f.log, (std::vector<std::string>{"dark", "icon", "icon"}));
}

TEST(ShowLiveness, SummaryListsWhatIsLiveInItsOrder) {
    struct Case {
        ShowLiveness liveness;
        std::string summary;
        bool live;
    };
    // The single-item rows cover each part alone and the singular wording, such as 1 camera
    // against 3 cameras. The last row fixes the order of the parts: cameras, output, recordings,
    // stream.
    const std::vector<Case> cases{
        {liveness(std::nullopt, 0, 0, false), "", false},
        {liveness("", 0, 0, false), "output on a display", true},
        {liveness(std::nullopt, 1, 0, false), "1 camera receiving", true},
        {liveness(std::nullopt, 0, 1, false), "1 recording in progress", true},
        {liveness(std::nullopt, 0, 0, true), "streaming live", true},
        {liveness("LG HDR 4K", 3, 2, true),
         "3 cameras receiving, output on LG HDR 4K, 2 recordings in progress, streaming live",
         true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.liveness.summary(), c.summary);
        EXPECT_EQ(c.liveness.isLive(), c.live) << c.summary;
    }
}

}  // namespace
}  // namespace lumetra
