/*
 * Checks the header and chip buttons from outside, through their sizes, what accessibility clients
 * are told and the pixels they paint, and then the icon paths the header can draw. Widgets are
 * built on the stack and never shown, and each test creates the shared test application first
 * because Qt widgets cannot exist without one.
 */
#include "UI/Kit/Qt/ChipButton.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Header/Qt/HeaderActionButton.h"
#include "UI/Header/Qt/ShowIcons.h"

#include "TestSupport/Qt/TestApplication.h"
#include "UI/Kit/Theme.h"

#include <QAccessible>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace lumetra {
namespace {

// Paints the widget off screen over black. Passing only DrawChildren leaves out the window
// background, so pixels the capsule does not cover stay black and a translucent border blends with
// what the button itself painted.
QImage rendered(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

TEST(CapsuleButtonTests, HeaderButtonKeepsItsSizeWhateverTheLabel) {
    testing::testApplication();
    for (const char* label : {"", "REC", "A LABEL FAR TOO LONG FOR THE BUTTON"}) {
        HeaderActionButton button(label, "record.circle.fill", Theme::danger, "help", {});
        button.adjustSize();
        EXPECT_EQ(button.size(), QSize(88, 30)) << label;
        EXPECT_EQ(button.sizeHint(), QSize(88, 30)) << label;
        // Equal minimum and maximum sizes keep a layout from stretching or squeezing the button.
        EXPECT_EQ(button.minimumSize(), button.maximumSize());
    }
}

TEST(CapsuleButtonTests, AccessibilityReportsOnOffAndSelected) {
    testing::testApplication();
    int pressed = 0;
    HeaderActionButton button("BLACK", "moon.fill", Theme::danger, "Black out (Ctrl+B)",
                              [&] { ++pressed; });
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->text(QAccessible::Value), "off");
    EXPECT_FALSE(access->state().selected);
    EXPECT_EQ(access->text(QAccessible::Name), "BLACK");
    // The same interface is queried again after the change, so value and selected state must be
    // read live rather than captured when it was created.
    button.setActive(true);
    EXPECT_EQ(access->text(QAccessible::Value), "on");
    EXPECT_TRUE(access->state().selected);
    // Pressing through accessibility must run the same handler as a click, exactly once.
    access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed, 1);

    ChipButton chip("Auto", true, {});
    QAccessibleInterface* chipAccess = QAccessible::queryAccessibleInterface(&chip);
    ASSERT_NE(chipAccess, nullptr);
    EXPECT_EQ(chipAccess->text(QAccessible::Value), "") << "a chip has no value";
    chip.setSelected(true);
    EXPECT_TRUE(chipAccess->state().selected);
}

TEST(CapsuleButtonTests, ChipUpperCasesOnlyWhenAsked) {
    testing::testApplication();
    EXPECT_EQ(ChipButton("Auto", true, {}).shownText(), "AUTO");
    EXPECT_EQ(ChipButton("Auto", false, {}).shownText(), "Auto");
    // Upper-casing can lengthen a label: ß becomes SS, so six letters turn into seven.
    EXPECT_EQ(ChipButton("straße", true, {}).shownText(), "STRASSE");
    ChipButton chip("Auto", true, {});
    // Takes 22 × 12 of padding off the hint; what remains has to be real room for the text.
    const QSize text = chip.sizeHint() - QSize(22, 12);
    EXPECT_GT(text.width(), 0);
    EXPECT_GT(text.height(), 0);
}

TEST(CapsuleButtonTests, TheOffLookDrawsItsBorderInsideTheEdge) {
    testing::testApplication();
    ChipButton chip("Auto", false, {});
    chip.resize(chip.sizeHint());
    // Both samples are at mid-width, away from the rounded ends: one on the top row, where the
    // border runs, the other just below the centre, where plain fill is expected.
    const QPoint topMiddle(chip.width() / 2, 0);
    const QPoint inside(chip.width() / 2, chip.height() / 2 + 4);
    QImage off = rendered(chip);
    const QColor fill = toQColor(Theme::surfaceHi);
    EXPECT_NEAR(off.pixelColor(inside).redF(), fill.redF(), 0.02) << "the fill";
    EXPECT_GT(off.pixelColor(topMiddle).redF(), fill.redF() + 0.03)
        << "the border lightens the top row";
    chip.setSelected(true);
    QImage on = rendered(chip);
    const QColor accent = toQColor(Theme::accent);
    EXPECT_NEAR(on.pixelColor(topMiddle).redF(), accent.redF(), 0.02) << "no border when on";
    EXPECT_NEAR(on.pixelColor(topMiddle).blueF(), accent.blueF(), 0.02);
}

TEST(CapsuleButtonTests, EveryNamedSymbolDrawsInsideItsBounds) {
    testing::testApplication();
    // The origin is not zero, so a path that ignored the position of its bounds would fall outside
    // them.
    const QRectF bounds(10, 20, 13, 13);
    for (const char* name : {"pause.fill", "play.fill", "moon.fill", "record.circle.fill",
                             "stop.fill", "snowflake", "checkmark.square.fill", "square"}) {
        const auto path = ShowIcons::path(name, bounds);
        ASSERT_TRUE(path.has_value()) << name;
        EXPECT_FALSE(path->isEmpty()) << name;
        EXPECT_TRUE(bounds.adjusted(-0.5, -0.5, 0.5, 0.5).contains(path->boundingRect())) << name;
    }
    // An unknown name yields no path at all, rather than an empty one.
    EXPECT_FALSE(ShowIcons::path("gear", bounds).has_value());
}

}  // namespace
}  // namespace lumetra
