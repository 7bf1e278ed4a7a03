/*
 * Drives an OutputStageCoordinator through display changes, full-screen reports, closes and
 * restores, and checks where the window ends up and what is published and stored. Displays and
 * window are fakes, and time passes only when a test advances the manual queue, so delays can be
 * checked from both sides. A test usually sets an intent or edits the screen list, announces the
 * change, advances the queue, and then reports the full-screen change that the fake window left
 * pending. The outcome is read from the window's recorded frames and toggles, the presence and the
 * config.
 */
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/TempDir.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Output/OutputPresence.h"
#include "UI/Output/OutputStageCoordinator.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Intent = OutputTopology::StageIntent;
using State = OutputPresence::State;

// The three areas lie side by side along x without overlapping, so a frame's x position tells
// which screen it is on.
const OutputScreen mainScreen{1, "MAIN", {0, 0, 1920, 1080}};
const OutputScreen stageScreen{2, "STAGE", {1920, 0, 1920, 1080}};
const OutputScreen otherScreen{3, "OTHER", {3840, 0, 1280, 720}};

struct FakeScreens : OutputStageScreens {
    // Editing the list tells nobody; a test calls displaysChanged afterwards to announce it.
    std::vector<OutputScreen> list{mainScreen, stageScreen};
    std::optional<OutputScreen> focused;
    std::vector<OutputScreen> screens() const override { return list; }
    std::optional<OutputScreen> focusedScreen() const override { return focused; }
};

// A window that follows its frame onto the screen that holds its centre; full-screen changes
// wait for the test to report them.
struct FakeWindow : OutputStageWindow {
    // The same object the coordinator is given, so a display taken off the list disappears for
    // both at once.
    FakeScreens& screens;
    Rect frame{100, 100, 960, 540};
    bool fullscreen = false;
    bool visible = true;
    int toggles = 0;
    // Records the frames set through setFrame. Tests that assign frame directly move the window
    // without adding an entry, which keeps the counts about the coordinator.
    std::vector<Rect> frames;

    explicit FakeWindow(FakeScreens& s) : screens(s) {}
    bool isVisible() const override { return visible; }
    bool isMinimized() const override { return false; }
    bool isFullscreen() const override { return fullscreen; }
    std::optional<OutputScreen> screen() const override {
        // The starting frame has its centre at (580, 370), which is on MAIN.
        const Point centre{frame.x + frame.width / 2, frame.y + frame.height / 2};
        for (const auto& s : screens.list) {
            if (s.availableGeometry.contains(centre)) {
                return s;
            }
        }
        // A centre outside all listed screens gives none, as when the window's display has been
        // unplugged.
        return std::nullopt;
    }
    void setFrame(const Rect& f) override {
        frame = f;
        frames.push_back(f);
    }
    // Counts the request and leaves fullscreen unchanged, so a test can hold the window between
    // request and report.
    void toggleFullscreen() override { ++toggles; }
};

class OutputStageCoordinatorTest : public ::testing::Test {
protected:
    // Member order matters: the queue, screens, directory and defaults are used by the
    // initializers of later members, and are destroyed after them.
    ManualMainQueue queue;
    FakeScreens screens;
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>(screens);
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::shared_ptr<OutputConfig> config = std::make_shared<OutputConfig>(defaults);
    OutputPresence presence;
    // The coordinator gets a callback that reads this when called, so a test can change it midway.
    bool terminating = false;
    std::shared_ptr<OutputStageCoordinator> stage =
        std::make_shared<OutputStageCoordinator>(queue, screens, [this] { return terminating; });
    int placements = 0;

    void SetUp() override {
        queue.adoptCurrentThread();
        stage->presence = &presence;
        stage->output = config;
        stage->attach(window);
    }
    void displaysChanged() {
        // The reconcile waits on the queue, while the presence is published at once. The callback
        // counts the times the coordinator asks for an ordinary placement.
        stage->screenParametersChanged(config->preferredDisplayID(), [this] { ++placements; });
        stage->publishPresence();
    }
    // The platform finishes the pending full-screen change.
    void platformCompletesToggle() {
        // The flag flips before the report so that the handler sees the window in its new state.
        // Work posted by the handler then runs before the test goes on.
        window->fullscreen = !window->fullscreen;
        if (window->fullscreen) {
            stage->windowDidEnterFullscreen();
        } else {
            stage->windowDidExitFullscreen();
        }
        queue.runUntilIdle();
    }
    // Imitates an entry the coordinator did not request: neither frames nor toggles grows.
    void enterFullscreenOnStage() {
        window->frame = stageScreen.availableGeometry;
        window->fullscreen = true;
        stage->windowDidEnterFullscreen();
        queue.runUntilIdle();
    }
};

