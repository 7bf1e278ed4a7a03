/*
 * Drives a HeaderRow over a real StylePipeline and a main queue that the test runs by hand. The
 * row pulls its figures through a callback, at construction, on refresh() and after pipeline
 * changes once the queue has run. The layout test also shows the row and lets Qt process events,
 * because widths are settled only after that.
 */
#include "UI/Header/Qt/HeaderRow.h"

#include "UI/Header/HeaderShowControls.h"
#include "UI/Header/Qt/HeaderActionButton.h"
#include "UI/Header/Qt/HeaderShowControlsGrid.h"
#include "UI/Header/Qt/HeaderStatsLine.h"
#include "TestSupport/Qt/LiveStackTest.h"
#include "UI/Kit/Qt/ProbeAnchor.h"

#include <QApplication>
#include <QHelpEvent>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using HeaderRowTest = testing::LiveStackTest;

// Each colour channel becomes 255 - value + 46, capped at 255, and alpha is kept. For the second
// pixel, red is 0 + 46 = 46, green 127 + 46 = 173 and blue 55 + 46 = 101. Black would reach 301
// and stops at 255.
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
    // The callback below captures this by reference, so it is declared before the row and outlives
    // it.
    HeaderStats readings;
    readings.renderFPS = 59.7;
    readings.processCPUPercent = 44.5;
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

    // A plain field tells nobody that it changed. The row picks up the 30 when the pipeline
    // changes below make it read again.
    readings.renderFPS = 30;
    // Counting from here keeps the test independent of how many reads construction took.
    const int before = reads;
    pipeline.setBlackout(true);
    pipeline.setFrozen(true);
    // Both pipeline changes are made before the queue runs, so they have to merge into a single
    // refresh.
    queue->runUntilIdle();
    EXPECT_EQ(reads, before + 1) << "one read per turn";
    EXPECT_EQ(row.statsLine().stats().statsText(), "30 FPS CPU 45%");
    EXPECT_TRUE(row.showControls().button(HeaderShowControls::Button::black)->isOn());
}

// The whole stats line shows at every frame rate up to 240 and CPU figure up to 1600%, in the
// narrowest header of the control panel and the widest, and it keeps its width as the figures
// change, also when a tooltip reads them.
TEST_F(HeaderRowTest, TheWholeStatsLineShowsAtEveryFigure) {
    StylePipeline& pipeline = buildPipeline();
    HeaderShowControls controls(pipeline, nullptr, nullptr);
    HeaderStats readings;
    HeaderRow row(controls, [&] { return readings; }, *queue, {&pipeline});
    const QWidget* grid = row.findChild<HeaderShowControlsGrid*>();
    ASSERT_NE(grid, nullptr);
    HeaderStatsLine& line = row.statsLine();
    const QFontMetricsF metrics(line.font());
    for (const int width : {380, 460, 480}) {
        SCOPED_TRACE(width);
        row.setFixedWidth(width);
        readings.renderFPS = 60;
        readings.processCPUPercent = 45;
        row.refresh();
        row.show();
        QApplication::processEvents();
        // The width at 60 FPS and 45% is the reference; shorter and longer texts below must not
        // move it.
        const int steady = line.width();
        // 999.5 rounds to 1000%, so the pair checks the step from three digits to four; the zeros
        // give the shortest text.
        for (const auto& [fps, cpu] : {std::pair{11.0, 162.0}, std::pair{240.0, 1600.0},
                                       std::pair{0.0, 0.0}, std::pair{120.0, 999.5}}) {
            readings.renderFPS = fps;
            readings.processCPUPercent = cpu;
            for (const bool byTooltip : {false, true}) {
                if (byTooltip) {
                    // A tooltip request makes the line read the figures by itself, without
                    // row.refresh(), so it is a second way for the text to change. Sending the
                    // event directly avoids waiting for a real hover.
                    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), line.mapToGlobal(QPoint(4, 4)));
                    QApplication::sendEvent(&line, &help);
                } else {
                    row.refresh();
                }
                QApplication::processEvents();
                const std::string text = line.stats().statsText();
                SCOPED_TRACE(text);
                EXPECT_GE(line.width(), HeaderStatsLine::lineWidth(metrics, text));
                EXPECT_EQ(line.width(), steady);
                // The right edge of the line, in row coordinates, may touch the button grid but
                // not run under it.
                EXPECT_LE(line.mapTo(&row, QPoint(line.width(), 0)).x(), grid->geometry().left());
            }
        }
        EXPECT_EQ(row.showControls().button(HeaderShowControls::Button::black)->size(),
                  QSize(88, 30));
    }
}

}  // namespace
}  // namespace lumetra
