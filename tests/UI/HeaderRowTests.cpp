#include "UI/HeaderRow.h"

#include "Control/ClockBus.h"
#include "Control/TriggerBus.h"
#include "HeaderShowControls.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/ManualMainQueue.h"
#include "Platform/UserDefaults.h"
#include "Render/FrameClock.h"
#include "Styles/StylePipeline.h"
#include "UI/HeaderActionButton.h"
#include "UI/HeaderShowControlsGrid.h"
#include "UI/HeaderStatsLine.h"
#include "UI/TestApplication.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(HeaderRowTests, LightenedWordmarkInvertsThenBrightens) {
    testing::testApplication();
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

TEST(HeaderRowTests, TheStatsLineReadsItsReadingsAndRefreshesOnChange) {
    testing::testApplication();
    auto queue = std::make_shared<ManualMainQueue>();
    queue->adoptCurrentThread();
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.json").toStdString()};
    auto health = PersistenceHealth::create(queue);
    TriggerBus triggers;
    ClockBus tempoClock{[] { return 100.0; }};
    LookCatalogue catalogue;
    StylePipeline pipeline(HardwareProfile::Tier::standard, std::make_shared<MonotonicFrameClock>(),
                           systemWallClock(), false,
                           StylePipelineServices{.catalogue = &catalogue,
                                                 .defaults = &defaults,
                                                 .health = health.get(),
                                                 .mainQueue = queue.get(),
                                                 .triggers = &triggers,
                                                 .tempoClock = &tempoClock,
                                                 .prewarm = [](auto) {}});
    HeaderShowControls controls(pipeline, nullptr, nullptr);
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
    EXPECT_EQ(row.showControls().button(HeaderShowControls::Button::black)->size(), QSize(88, 30));

    readings.renderFPS = 30;
    const int before = reads;
    pipeline.setBlackout(true);
    pipeline.setFrozen(true);
    queue->runUntilIdle();
    EXPECT_EQ(reads, before + 1) << "one read per turn";
    EXPECT_EQ(row.statsLine().stats().statsText(), "30 FPS CPU 45%");
    EXPECT_TRUE(row.showControls().button(HeaderShowControls::Button::black)->isOn());
}

}  // namespace
}  // namespace lumetra