TEST_F(OutputStageCoordinatorTest, ABurstOfDisplayChangesReconcilesOnceASecondAfterTheLast) {
    stage->intent = Intent{2, true};
    displaysChanged();
    queue.advance(0.4);
    displaysChanged();
    queue.advance(0.4);
    displaysChanged();
    // The changes came at 0, 0.4 and 0.8 s and each restarts the one-second wait, so the reconcile
    // is due at 1.8 s. The clock stands at 1.79 s after this step and at 1.81 s after the next.
    queue.advance(0.99);
    EXPECT_TRUE(window->frames.empty());
    queue.advance(0.02);
    ASSERT_EQ(window->frames.size(), 1u);
    EXPECT_EQ(window->frame, stageScreen.availableGeometry);
    EXPECT_TRUE(stage->isTransitioning());
    // The entry toggles 0.3 s later.
    queue.advance(0.28);
    // The clock reads 2.09 s here and 2.11 s after the next step, on either side of the entry.
    EXPECT_EQ(window->toggles, 0);
    queue.advance(0.02);
    EXPECT_EQ(window->toggles, 1);
    platformCompletesToggle();
    EXPECT_EQ(presence.state(), State::fullscreen("STAGE"));
    EXPECT_EQ(config->stageIntent(), (Intent{2, true}));
    EXPECT_TRUE(config->outputWasOpen());
}

TEST_F(OutputStageCoordinatorTest, OneDisplayNeverEntersFullscreenOnItsOwn) {
    screens.list = {mainScreen};
    stage->applyRestore({OutputRestorePolicy::Action::Kind::openFullscreen, 1});
    // Longer than the 0.3 s entry delay, so a toggle scheduled by the restore itself would have
    // fired. The two seconds below likewise outlast a reconcile and its entry.
    queue.advance(0.5);
    displaysChanged();
    queue.advance(2);
    EXPECT_EQ(window->toggles, 0);
    EXPECT_GE(placements, 1);
}

TEST_F(OutputStageCoordinatorTest, LostStageDisplayParksAndItsReturnRestoresFullscreen) {
    stage->intent = Intent{2, true};
    displaysChanged();
    enterFullscreenOnStage();
    screens.list = {mainScreen};
    displaysChanged();
    queue.advance(1);
    // The window must leave full screen before it can be parked, so the first toggle is an exit;
    // the parked frame is checked once that exit is reported.
    ASSERT_EQ(window->toggles, 1);
    platformCompletesToggle();
    // Parking puts a 640 x 360 window 24 in from the right and bottom edges: x = 1256, y = 696.
    EXPECT_EQ(window->frame, (Rect{1920 - 640 - 24, 1080 - 360 - 24, 640, 360}));
    EXPECT_TRUE(stage->isParked());
    EXPECT_EQ(presence.state(), State::parked());
    EXPECT_EQ(OutputPresence::chip(presence.state(), 0, true)->label, "PARKED");

    screens.list = {mainScreen, stageScreen};
    displaysChanged();
    // Parked describes waiting for a missing display, so it ends as soon as the display is back,
    // before the window has moved.
    EXPECT_EQ(presence.state(), State::windowed("MAIN"));
    // One second until the reconcile plus 0.3 s until the entry toggles. That makes two toggles:
    // the exit and this entry.
    queue.advance(1.3);
    EXPECT_EQ(window->frame, stageScreen.availableGeometry);
    EXPECT_EQ(window->toggles, 2);
    platformCompletesToggle();
    EXPECT_EQ(presence.state(), State::fullscreen("STAGE"));
}

TEST_F(OutputStageCoordinatorTest, ParksOnTheFocusedWindowsScreenAtMostHalfOfIt) {
    screens.list = {mainScreen};
    // This screen is not in the list, so the parked frame can come only from the focused screen.
    // Half of 1000 x 600 is 500 x 300, smaller than the usual 640 x 360.
    screens.focused = OutputScreen{3, "OTHER", {3840, 0, 1000, 600}};
    stage->intent = Intent{9, false};
    window->frame = {-5000, -5000, 10, 10};
    displaysChanged();
    queue.advance(1);
    // Works out to x = 4316 and y = 276, with the same margin of 24.
    EXPECT_EQ(window->frame, (Rect{3840 + 1000 - 500 - 24, 600 - 300 - 24, 500, 300}));
}

