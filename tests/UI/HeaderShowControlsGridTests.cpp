/*
 * Runs the show button grid against a StylePipeline assembled by the fixture from hand-made
 * services. Clicks go from a button to the pipeline at once; changes made on the pipeline itself
 * come back to the buttons when the manual queue is run. The fixture owns the services, and the
 * pipeline gets plain pointers to several of them, so their lifetimes matter.
 */
#include "UI/HeaderShowControlsGrid.h"

#include "Control/ClockBus.h"
#include "Control/TriggerBus.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/ManualMainQueue.h"
#include "Platform/UserDefaults.h"
#include "Render/FrameClock.h"
#include "Styles/StylePipeline.h"
#include "UI/HeaderActionButton.h"
#include "UI/TestApplication.h"

#include <QAccessible>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Button = HeaderShowControls::Button;

class HeaderShowControlsGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The Qt application has to exist before a test creates a widget.
        testing::testApplication();
        // The queue is bound to the test's thread before the pipeline receives it.
        queue->adoptCurrentThread();
        pipeline = std::make_unique<StylePipeline>(HardwareProfile::Tier::standard,
                                                   std::make_shared<MonotonicFrameClock>(),
                                                   systemWallClock(), false,
                                                   StylePipelineServices{.catalogue = &catalogue,
                                                                         .defaults = &defaults,
                                                                         .health = health.get(),
                                                                         .mainQueue = queue.get(),
                                                                         .triggers = &triggers,
                                                                         .tempoClock = &tempoClock,
                                                                         .prewarm = [](auto) {}});
    }

    // Members are built from top to bottom and destroyed in reverse. The queue comes before
    // health, which is created from it.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    // The directory is declared before the defaults, so it exists when their path is formed and is
    // removed only after they are gone.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.json").toStdString()};
    std::shared_ptr<PersistenceHealth> health = PersistenceHealth::create(queue);
    TriggerBus triggers;
    // The time source always returns 100.0, so tempo time does not advance during a test.
    ClockBus tempoClock{[] { return 100.0; }};
    LookCatalogue catalogue;
    // Last on purpose: it is destroyed first, while the services it points to are still alive.
    std::unique_ptr<StylePipeline> pipeline;
};

TEST_F(HeaderShowControlsGridTest, ButtonsFollowTheStateWhoeverChangesIt) {
    // No receiver and no recording store are given, so two of the four buttons start disabled.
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
    EXPECT_EQ(QAccessible::queryAccessibleInterface(black)->text(QAccessible::Value), "on");

    // Changed elsewhere (a shortcut, a controller): the button follows on the next turn.
    pipeline->setBlackout(false);
    // With blackout cleared and freeze set in one turn, a single queue run must switch one button
    // off and the other on.
    pipeline->setFrozen(true);
    queue->runUntilIdle();
    EXPECT_FALSE(black->isOn());
    EXPECT_TRUE(grid.button(Button::freeze)->isOn());
    EXPECT_EQ(grid.button(Button::freeze)->toolTip(),
              "Hold the current frame on the output (Ctrl+Shift+F)");
}

}  // namespace
}  // namespace lumetra
