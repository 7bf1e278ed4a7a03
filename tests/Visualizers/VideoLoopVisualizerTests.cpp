#include "TestSupport/LogCapture.h"
#include "Visualizers/MediaLayerTesting.h"
#include "Visualizers/VideoLoopVisualizer.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using testing::MediaFixtures;
using testing::shownIndex;

const Rect extent{0, 0, 32, 24};

// Renders until the layer has its duration and the frame of this time: the first render opens
// the file, the second asks for the frame, the third shows it.
std::optional<Image> settledLayer(VideoLoopVisualizer& look, double time) {
    std::optional<Image> layer;
    for (int pass = 0; pass < 3; ++pass) {
        layer = look.render(testing::frameAt(time, extent));
        look.waitForBackgroundWork();
    }
    return layer;
}

TEST(VideoLoopVisualizer, LoopsOnThePipelineClockWithSpeedAndOffset) {
    LUMETRA_REQUIRE_GPU();
    const auto file = MediaFixtures::shared().indexVideo("ten.mp4", 10, 30);
    struct Case {
        double speed, offset;
        int second;
    };
    // At pipeline time 13 s: (13 + offset) × speed, modulo 10.
    const Case cases[] = {{1, 0, 3}, {-1, 0, 7}, {0, 0, 0}, {2, 1, 8}};
    for (const Case& c : cases) {
        VideoLoopVisualizer look("media-clip", "Clip", file);
        testing::setParameter(look, "speed", c.speed);
        testing::setParameter(look, "offset", c.offset);
        const int index = shownIndex(settledLayer(look, 13.0), extent);
        EXPECT_LE(std::abs(index - c.second * 30), 1)
            << "speed " << c.speed << " offset " << c.offset << ": frame " << index;
    }
}

TEST(VideoLoopVisualizer, DrawsNothingUntilBothTheDurationAndAFrameAreIn) {
    LUMETRA_REQUIRE_GPU();
    VideoLoopVisualizer look("media-clip", "Clip",
                             MediaFixtures::shared().indexVideo("ten.mp4", 10, 30));
    EXPECT_EQ(look.blend(), VisualizerBlend::additive);
    EXPECT_FALSE(look.render(testing::frameAt(1.0, extent)));  // opens the file
    look.waitForBackgroundWork();
    EXPECT_FALSE(look.render(testing::frameAt(1.0, extent)));  // duration in, frame asked for
    look.waitForBackgroundWork();
    EXPECT_EQ(shownIndex(look.render(testing::frameAt(1.0, extent)), extent), 30);
    // Later frames show the newest decoded one at once, then catch up.
    EXPECT_EQ(shownIndex(look.render(testing::frameAt(2.0, extent)), extent), 30);
    look.waitForBackgroundWork();
    EXPECT_EQ(shownIndex(look.render(testing::frameAt(2.0, extent)), extent), 60);
}

TEST(VideoLoopVisualizer, ClipWithRotationMetadataStandsUpright) {
    LUMETRA_REQUIRE_GPU();
    VideoLoopVisualizer look("media-turned", "Turned",
                             MediaFixtures::shared().rotatedVideo("turned.mp4", 32, 16));
    const Rect square{0, 0, 32, 32};
    std::optional<Image> layer;
    for (int pass = 0; pass < 3; ++pass) {
        layer = look.render(testing::frameAt(0.2, square));
        look.waitForBackgroundWork();
    }
    ASSERT_TRUE(layer);
    // Upright the clip is 16 × 32, red over blue; covering the square crops its ends.
    const auto top = testing::pixelOf(*layer, 16, 28);
    const auto bottom = testing::pixelOf(*layer, 16, 4);
    EXPECT_GT(top[0], 200);
    EXPECT_LT(top[2], 60);
    EXPECT_LT(bottom[0], 60);
    EXPECT_GT(bottom[2], 200);
}

TEST(VideoLoopVisualizer, UnopenableFileLogsOnceAndDrawsNothing) {
    auto& fixtures = MediaFixtures::shared();
    const auto text = fixtures.text("words.mp4", "not a video at all\n");
    const auto small = fixtures.indexVideo("short.mp4", 1, 30, 32, 24);
    const auto bytes = testing::readBytes(small);
    const std::size_t entry =
        testing::findFourCC(bytes, "avc1", testing::findFourCC(bytes, "stsd"));
    const auto huge =
        fixtures.patched(small, "huge-layer.mp4", entry + 28, {0xEA, 0x60, 0xEA, 0x60});
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {text, "[VideoLoopVisualizer:media-clip] failed to open asset " + text.string()},
        {huge, "[VideoLoopVisualizer:media-clip] " + huge.string() +
                   " declares 60000 × 60000, beyond the decode limit"},
    };
    for (const auto& [file, line] : cases) {
        testing::LogCapture log;
        VideoLoopVisualizer look("media-clip", "Clip", file);
        EXPECT_FALSE(settledLayer(look, 1.0));
        EXPECT_FALSE(settledLayer(look, 2.0));
        EXPECT_EQ(log.count(LogCategory::render, line), 1u) << file;
        EXPECT_EQ(log.entries().size(), 1u) << file;
    }
}

}  // namespace
}  // namespace lumetra