TEST_F(OutputStageCoordinatorTest, ReplacementTakesOnlyASingleNewExternalDisplay) {
    struct Case {
        std::vector<OutputScreen> after;
        std::optional<DisplayID> replacement;
    };
    const OutputScreen fourth{4, "FOURTH", {5120, 0, 1280, 720}};
    const OutputScreen newMain{5, "NEWMAIN", {0, 0, 1920, 1080}};
    // Display 2 is lost in all three cases. One new external display replaces it; two are
    // ambiguous, so none is taken; a new main display does not count as a stage.
    for (const Case& c :
         {Case{{mainScreen, otherScreen}, 3}, Case{{mainScreen, otherScreen, fourth}, std::nullopt},
          Case{{newMain}, std::nullopt}}) {
        std::set<DisplayID> known{1, 2};
        std::vector<OutputTopology::Display> current;
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            // The last field marks the main display, here the first in the list.
            current.push_back({*c.after[i].id, c.after[i].name, i == 0});
        }
        EXPECT_EQ(OutputTopology::replacementDisplay(Intent{2, true}, known, current),
                  c.replacement);
    }
    // Through the coordinator: the stage is seen, then swapped for a new projector.
    stage->intent = Intent{2, false};
    // Lets the coordinator see displays 1 and 2, so that 3 is the one new display in the next
    // change.
    displaysChanged();
    screens.list = {mainScreen, otherScreen};
    displaysChanged();
    queue.advance(1);
    // The intent moves to the new display and keeps its windowed flag.
    EXPECT_EQ(stage->intent, (Intent{3, false}));
}

TEST_F(OutputStageCoordinatorTest, OperatorsExitTurnsTheIntentWindowed) {
    stage->intent = Intent{2, true};
    displaysChanged();
    enterFullscreenOnStage();
    // The intent changes as soon as the toggle is noted, before the platform reports the exit.
    // Otherwise the report would still find an intent that asks for full screen.
    stage->noteOperatorToggledFullscreen();
    EXPECT_EQ(stage->intent, (Intent{2, false}));
    platformCompletesToggle();
    EXPECT_EQ(presence.state(), State::windowed("STAGE"));
    EXPECT_EQ(config->stageIntent(), (Intent{2, false}));
    EXPECT_FALSE(stage->isParked());
}

// With no intent there is no stage to stay on, so the window goes to the corner of MAIN, unlike in
// the test above.
TEST_F(OutputStageCoordinatorTest, OperatorsExitWithoutIntentParks) {
    window->fullscreen = true;
    stage->noteOperatorToggledFullscreen();
    platformCompletesToggle();
    EXPECT_EQ(window->frame, (Rect{1920 - 640 - 24, 1080 - 360 - 24, 640, 360}));
    // Parked without a stage to wait for: it publishes as an ordinary window.
    EXPECT_FALSE(stage->isParked());
    EXPECT_EQ(presence.state(), State::windowed("MAIN"));
}

TEST_F(OutputStageCoordinatorTest, EnteringFullscreenElsewhereMakesThatTheStage) {
    stage->intent = Intent{1, false};
    enterFullscreenOnStage();
    // An entry the coordinator did not start is taken as the operator's choice and replaces both
    // the display and the flag.
    EXPECT_EQ(stage->intent, (Intent{2, true}));
}

TEST_F(OutputStageCoordinatorTest, ReconcileWaitsForTheTransitionUntilTheReportOrFourSeconds) {
    stage->intent = Intent{1, true};
    enterFullscreenOnStage();
    // Entering full screen on display 2 has just made that the stage. Setting the intent back
    // leaves a full-screen window on the wrong display.
    stage->intent = Intent{1, true};
    displaysChanged();
    queue.advance(1);
    EXPECT_EQ(window->toggles, 1);  // the owned exit to move
    displaysChanged();
    queue.advance(1);
    EXPECT_EQ(window->toggles, 1);  // no report yet: nothing
    // The exit began at 1 s, so the watchdog is due at 5 s; the clock stands at 4.9 s here.
    queue.advance(2.9);
    EXPECT_TRUE(stage->isTransitioning());
    queue.advance(0.2);  // 4 s after the exit began: the watchdog clears it
    EXPECT_FALSE(stage->isTransitioning());
    EXPECT_EQ(window->toggles, 1);  // the watchdog itself does not reconcile
    displaysChanged();
    queue.advance(1);
    // The window is still full screen on the wrong display, so the next reconcile asks for the
    // exit again.
    EXPECT_EQ(window->toggles, 2);
}

