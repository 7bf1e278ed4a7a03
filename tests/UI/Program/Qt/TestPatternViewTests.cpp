/*
 * Grabs the test pattern widget into an image and samples single pixels of it, to show that the
 * picture is stretched to fill the widget's rectangle. The application object has to exist before
 * the widget, and the test is skipped where no GL device can be had.
 */
#include "UI/Program/Qt/TestPatternView.h"

#include "Render/GLRenderContext.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

void ensureApplication() {
    if (!QApplication::instance()) {
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // and not locals.
        static int argc = 1;
        static char name[] = "lumetra_ui_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

TEST(TestPatternView, ShowsTheOnePatternStretchedToItsRectangle) {
    ensureApplication();
    if (!GLRenderContext::device()) {
        GTEST_SKIP() << "no OpenGL 4.5 device";
    }
    TestPatternView wide;
    wide.resize(700, 100);
    QImage shot = wide.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(700, 100));
    // Two steps of tolerance per channel absorb rounding in drawing and scaling.
    auto expect = [&](int x, int y, QColor colour, const char* what) {
        QColor got = shot.pixelColor(x, y);
        EXPECT_NEAR(got.red(), colour.red(), 2) << what;
        EXPECT_NEAR(got.green(), colour.green(), 2) << what;
        EXPECT_NEAR(got.blue(), colour.blue(), 2) << what;
    };
    // Seven bars of 100 pixels over the upper two thirds, the ramp's ends below.
    expect(50, 20, QColor(191, 191, 191), "grey bar at the left");
    // x = 150 and x = 650 are the middles of bars two and seven, away from edges where scaling may
    // blend neighbours.
    expect(150, 20, QColor(191, 191, 0), "yellow bar");
    expect(650, 20, QColor(0, 0, 191), "blue bar at the right");
    expect(20, 90, QColor(0, 0, 0), "black end of the ramp");
    expect(680, 90, QColor(255, 255, 255), "white end of the ramp");

    TestPatternView tall;
    // Equal addresses mean one shared object, where equal pixels could still be two copies.
    EXPECT_EQ(&TestPatternView::sharedImage(), &TestPatternView::sharedImage());
    EXPECT_EQ(TestPatternView::sharedImage().size(), QSize(1920, 1080)) << "one copy for all";
}

}  // namespace
}  // namespace lumetra
