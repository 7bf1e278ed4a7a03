/*
 * Checks the pulsing dot and the transient HUD against a queue whose clock the tests move by hand,
 * so animation and expiry are exact and need no real waiting. The dot is read through its halo
 * values, its layer's geometry and rendered pixels. The HUD is read through its current panel, and
 * QPointers show when older panels are really destroyed.
 */
#include "Platform/Desktop/ReduceMotionSetting.h"
#include "UI/Kit/Theme.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "TestSupport/Qt/LiveStackTest.h"
#include "UI/Kit/Qt/PulseDot.h"
#include "UI/Kit/Qt/TransientHUD.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using KitMotionTest = testing::LiveStackTest;

TEST_F(KitMotionTest, PulseDotAnimatesUnlessReducedMotionHoldsIt) {
    struct Case {
        const char* name;
        bool system;
        // Empty means the system setting decides; a value wins over it in both directions.
        std::optional<bool> override;
        bool animates;
    };
    const Case cases[] = {
        {"system asks for motion", false, std::nullopt, true},
        {"system reduces motion", true, std::nullopt, false},
        {"override false beats the system", true, false, true},
        {"override true beats the system", false, true, false},
    };
    for (const Case& c : cases) {
        ReduceMotionSetting system;
        system.setOn(c.system);
        PulseDot dot(Theme::live, *queue, system, c.override);
        EXPECT_EQ(dot.size(), QSize(18, 18)) << c.name;
        dot.show();
        queue->advance(0.6);
        EXPECT_EQ(dot.isAnimating(), c.animates) << c.name;
        if (c.animates) {
            EXPECT_GT(dot.halo().scale, 1.35) << c.name;
            EXPECT_LT(dot.halo().opacity, 0.4) << c.name;
        } else {
            // A dot held still keeps its halo at full scale and opacity even after 0.6 s have
            // passed.
            EXPECT_EQ(dot.halo(), (PulseDotAnimation::Halo{1, 1})) << c.name;
        }
    }
}

TEST_F(KitMotionTest, AStillPulseDotIsACoreInsideAThirtyFivePercentRing) {
    ReduceMotionSetting system;
    PulseDot dot(Theme::live, *queue, system, true);
    dot.show();
    QImage image(dot.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves the image transparent where the dot paints
    // nothing, which the alpha checks below rely on.
    dot.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(9, 9).rgb(), toQColor(Theme::live).rgb()) << "the core";
    // 0.35 * 255 is 89.25, so an alpha from 87 to 92 passes; the slack covers rounding.
    EXPECT_NEAR(qAlpha(image.pixel(2, 9)), 0.35 * 255, 3) << "the ring";
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "a circle, not a square";
}

TEST_F(KitMotionTest, InsideAParentTheGrownHaloReachesPastTheDotsBox) {
    ReduceMotionSetting system;
    QWidget row;
    row.resize(60, 60);
    auto* dot = new PulseDot(Theme::live, *queue, system, false, &row);
    dot->move(20, 20);
    row.show();
    QWidget* layer = dot->haloLayer();
    ASSERT_NE(layer, nullptr);
    // The layer reaches 6 px past the 18 px dot on each side: 20 - 6 = 14 and 18 + 2 * 6 = 30.
    EXPECT_EQ(layer->geometry(), QRect(14, 14, 30, 30));
    // The layer overlaps the space around the dot, so it must let clicks through to what lies
    // there.
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    dot->move(30, 20);
    EXPECT_EQ(layer->geometry(), QRect(24, 14, 30, 30)) << "the layer follows the dot";

    queue->advance(0.3);
    QImage image(row.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    row.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The dot now sits at (30, 20), so x = 39 is its middle column and y = 17 lies 3 px above its
    // top edge. Paint here must come from the layer, as a widget's own painting is clipped to its
    // box.
    EXPECT_GT(qAlpha(image.pixel(39, 17)), 0) << "halo 3 px above the dot's box";
    EXPECT_EQ(image.pixelColor(39, 29).rgb(), toQColor(Theme::live).rgb()) << "the core";
    dot->hide();
    EXPECT_FALSE(layer->isVisible());
}

TEST_F(KitMotionTest, ANewerHUDReplacesTheOlderWhoseTimerHidesNothing) {
    TransientHUD::show("Diagnostics copied", 1.5, *queue);
    // A QPointer turns null once the widget is destroyed, so the checks below can hold on to a
    // panel that may go at any time.
    QPointer<QWidget> first = TransientHUD::panel();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    const Qt::WindowFlags flags = first->windowFlags();
    for (const Qt::WindowType flag :
         {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus,
          Qt::WindowTransparentForInput}) {
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    }
    EXPECT_TRUE(first->testAttribute(Qt::WA_ShowWithoutActivating));
    const auto* label = first->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    // 36 and 18 are twice the label's offset of 18 and 9, so the padding is equal on opposite
    // sides.
    EXPECT_EQ(first->size(), label->size() + QSize(36, 18));
    EXPECT_EQ(label->pos(), QPoint(18, 9));

    // The second HUD starts at 1.0 s and is due to go at 2.5 s, while the first one's timer is
    // still set for 1.5 s.
    queue->advance(1.0);
    TransientHUD::show("Copied again", 1.5, *queue);
    QPointer<QWidget> second = TransientHUD::panel();
    EXPECT_NE(second, first);
    EXPECT_TRUE(!first || !first->isVisible()) << "the older one goes at once";

    queue->advance(1.0);  // past the first one's 1.5 s
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(TransientHUD::panel(), second);

    // The clock reaches 2.6 s, just past the second HUD's end.
    queue->advance(0.6);
    EXPECT_TRUE(!second || !second->isVisible());
    EXPECT_EQ(TransientHUD::panel(), nullptr);

    // A negative duration counts as none: gone on the next turn.
    TransientHUD::show("Brief", -1, *queue);
    EXPECT_NE(TransientHUD::panel(), nullptr);
    queue->runUntilIdle();
    EXPECT_EQ(TransientHUD::panel(), nullptr);
    // Deferred deletions wait for an event loop, which this test doesn't run. Delivering them here
    // lets the QPointers prove that both panels were destroyed and not merely hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
}

}  // namespace
}  // namespace lumetra