TEST_F(OutputStageCoordinatorTest, CloseDuringQuitKeepsWasOpen) {
    displaysChanged();
    EXPECT_TRUE(config->outputWasOpen());
    terminating = true;
    stage->windowWillClose();
    EXPECT_EQ(presence.state(), State::closed());
    // During a quit the presence closes but the stored flag stays, so the next launch can reopen
    // the window.
    EXPECT_EQ(defaults.boolean(OutputConfig::wasOpenKey), true);
    terminating = false;
    stage->windowWillClose();
    // A repeated close report leaves the same result. The stage display stays stored in either
    // case.
    stage->windowWillClose();
    EXPECT_EQ(defaults.boolean(OutputConfig::wasOpenKey), false);
    EXPECT_TRUE(defaults.contains(OutputConfig::stageDisplayKey));
}

TEST_F(OutputStageCoordinatorTest, TimersHoldTheCoordinatorWeakly) {
    stage->intent = Intent{2, true};
    displaysChanged();
    // The reconcile is still queued at this point. A timer that kept the coordinator alive would
    // move the window to STAGE within the five seconds.
    stage.reset();
    queue.advance(5);
    EXPECT_TRUE(window->frames.empty());
}

TEST_F(OutputStageCoordinatorTest, OpenRestoreMovesTheWindowToThatDisplay) {
    stage->applyRestore({OutputRestorePolicy::Action::Kind::open, 2});
    // No saved frame: 960 x 540 in the middle of the display, never over the whole of it.
    EXPECT_EQ(window->frame, (Rect{1920 + 480, 270, 960, 540}));
    EXPECT_EQ(stage->intent, (Intent{2, false}));
    // Display 9 is not connected, so this restore sets no frame and the count stays at one.
    stage->applyRestore({OutputRestorePolicy::Action::Kind::open, 9});
    EXPECT_EQ(window->frames.size(), 1u);
}

// The windowed frame the operator left comes back at the next launch, kept on the screens that
// exist; frames while full screen, parked or in a transition are not the operator's.
TEST_F(OutputStageCoordinatorTest, TheSavedWindowedFrameComesBackOnItsDisplay) {
    window->frame = {2000, 100, 800, 450};
    // The centre is at (2400, 325), on STAGE, so this frame is saved as belonging to that display.
    stage->windowFrameChanged(window->frame);
    EXPECT_EQ(config->windowedFrame(), (Rect{2000, 100, 800, 450}));
    window->fullscreen = true;
    stage->windowFrameChanged(stageScreen.availableGeometry);
    window->fullscreen = false;
    stage->intent = Intent{2, true};
    screens.list = {mainScreen};
    displaysChanged();
    queue.advance(1);
    ASSERT_TRUE(stage->isParked());
    stage->windowFrameChanged(window->frame);
    // Neither the full-screen frame nor the parked one replaced the saved frame.
    EXPECT_EQ(config->windowedFrame(), (Rect{2000, 100, 800, 450}));

    // The next launch: a fresh config over the same defaults.
    auto next = std::make_shared<OutputConfig>(defaults);
    // Starts on MAIN, so reaching the saved frame proves that the restore moved it.
    auto nextWindow = std::make_shared<FakeWindow>(screens);
    auto nextStage = std::make_shared<OutputStageCoordinator>(queue, screens, [] { return false; });
    nextStage->output = next;
    nextStage->attach(nextWindow);
    screens.list = {mainScreen, stageScreen};
    nextStage->applyRestore({OutputRestorePolicy::Action::Kind::open, 2});
    EXPECT_EQ(nextWindow->frame, (Rect{2000, 100, 800, 450}));
    // Restored onto the main display instead: centred there, the stage frame is elsewhere.
    nextStage->applyRestore({OutputRestorePolicy::Action::Kind::open, 1});
    EXPECT_EQ(nextWindow->frame, (Rect{480, 270, 960, 540}));
    // A saved frame that reaches past its display's edge is pulled inside it.
    next->setWindowedFrame({3500, 900, 800, 450});
    // The size is kept and the origin pulled back: x = 3840 - 800 = 3040 and y = 1080 - 450 = 630.
    EXPECT_EQ(nextStage->windowedFrame(stageScreen), (Rect{3040, 630, 800, 450}));
    // Opened by the operator on the screen it is on.
    nextWindow->frame = {100, 100, 960, 540};
    // The window's centre is on MAIN while the saved frame belongs to STAGE, so it is centred on
    // MAIN.
    nextStage->placeWindowed();
    EXPECT_EQ(nextWindow->frame, (Rect{480, 270, 960, 540}));
}

}  // namespace
}  // namespace lumetra
