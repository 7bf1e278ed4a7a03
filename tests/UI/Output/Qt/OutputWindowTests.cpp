/*
 * Drives a real OutputWindow and checks how it lays out its program widget, when the test pattern
 * takes that widget's place, and how full screen, closing and the hover controls behave. State
 * goes in through OutputConfig and the pipeline, and the tests that change the layout call
 * relayout() before reading geometry or visibility. The hover and disc tests also hand the window
 * the fixture's queue, so the fade delay moves only when a test advances it. The opacity animation
 * runs in real time, which is why those checks wait for it instead.
 */
#include "UI/Output/Qt/OutputWindow.h"

#include "LiveStack/StylePipeline.h"
#include "TestSupport/Qt/LiveStackTest.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Output/OutputAspectBox.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Output/Qt/OutputWindowControls.h"
#include "UI/Program/Qt/TestPatternView.h"
#include "UI/Recordings/Qt/RecordPopover.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// The tighter side sets the box and the other side is centred. For 9:16 in 1600x900 the height
// limits: 900 * 9 / 16 = 506.25 wide, and (1600 - 506.25) / 2 = 546.875 for x. For 2:1 in 900x900
// the width limits: 450 high, 225 from the top. With no ratio the whole area is used.
TEST(OutputAspectBoxTest, LargestCentredRectangleOfTheRatio) {
    EXPECT_EQ(outputAspectBox({1600, 900}, 9.0 / 16.0), (Rect{546.875, 0, 506.25, 900}));
    EXPECT_EQ(outputAspectBox({1600, 900}, 16.0 / 9.0), (Rect{0, 0, 1600, 900}));
    EXPECT_EQ(outputAspectBox({900, 900}, 2.0), (Rect{0, 225, 900, 450}));
    EXPECT_EQ(outputAspectBox({1600, 900}, std::nullopt), (Rect{0, 0, 1600, 900}));
}

class OutputWindowTest : public testing::LiveStackTest {};

TEST_F(OutputWindowTest, AspectTestPatternBlackoutAndMinimumSize) {
    // Must come before pipeline.get() below, which reads what this call sets up.
    buildPipeline();
    auto config = std::make_shared<OutputConfig>(defaults);
    // The fixture keeps ownership of the pipeline, so this pointer gets a deleter that does
    // nothing; a plain shared_ptr would delete it a second time.
    std::shared_ptr<StylePipeline> styles(pipeline.get(), [](StylePipeline*) {});
    auto* program = new QWidget;
    OutputWindow window(config, styles, program);
    window.resize(1600, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(program->geometry(), QRect(0, 0, 1600, 900));

    config->setAspect(OutputConfig::Aspect::portrait);
    // Called by hand after each change, so the checks need no turn of the event loop.
    window.relayout();
    // The 506.25 wide box lands on whole pixels as 506. Its left edge is near 546.875, so the next
    // check only asks for more than 500 and does not depend on the rounding.
    EXPECT_EQ(program->geometry().width(), 506);
    EXPECT_GT(program->geometry().x(), 500) << "bars left and right";
    config->setAspect(OutputConfig::Aspect::source);
    window.relayout();
    EXPECT_EQ(program->geometry(), QRect(0, 0, 1600, 900));

    // Portrait stays set while the pattern is on, to show that the pattern ignores the aspect and
    // fills all of 1600x900 while the program widget is hidden.
    config->setAspect(OutputConfig::Aspect::portrait);
    config->setTestPattern(true);
    window.relayout();
    EXPECT_TRUE(window.testPatternView()->isVisible());
    EXPECT_FALSE(program->isVisible());
    EXPECT_EQ(window.testPatternView()->geometry(), QRect(0, 0, 1600, 900));
    // The pattern setting stays true through the blackout. Blackout only overrides it, so the
    // pattern comes back below without being switched on again.
    pipeline->setBlackout(true);
    window.relayout();
    EXPECT_FALSE(window.testPatternView()->isVisible()) << "blackout wins";
    EXPECT_TRUE(program->isVisible());
    pipeline->setBlackout(false);
    window.relayout();
    EXPECT_TRUE(window.testPatternView()->isVisible());

    // A request below the minimum is raised to 640x360 on both axes, not refused.
    window.resize(100, 100);
    EXPECT_EQ(window.size(), QSize(640, 360));
}

// Escape and the close disc: out of full screen first, then the window closes.
TEST_F(OutputWindowTest, EscapeAndTheCloseDiscLeaveFullScreenThenClose) {
    auto config = std::make_shared<OutputConfig>(defaults);
    // Each pass closes its window, so each builds a new one; only the config is shared.
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Escape" : "close disc");
        // An empty styles pointer is allowed: the window has to open, change state and close
        // without a pipeline.
        OutputWindow window(config, {}, new QWidget);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        // One step for both routes, so the key and the disc are held to the same two-stage
        // sequence.
        const auto leave = [&] {
            if (byKey) {
                QTest::keyClick(&window, Qt::Key_Escape);
            } else {
                window.controls()->closeButton()->click();
            }
        };
        window.showFullScreen();
        // Read straight after showFullScreen() with no event loop turn between, so the tooltip has
        // to follow the window state at once.
        EXPECT_EQ(window.controls()->closeButton()->toolTip(),
                  "Leave fullscreen, then close (Esc)");
        // The first step only drops full screen and the window stays visible; the same step
        // repeated below then closes it.
        leave();
        EXPECT_FALSE(window.isFullScreen());
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.controls()->closeButton()->toolTip(), "Close the output window (Esc)");
        leave();
        EXPECT_FALSE(window.isVisible());
    }
}

