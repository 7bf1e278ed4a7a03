/*
 * Runs the output window and its OutputStageBridge on real Qt screens, with a fake power provider
 * and a hand-driven queue. Showing, minimising, closing or toggling the window produces events
 * that the bridge passes to the coordinator, the presence, the config and the display assertion.
 * Because part of that work is posted, tests process Qt events or run the queue before they check
 * the result.
 */
#include "Concurrency/FakePowerAssertionProvider.h"
#include "Concurrency/StagePowerAssertion.h"
#include "TestSupport/Qt/LiveStackTest.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Output/OutputPresence.h"
#include "UI/Output/OutputStageCoordinator.h"
#include "UI/Output/Qt/OutputStageBridge.h"
#include "UI/Output/Qt/OutputWindow.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using State = OutputPresence::State;
using Intent = OutputTopology::StageIntent;

// The output window with its bridge over the test's screens, queue and power provider.
class OutputStageBridgeTest : public testing::LiveStackTest {
protected:
    void SetUp() override {
        LiveStackTest::SetUp();
        config = std::make_shared<OutputConfig>(defaults);
        window = new OutputWindow(config, {}, new QWidget, nullptr, queue.get());
        // Closing deletes the window, which is why the fixture holds it in a QPointer that turns
        // null when that happens.
        window->setAttribute(Qt::WA_DeleteOnClose);
        bridge = new OutputStageBridge(*window, config, presence,
                                       std::make_unique<StagePowerAssertion>(power), *queue,
                                       [this] { return terminating; });
    }
    // Deleting null does nothing, so this also suits tests whose window has already gone. It runs
    // while the config, presence and power provider still exist.
    void TearDown() override { delete window.data(); }

    std::size_t displayRequests() const {
        // Counts the display-sleep requests made so far, including those answered or released, and
        // skips other kinds.
        std::size_t n = 0;
        for (const auto& request : power->requests) {
            n += request.kind == PowerAssertionProvider::Kind::preventDisplaySleep ? 1 : 0;
        }
        return n;
    }
    void grantAll() {
        // The fake leaves requests open until they are answered. The loop asks again after each
        // answer, so a request made in response is granted too.
        while (power->open() > 0) {
            power->answer(true);
        }
    }
    static DisplayID screenID() {
        const auto displays = QtOutputStageScreens::availableDisplays();
        // The first listed display, or 0 when there is none.
        return displays.empty() ? 0 : displays.front().id;
    }

    std::shared_ptr<testing::FakePowerAssertionProvider> power =
        std::make_shared<testing::FakePowerAssertionProvider>();
    std::shared_ptr<OutputConfig> config;
    OutputPresence presence;
    bool terminating = false;
    QPointer<OutputWindow> window;
    OutputStageBridge* bridge = nullptr;
};

TEST_F(OutputStageBridgeTest, ScreensHaveStableIdentifiersNamesAndAreas) {
    const auto screens = QtOutputStageScreens().screens();
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(QtOutputStageScreens::describe(QGuiApplication::primaryScreen()), screens.front())
        << "the primary first";
    // A new object is built for this call, so the identifiers cannot depend on state kept in one
    // instance.
    EXPECT_EQ(QtOutputStageScreens().screens(), screens) << "the same identifier when asked again";
    ASSERT_TRUE(screens.front().id.has_value());
    EXPECT_EQ(QtOutputStageScreens::screen(*screens.front().id), QGuiApplication::primaryScreen());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(
        screens.front().availableGeometry,
        (Rect{double(area.x()), double(area.y()), double(area.width()), double(area.height())}));
    // An identifier that matches no connected screen gives null.
    EXPECT_EQ(QtOutputStageScreens::screen(*screens.front().id + 1), nullptr);
}

TEST_F(OutputStageBridgeTest, TheDisplayAssertionFollowsTheWindowsEvents) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The report that takes the assertion is posted to the queue, so being exposed is not enough.
    queue->runUntilIdle();
    EXPECT_EQ(displayRequests(), 1u) << "taken when the window is reported on a screen";
    // Grants the request so that minimising has a held assertion to give back.
    grantAll();

    window->showMinimized();
    // Minimising is checked without running the queue: the release follows from the window event
    // itself, while taking the assertion again below goes through the queue.
    QCoreApplication::processEvents();
    EXPECT_EQ(power->released.size(), 1u) << "minimised: released";
    window->showNormal();
    QCoreApplication::processEvents();
    queue->runUntilIdle();
    EXPECT_EQ(displayRequests(), 2u) << "restored: taken again";
    grantAll();

    // A change of the screens asks again; the assertion is held, so nothing new is asked.
    Q_EMIT QGuiApplication::primaryScreen()->availableGeometryChanged(
        QGuiApplication::primaryScreen()->availableGeometry());
    EXPECT_EQ(displayRequests(), 2u);
    EXPECT_EQ(power->released.size(), 1u);

    window->close();
    // Checked directly after close, so the release does not wait for another turn.
    EXPECT_EQ(power->released.size(), 2u) << "closing gives it back";
}

