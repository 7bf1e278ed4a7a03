/*
 * Checks the wordmark recolouring of HeaderRow and the way the row keeps its stats line and
 * buttons current. The row asks a callback for figures when it is built and again after the
 * pipeline changes, but the second read waits until the test runs the queue.
 */
#include "UI/HeaderRow.h"

#include "HeaderShowControls.h"
#include "UI/HeaderActionButton.h"
#include "UI/HeaderShowControlsGrid.h"
#include "UI/HeaderStatsLine.h"
#include "UI/LiveStackTest.h"
#include "UI/ProbeAnchor.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using HeaderRowTest = testing::LiveStackTest;

// Inversion is followed by adding 46 to each colour channel: green 128 gives 127 + 46 = 173. The
// cap keeps inverted black at 255, and the alpha of 100 passes through unchanged.
TEST_F(HeaderRowTest, LightenedWordmarkInvertsThenBrightens) {
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 0, 255));
    image.setPixel(1, 0, qRgba(255, 128, 200, 100));
    const QImage light = HeaderRow::lightenedWordmark(image);
    EXPECT_EQ(light.pixel(0, 0), qRgba(255, 255, 255, 255)) << "black becomes white, capped";
    const QRgb second = light.pixel(1, 0);
    EXPECT_EQ(qRed(second), 46);
    EXPECT_EQ(qGreen(second), 173);
    EXPECT_EQ(qBlue(second), 101);
    EXPECT_EQ(qAlpha(second), 100);
}

TEST_F(HeaderRowTest, TheStatsLineReadsItsReadingsAndRefreshesOnChange) {
    StylePipeline& pipeline = buildPipeline();
    HeaderShowControls controls(pipeline, nullptr, nullptr);
    HeaderStats readings;
    readings.renderFPS = 59.7;
    readings.processCPUPercent = 44.5;
    // Counts the callback's calls; it lives outside the row because the callback holds it by
    // reference.
    int reads = 0;
    HeaderRow row(controls,
                  [&] {
                      ++reads;
                      return readings;
                  },
                  *queue, {&pipeline});
    EXPECT_EQ(row.statsLine().stats().statsText(), "60 FPS CPU 45%");
    EXPECT_NE(row.findChild<QWidget*>("header.wordmark"), nullptr);
    EXPECT_NE(row.findChild<QWidget*>("header.stats"), nullptr);
    const auto anchors = ProbeAnchor::anchors(&row);
    for (const char* name : {"header.wordmark", "header.stats", "show.black"}) {
        EXPECT_TRUE(anchors.contains(name)) << name;
    }
    EXPECT_EQ(row.showControls().button(HeaderShowControls::Button::black)->size(), QSize(88, 30));

    readings.renderFPS = 30;
    const int before = reads;
    pipeline.setBlackout(true);
    // A second change in the same turn must not cause a second read, so the count rises by one for
    // the pair.
    pipeline.setFrozen(true);
    queue->runUntilIdle();
    EXPECT_EQ(reads, before + 1) << "one read per turn";
    EXPECT_EQ(row.statsLine().stats().statsText(), "30 FPS CPU 45%");
    EXPECT_TRUE(row.showControls().button(HeaderShowControls::Button::black)->isOn());
}

}  // namespace
}  // namespace lumetra