// No onToggleFullscreen is set here, so the window has to change its own state on F11, in both
// directions.
TEST_F(OutputWindowTest, F11TogglesFullScreen) {
    auto config = std::make_shared<OutputConfig>(defaults);
    OutputWindow window(config, {}, new QWidget);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QTest::keyClick(&window, Qt::Key_F11);
    EXPECT_TRUE(window.isFullScreen());
    QTest::keyClick(&window, Qt::Key_F11);
    EXPECT_FALSE(window.isFullScreen());
}

// The pointer over the window, and away from it.
void enter(QWidget& window) {
    // The three points are the local, scene and global positions. sendEvent delivers before it
    // returns, so callers can check the result on the next line without moving the real pointer.
    QEnterEvent event(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(&window, &event);
}
void leave(QWidget& window) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&window, &event);
}

TEST_F(OutputWindowTest, ControlsShowOnHoverFadeAfterTheDelayAndHideTheCursorInFullScreen) {
    auto config = std::make_shared<OutputConfig>(defaults);
    // The last argument is the clock for the fade delay; nothing fades until the test advances it.
    OutputWindow window(config, {}, new QWidget, nullptr, queue.get());
    window.resize(960, 540);
    EXPECT_FALSE(window.controlsVisible()) << "hidden at first";
    EXPECT_EQ(window.controlsOpacity(), 0.0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Four 32 point discs 8 apart, 14 in from the top right corner.
    const auto anchors = ProbeAnchor::anchors(&window);
    // Asserted first because at() throws on a missing name.
    ASSERT_EQ(anchors.count("output.display"), 1u);
    // Each disc starts 40 further left than the last, its 32 width plus the gap of 8: x is 914,
    // 874, 834 and 794.
    EXPECT_EQ(anchors.at("output.close"), QRect(960 - 14 - 32, 14, 32, 32));
    EXPECT_EQ(anchors.at("output.fullscreen"), QRect(960 - 14 - 32 - 40, 14, 32, 32));
    EXPECT_EQ(anchors.at("output.testPattern"), QRect(960 - 14 - 32 - 80, 14, 32, 32));
    EXPECT_EQ(anchors.at("output.display"), QRect(960 - 14 - 32 - 120, 14, 32, 32));

    enter(window);
    EXPECT_TRUE(window.controlsVisible());
    // controlsVisible() flips at once, but the opacity gets there by animation, so it is polled
    // for up to 2 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.controlsOpacity() == 1.0; }, 2000));
    leave(window);
    // Just short of the 0.4 s delay. Entering again has to cancel the pending hide, otherwise the
    // further second below would carry it out.
    queue->advance(0.39);
    EXPECT_TRUE(window.controlsVisible());
    enter(window);
    queue->advance(1);
    EXPECT_TRUE(window.controlsVisible()) << "back within 0.4 s: they stay";
    // A new leave starts a full delay of its own, so exactly 0.4 s is enough to hide.
    leave(window);
    queue->advance(0.4);
    EXPECT_FALSE(window.controlsVisible());
    EXPECT_FALSE(window.cursorHidden()) << "windowed: the cursor stays";
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.controlsOpacity() == 0.0; }, 2000));

    // The same enter, leave and delay as before; full screen is the only difference, and it makes
    // the hide take the cursor along.
    window.showFullScreen();
    enter(window);
    leave(window);
    queue->advance(0.4);
    EXPECT_TRUE(window.cursorHidden());
    EXPECT_EQ(window.cursor().shape(), Qt::BlankCursor);
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 20), QPointF(20, 20), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &move);
    EXPECT_FALSE(window.cursorHidden()) << "back when the mouse moves";
    EXPECT_NE(window.cursor().shape(), Qt::BlankCursor);
}

