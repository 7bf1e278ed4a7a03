/*
 * Checks a still-picture layer from its file to the composited frame: where it lands, how opacity
 * acts, which thread decodes it and what a bad file does. The first render starts the decode on a
 * shared queue and gives no layer, so a test that needs pixels must render, wait on the load group
 * and render again. Placement is judged from the layer composited over plain red, where lime marks
 * the layer and red the program beside it. The failure cases read the captured log instead of
 * pixels.
 */
#include "Platform/Runtime/SerialQueue.h"
#include "TestSupport/LogCapture.h"
#include "Visualizers/ImageVisualizer.h"
#include "Visualizers/MediaLayerTesting.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumetra {
namespace {

using testing::MediaFixtures;

// The loader can be swapped so that a test can hold the decode back; the identifier "media-still"
// reappears in the expected log lines.
std::shared_ptr<ImageVisualizer> makeLook(
    const std::filesystem::path& file,
    ImageVisualizer::Loader loader = ImageVisualizer::decodeStill) {
    return std::make_shared<ImageVisualizer>(
        "media-still", "Still", file, VisualizerBlend::sourceOver,
        ImageVisualizer::sharedDecodeQueue(), std::move(loader));
}

// The first render's empty result is dropped: it only sets the load going. The wait must come
// between the two renders, or the second could still find nothing.
std::optional<Image> loadedLayer(ImageVisualizer& look, const VisualizerFrame& frame) {
    look.render(frame);
    look.loadGroup().wait();
    return look.render(frame);
}

// The layer composited over a red picture, one row or column rendered.
std::vector<std::uint8_t> composedStrip(const Image& layer, const Rect& extent, const Rect& strip) {
    const Image picture = Image::constantColor({1, 0, 0, 1}).cropped(extent);
    return testing::renderRGBA8(composite(layer, picture, VisualizerBlend::sourceOver, extent),
                                strip);
}

// The margins allow for rounding and scaling. Pure red fails both conditions, so a pixel of the
// picture below can't pass as the layer.
bool isGreen(const std::vector<std::uint8_t>& rgba, std::size_t pixel) {
    return rgba[pixel * 4] < 20 && rgba[pixel * 4 + 1] > 235;
}

TEST(ImageVisualizer, FitsTheWholePictureCentredWithTheProgramShowingBeside) {
    LUMETRA_REQUIRE_GPU();
    const auto file = MediaFixtures::shared().still("square.png", 1000, 1000, "lime");
    const Rect extent{0, 0, 1920, 1080};
    auto look = makeLook(file);
    auto layer = loadedLayer(*look, testing::frameAt(0, extent));
    ASSERT_TRUE(layer);

    // The square is scaled to the frame's height, 1080, leaving (1920 - 1080) / 2 = 420 columns on
    // each side. An offset of 0.5 moves it half a frame: 420 + 960 = 1380 on the left, with the
    // right edge cut at 1920. The sampled column moves to 1700 there because 960 is no longer
    // covered.
    struct Case {
        double offsetX, offsetY;
        int left, right;  // green columns on the middle row: [left, right)
        int bottom, top;  // green rows on the middle column: [bottom, top)
        double column;    // the column sampled
    };
    // 1080 × 1080 in the middle; offsetX 0.5 puts its centre on the right edge, offsetY 0.5 on
    // the top edge.
    const Case cases[] = {{0, 0, 420, 1500, 0, 1080, 960},
                          {0.5, 0, 1380, 1920, 0, 1080, 1700},
                          {0, 0.5, 420, 1500, 540, 1080, 960}};
    // One look serves all cases, so both offsets are written each time, and a single render is
    // enough once the picture is loaded.
    for (const Case& c : cases) {
        testing::setParameter(*look, "offsetX", c.offsetX);
        testing::setParameter(*look, "offsetY", c.offsetY);
        layer = look->render(testing::frameAt(0, extent));
        ASSERT_TRUE(layer);
        const double row = (c.bottom + c.top) / 2.0;
        const auto across = composedStrip(*layer, extent, {0, std::floor(row), 1920, 1});
        // Probes sit a pixel or two to either side of each edge and skip the columns touching it,
        // where scaling may blend. With right at 1920, the probe at 1921 falls outside and is
        // skipped.
        for (int x : {0, c.left - 2, c.left + 1, c.right - 2, c.right + 1, 1919}) {
            if (x < 0 || x >= 1920) {
                continue;
            }
            const bool inside = x >= c.left && x < c.right;
            EXPECT_EQ(isGreen(across, std::size_t(x)), inside) << c.offsetX << " x " << x;
            EXPECT_EQ(across[std::size_t(x) * 4] > 235, !inside) << "red beside, x " << x;
        }
        const auto down = composedStrip(*layer, extent, {c.column, 0, 1, 1080});
        // No probe lies above the top edge, since every case reaches row 1080.
        for (int y : {0, c.bottom - 2, c.bottom + 1, c.top - 2, 1079}) {
            if (y < 0) {
                continue;
            }
            const bool inside = y >= c.bottom && y < c.top;
            // Rows come top-down.
            EXPECT_EQ(isGreen(down, std::size_t(1079 - y)), inside) << c.offsetY << " y " << y;
        }
    }
}

TEST(ImageVisualizer, OpacityZeroLeavesOnlyThePictureBelow) {
    LUMETRA_REQUIRE_GPU();
    const auto file = MediaFixtures::shared().still("small-square.png", 20, 20, "lime");
    const Rect extent{0, 0, 32, 18};
    auto look = makeLook(file);
    testing::setParameter(*look, "opacity", 0);
    auto layer = loadedLayer(*look, testing::frameAt(0, extent));
    // At opacity 0 a layer still comes back; it just adds nothing, so the red below must be exact.
    ASSERT_TRUE(layer);
    const auto middle = composedStrip(*layer, extent, {16, 9, 1, 1});
    EXPECT_EQ(std::vector<int>(middle.begin(), middle.end()), (std::vector<int>{255, 0, 0, 255}));
}

TEST(ImageVisualizer, DecodesOffTheMainThreadAndDrawsNothingUntilReady) {
    LUMETRA_REQUIRE_GPU();
    const auto file = MediaFixtures::shared().still("waiting.jpg", 16, 16, "lime");
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::thread::id decodedOn;
    // The lambda holds the locals by reference; they are declared before the look and the load is
    // waited for before they go.
    auto look = makeLook(file, [&](const std::filesystem::path& path) {
        std::unique_lock lock(mutex);
        decodedOn = std::this_thread::get_id();
        // The predicate covers a decode that starts only after open was set, when the notification
        // has already passed.
        changed.wait(lock, [&] { return open; });
        return ImageVisualizer::decodeStill(path);
    });
    const Rect extent{0, 0, 16, 16};
    // The decode is held back: were it on this thread, render would never return.
    EXPECT_FALSE(look->render(testing::frameAt(0, extent)));
    EXPECT_FALSE(look->render(testing::frameAt(1.0 / 60, extent)));
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    look->loadGroup().wait();
    // Read without the lock, as the loader has returned once the wait ends.
    EXPECT_NE(decodedOn, std::this_thread::get_id());
    auto layer = look->render(testing::frameAt(2.0 / 60, extent));
    ASSERT_TRUE(layer);
    EXPECT_GT(testing::pixelOf(*layer, 8, 8)[1], 235);
}

TEST(ImageVisualizer, AFileThatDoesNotLoadLogsOnceAndStaysAbsent) {
    auto& fixtures = MediaFixtures::shared();
    const auto text = fixtures.text("words.png", "no picture here\n");
    const auto missing = fixtures.folder() / "gone.jpg";
    // Byte 16 of a PNG is where the header's width and height start, four big-endian bytes each:
    // 0xEA60 is 60000.
    const auto huge = fixtures.patched(fixtures.still("header.png", 16, 16, "gray"),
                                       "huge-layer.png", 16, {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60});
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {text, "[ImageVisualizer:media-still] failed to convert words.png to a bitmap"},
        {missing, "[ImageVisualizer:media-still] failed to load " + missing.string()},
        {huge, "[ImageVisualizer:media-still] " + huge.string() +
                   " declares 60000 × 60000, beyond the decode limit"},
    };
    for (const auto& [file, line] : cases) {
        testing::LogCapture log;
        auto look = makeLook(file);
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_FALSE(look->render(testing::frameAt(frame / 60.0, {0, 0, 16, 16})));
            // Waiting inside the loop lets a repeated load finish and log, so a retry on a later
            // frame would raise the count.
            look->loadGroup().wait();
        }
        EXPECT_EQ(log.count(LogCategory::render, line), 1u) << file;
        // Nothing else may be logged either, in any category.
        EXPECT_EQ(log.entries().size(), 1u) << file;
    }
}

}  // namespace
}  // namespace lumetra
