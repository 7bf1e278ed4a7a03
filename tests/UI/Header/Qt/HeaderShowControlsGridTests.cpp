/*
 * Checks that the header's show buttons mirror the pipeline, whether a click or other code changed
 * it. A click shows on the button at once, while a change made directly on the pipeline reaches it
 * when the queue runs.
 */
#include "UI/Header/Qt/HeaderShowControlsGrid.h"

#include "UI/Header/Qt/HeaderActionButton.h"
#include "TestSupport/Qt/LiveStackTest.h"

#include <QAccessible>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Button = HeaderShowControls::Button;

class HeaderShowControlsGridTest : public testing::LiveStackTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, since buildPipeline() builds on the fixture it
        // prepares.
        LiveStackTest::SetUp();
        buildPipeline();
    }
};

TEST_F(HeaderShowControlsGridTest, ButtonsFollowTheStateWhoeverChangesIt) {
    // The two null arguments stand for the receiver and the recording store, which is why pause
    // and record are disabled below.
    HeaderShowControls controls(*pipeline, nullptr, nullptr);
    HeaderShowControlsGrid grid(controls, *queue, {pipeline.get()});
    auto* black = grid.findChild<HeaderActionButton*>("show.black");
    ASSERT_NE(black, nullptr);
    EXPECT_EQ(black->size(), QSize(88, 30));
    for (const char* probe : {"show.pause", "show.rec", "show.freeze"}) {
        EXPECT_NE(grid.findChild<HeaderActionButton*>(probe), nullptr) << probe;
    }
    EXPECT_FALSE(grid.button(Button::pause)->isEnabled()) << "no receiver yet";
    EXPECT_FALSE(grid.button(Button::record)->isEnabled()) << "no recording store yet";

    black->click();
    EXPECT_TRUE(pipeline->isBlackout());
    EXPECT_TRUE(black->isOn());
    // Assistive technology reads the state from this value, so it must follow isOn().
    EXPECT_EQ(QAccessible::queryAccessibleInterface(black)->text(QAccessible::Value), "on");

    // Changed elsewhere (a shortcut, a controller): the button follows on the next turn.
    pipeline->setBlackout(false);
    pipeline->setFrozen(true);
    queue->runUntilIdle();
    EXPECT_FALSE(black->isOn());
    EXPECT_TRUE(grid.button(Button::freeze)->isOn());
    EXPECT_EQ(grid.button(Button::freeze)->toolTip(),
              "Hold the current frame on the output (Ctrl+Shift+F)");
}

}  // namespace
}  // namespace lumetra