TEST_F(OutputWindowTest, DiscsToggleTheTestPatternAndFullScreenAndThePopoverPicksADisplay) {
    auto config = std::make_shared<OutputConfig>(defaults);
    OutputWindow window(config, {}, new QWidget, nullptr, queue.get());
    int toggles = 0;
    window.onToggleFullscreen = [&] { ++toggles; };
    auto* controls = window.controls();
    std::vector<std::optional<DisplayID>> picks;
    // The popover gets its rows from this callback, so the test needs no real second screen.
    controls->displays = [] {
        return std::vector<OutputConfig::DisplayInfo>{{11, "MAIN"}, {22, "STAGE"}};
    };
    // An empty id is a pick too: it stands for the row that follows the window.
    controls->onPick = [&](std::optional<DisplayID> id) { picks.push_back(id); };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    enter(window);

    EXPECT_EQ(controls->testPatternButton()->toolTip(), "Show test pattern");
    QTest::mouseClick(controls->testPatternButton(), Qt::LeftButton);
    EXPECT_TRUE(config->testPattern());
    // The setting changes within the click, but the disc is read only after the queued work has
    // run.
    queue->runUntilIdle();
    EXPECT_EQ(controls->testPatternButton()->toolTip(), "Back to program");
    EXPECT_TRUE(controls->testPatternButton()->disc().highlighted);
    // Off again before anything paints: the pattern's first image is slow on a software GPU.
    config->setTestPattern(false);
    queue->runUntilIdle();

    EXPECT_EQ(controls->fullscreenButton()->toolTip(), "Fullscreen (F11)");
    EXPECT_EQ(controls->fullscreenButton()->accessibleName(), "Fullscreen");
    QTest::mouseClick(controls->fullscreenButton(), Qt::LeftButton);
    EXPECT_EQ(toggles, 1) << "the operator's toggle";
    // The callback only counts, so the test changes the window state itself to read the other
    // tooltip.
    window.showFullScreen();
    EXPECT_EQ(controls->fullscreenButton()->toolTip(), "Exit fullscreen (F11)");
    window.showNormal();

    // Set before the popover opens, so that the row of display 22 is the checked one below.
    config->setPreferredDisplayID(22);
    QTest::mouseClick(controls->displayButton(), Qt::LeftButton);
    RecordPopover* popover = controls->picker();
    ASSERT_NE(popover, nullptr);
    std::vector<std::pair<QString, bool>> rows;
    // Takes every button in the popover in child order, so an extra button or a new row order
    // fails the comparison.
    for (auto* row : popover->findChildren<QAbstractButton*>()) {
        rows.emplace_back(row->text(), row->isChecked());
    }
    EXPECT_EQ(rows, (std::vector<std::pair<QString, bool>>{
                        {"Follow window position", false}, {"MAIN", false}, {"STAGE", true}}));
    // Rows are found by object name, which ends in the display id, or in "follow" for the row
    // without one.
    auto* main = popover->findChild<QAbstractButton*>("outputDisplayRow.11");
    ASSERT_NE(main, nullptr);
    QTest::mouseClick(main, Qt::LeftButton);
    EXPECT_EQ(picks, (std::vector<std::optional<DisplayID>>{11}));
    EXPECT_EQ(controls->picker(), nullptr) << "a pick closes the popover";

    // The pick closed the first popover, so the disc has to open another one.
    QTest::mouseClick(controls->displayButton(), Qt::LeftButton);
    ASSERT_NE(controls->picker(), nullptr);
    QTest::mouseClick(controls->picker()->findChild<QAbstractButton*>("outputDisplayRow.follow"),
                      Qt::LeftButton);
    // picks keeps both entries in order: the display first, then the empty id.
    EXPECT_EQ(picks, (std::vector<std::optional<DisplayID>>{11, std::nullopt}));
}

}  // namespace
}  // namespace lumetra