TEST_F(OutputStageBridgeTest, TheReportAppliesThePendingRestoreOnceAndPublishesThePresence) {
    const DisplayID id = screenID();
    // Set before the window is shown, because the first report takes it.
    config->pendingRestore = {OutputRestorePolicy::Action::Kind::open, id};
    // Differs from the centred frame expected below, so the restore has to move the window.
    window->setGeometry(40, 40, 700, 400);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    queue->runUntilIdle();
    // Taking the action resets it to the default, which keeps a later report from applying it
    // again.
    EXPECT_EQ(config->pendingRestore, OutputRestorePolicy::Action{}) << "taken";
    EXPECT_EQ(bridge->coordinator().intent, (Intent{id, false}));
    // No frame saved yet: 960 x 540 (shrunk to fit) in the middle of its stage display.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // On an area of 1280 x 720 this gives 960 x 540 at an offset of (160, 90); on a smaller screen
    // the size shrinks to the area.
    const QSize size(std::min(960, area.width()), std::min(540, area.height()));
    EXPECT_EQ(window->geometry(),
              QRect(area.x() + (area.width() - size.width()) / 2,
                    area.y() + (area.height() - size.height()) / 2, size.width(), size.height()))
        << "centred on its stage display";
    const auto name = QtOutputStageScreens::describe(window->screen())->name;
    EXPECT_EQ(presence.state(), State::windowed(name));
    EXPECT_TRUE(config->outputWasOpen());

    // A second report leaves the window where it is.
    window->setGeometry(40, 40, 700, 400);
    // Hiding and showing prompts another report. The pending action is already used up, so the
    // operator's position must stay.
    window->hide();
    window->show();
    queue->runUntilIdle();
    EXPECT_EQ(window->geometry(), QRect(40, 40, 700, 400));

    window->close();
    EXPECT_EQ(presence.state(), State::closed());
    EXPECT_FALSE(config->outputWasOpen()) << "closed by the operator: not reopened";
}

TEST_F(OutputStageBridgeTest, ClosingWhileQuittingKeepsTheWindowRememberedAsOpen) {
    window->show();
    queue->runUntilIdle();
    ASSERT_TRUE(config->outputWasOpen());
    // Set before the close, since the close decides whether to clear the open flag. In the test
    // above the same close without quitting clears it.
    terminating = true;
    window->close();
    EXPECT_TRUE(config->outputWasOpen());
}

TEST_F(OutputStageBridgeTest, PicksSetThePreferenceAndTheIntentAndFollowKeepsTheIntent) {
    const DisplayID id = screenID();
    window->show();
    queue->runUntilIdle();
    // A pick sets two things: the stored preference and the coordinator's intent, windowed because
    // the window is not full screen.
    bridge->pick(id);
    EXPECT_EQ(config->preferredDisplayID(), id);
    EXPECT_EQ(bridge->coordinator().intent, (Intent{id, false}));
    // Picking no display clears the preference alone; the stage last chosen remains the intent.
    bridge->pick(std::nullopt);
    EXPECT_EQ(config->preferredDisplayID(), std::nullopt);
    EXPECT_EQ(bridge->coordinator().intent, (Intent{id, false})) << "the intent stays";
}

TEST_F(OutputStageBridgeTest, TheOperatorsToggleGoesFullScreenOnTheNextTurnAndIsPublished) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    queue->runUntilIdle();
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_F11);
    // The key press posts the toggle, so the window state cannot have changed yet.
    EXPECT_FALSE(window->isFullScreen()) << "on the next turn";
    queue->runUntilIdle();
    EXPECT_TRUE(window->isFullScreen());
    // The first run makes the change; this one runs whatever the resulting window events posted,
    // before the published state is read.
    queue->runUntilIdle();
    EXPECT_EQ(presence.state().kind, State::Kind::fullscreen);
    ASSERT_TRUE(bridge->coordinator().intent.has_value());
    EXPECT_TRUE(bridge->coordinator().intent->fullscreen) << "the display it went full screen on";
    // The second toggle calls the bridge directly instead of going through the key.
    bridge->toggleFullscreen();
    queue->runUntilIdle();
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(presence.state().kind, State::Kind::windowed);
    // The exit clears the flag but keeps the intent, so the display is still remembered as the
    // stage.
    EXPECT_FALSE(bridge->coordinator().intent->fullscreen) << "the operator's exit";
}

}  // namespace
}  // namespace lumetra
