#include "Media/AnimatedImageBudget.h"
#include "Platform/Runtime/SerialQueue.h"
#include "TestSupport/LogCapture.h"
#include "Visualizers/AnimatedImageVisualizer.h"
#include "Visualizers/MediaLayerTesting.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace lumetra {
namespace {

using testing::MediaFixtures;
using testing::shownIndex;

constexpr std::int64_t MiB = 1 << 20;
const Rect extent{0, 0, 32, 18};

std::shared_ptr<AnimatedImageVisualizer> makeLook(
    const std::filesystem::path& file, AnimatedImageBudget& budget,
    AnimatedImageVisualizer::Loader loader = AnimatedImageDecoder::load) {
    return std::make_shared<AnimatedImageVisualizer>(
        "media-test", "Test", file, VisualizerBlend::sourceOver,
        AnimatedImageVisualizer::defaultDecodedByteBudget,
        AnimatedImageVisualizer::sharedDecodeQueue(), std::move(loader), budget);
}

// The layer at a time once its load has ended.
std::optional<Image> loadedLayer(AnimatedImageVisualizer& look, double time) {
    look.render(testing::frameAt(time, extent));
    look.loadGroup().wait();
    return look.render(testing::frameAt(time, extent));
}

// Holds a load after its first frame until the test lets it go.
struct FirstFrameGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool reachedFirstFrame = false;
    bool open = false;
    int loads = 0;

    AnimatedImageVisualizer::Loader loader() {
        return [this](const std::filesystem::path& path, std::int64_t budget,
                      const AnimatedImageDecoder::FirstFrameCallback& firstFrame) {
            {
                std::lock_guard lock(mutex);
                ++loads;
            }
            return AnimatedImageDecoder::load(path, budget,
                                              [&](const AnimatedImageVisualizer::Animation& first) {
                                                  firstFrame(first);
                                                  std::unique_lock lock(mutex);
                                                  reachedFirstFrame = true;
                                                  changed.notify_all();
                                                  changed.wait(lock, [this] { return open; });
                                              });
        };
    }
    void waitForFirstFrame() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return reachedFirstFrame; });
    }
    void letGo() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(AnimatedImageVisualizer, LoopsOnThePipelineClockAtEachSpeed) {
    LUMETRA_REQUIRE_GPU();
    auto& fixtures = MediaFixtures::shared();
    AnimatedImageBudget budget(AnimatedImageBudget::sharedTotal);
    struct Case {
        std::filesystem::path file;
        double speed;
        std::vector<std::pair<double, int>> shown;  // pipeline time, frame index
    };
    const auto apng = fixtures.apng("loop.png", 3, 10);           // ends 0.1, 0.2, 0.3
    const auto webp = fixtures.webp("loop.webp", {70, 10, 120});  // ends 0.07, 0.09, 0.21
    const auto single = fixtures.gif("single.gif", {30});
    const Case cases[] = {
        {apng, 1, {{0.05, 0}, {0.15, 1}, {0.25, 2}, {0.35, 0}, {10.05, 1}}},
        {webp, 1, {{0.01, 0}, {0.08, 1}, {0.2, 2}, {0.22, 0}, {0.29, 1}}},
        // Backwards: (0.05 × −1) modulo 0.3 is 0.25.
        {apng, -1, {{0.05, 2}, {0.15, 1}, {0.25, 0}}},
        {apng, 0, {{0.05, 0}, {0.25, 0}, {7.77, 0}}},
        {single, 1, {{0, 0}, {0.2, 0}, {123.4, 0}}},
    };
    for (const Case& c : cases) {
        auto look = makeLook(c.file, budget);
        testing::setParameter(*look, "speed", c.speed);
        ASSERT_TRUE(loadedLayer(*look, 0)) << c.file;
        for (auto [time, index] : c.shown) {
            EXPECT_EQ(shownIndex(look->render(testing::frameAt(time, extent)), extent), index)
                << c.file.filename() << " speed " << c.speed << " at " << time;
        }
    }
}

TEST(AnimatedImageVisualizer, ShowsTheFirstFrameBeforeItsLoadEnds) {
    LUMETRA_REQUIRE_GPU();
    AnimatedImageBudget budget(AnimatedImageBudget::sharedTotal);
    const auto file = MediaFixtures::shared().gif("long.gif", std::vector<int>(300, 2));
    FirstFrameGate gate;
    auto look = makeLook(file, budget, gate.loader());
    EXPECT_FALSE(look->render(testing::frameAt(1.0, extent)));
    gate.waitForFirstFrame();
    // The load is still in flight; the first frame shows whatever the time.
    EXPECT_EQ(look->loadGroup().count(), 1);
    EXPECT_EQ(shownIndex(look->render(testing::frameAt(1.0, extent)), extent), 0);
    gate.letGo();
    look->loadGroup().wait();
    EXPECT_EQ(shownIndex(look->render(testing::frameAt(1.01, extent)), extent), 50);
    EXPECT_EQ(shownIndex(look->render(testing::frameAt(5.99, extent)), extent), 299);
}

TEST(AnimatedImageVisualizer, FramesDroppedDuringALoadIgnoreItsLateResult) {
    LUMETRA_REQUIRE_GPU();
    AnimatedImageBudget budget(AnimatedImageBudget::sharedTotal);
    const auto file = MediaFixtures::shared().gif("long.gif", std::vector<int>(300, 2));
    FirstFrameGate gate;
    auto look = makeLook(file, budget, gate.loader());
    look->render(testing::frameAt(0, extent));
    gate.waitForFirstFrame();
    look->releaseDecodedFrames();
    EXPECT_EQ(budget.reservation(look->budgetOwner()), 0);
    gate.letGo();
    look->loadGroup().wait();
    // Neither the first frame nor the finished load was published; the next frame that wants
    // the layer loads again.
    EXPECT_FALSE(look->render(testing::frameAt(0, extent)));
    look->loadGroup().wait();
    EXPECT_EQ(gate.loads, 2);
    EXPECT_EQ(shownIndex(look->render(testing::frameAt(0.51, extent)), extent), 25);
}

TEST(AnimatedImageVisualizer, LoadsReserveTheSharedBudgetAndGiveItBack) {
    AnimatedImageBudget budget(AnimatedImageBudget::sharedTotal);
    std::mutex mutex;
    std::vector<std::int64_t> granted;
    const auto recording = [&](const std::filesystem::path&, std::int64_t bytes,
                               const AnimatedImageDecoder::FirstFrameCallback&) {
        std::lock_guard lock(mutex);
        granted.push_back(bytes);
        return std::optional<AnimatedImageVisualizer::Animation>();
    };
    const auto file = MediaFixtures::shared().gif("single.gif", {30});
    std::vector<std::shared_ptr<AnimatedImageVisualizer>> looks;
    for (int i = 0; i < 3; ++i) {
        looks.push_back(makeLook(file, budget, recording));
        looks.back()->render(testing::frameAt(0, extent));
        looks.back()->loadGroup().wait();
    }
    EXPECT_EQ(granted, (std::vector<std::int64_t>{256 * MiB, 128 * MiB, 8 * MiB}));
    looks[0]->releaseDecodedFrames();
    EXPECT_EQ(budget.reservation(looks[0]->budgetOwner()), 0);
    const UUID second = looks[1]->budgetOwner();
    EXPECT_EQ(budget.reservation(second), 128 * MiB);
    looks[1].reset();
    EXPECT_EQ(budget.reservation(second), 0);
}

TEST(AnimatedImageVisualizer, FileWithoutFramesFailsOnceAndDrawsNothing) {
    auto& fixtures = MediaFixtures::shared();
    AnimatedImageBudget budget(AnimatedImageBudget::sharedTotal);
    struct Case {
        std::filesystem::path file;
        std::string decoderLine;
    };
    const auto text = fixtures.text("words.gif", "this is text, not a GIF\n");
    const auto huge = fixtures.patched(fixtures.gif("two.gif", {5, 5}), "huge-layer.gif", 6,
                                       {0x60, 0xEA, 0x60, 0xEA});
    const Case cases[] = {
        {text, "[AnimatedImageDecoder] failed to open " + text.string()},
        {huge, "[AnimatedImageDecoder] " + huge.string() +
                   " declares 60000 × 60000, beyond the decode limit"},
    };
    for (const Case& c : cases) {
        testing::LogCapture log;
        auto look = makeLook(c.file, budget);
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_FALSE(look->render(testing::frameAt(frame / 60.0, extent)));
            look->loadGroup().wait();
        }
        EXPECT_EQ(log.count(LogCategory::render, c.decoderLine), 1u) << c.file;
        EXPECT_EQ(log.count(LogCategory::render,
                            "[AnimatedImageVisualizer:media-test] decode produced no frames"),
                  1u)
            << c.file;
    }
}

TEST(AnimatedImageVisualizer, FourByThreeInSixteenByNineFillsTheWidthAndCropsTopAndBottom) {
    LUMETRA_REQUIRE_GPU();
    AnimatedImageBudget budget(AnimatedImageBudget::sharedTotal);
    // 40 × 30: a red band of 6 rows on top, blue of 6 at the bottom, green between.
    const auto file = MediaFixtures::shared().folder() / "bands.png";
    ASSERT_TRUE(
        testing::runTool("convert", {"-size", "40x6", "xc:red", "-size", "40x18", "xc:lime",
                                     "-size", "40x6", "xc:blue", "-append", file.string()}));
    auto look = makeLook(file, budget);
    const Rect wide{0, 0, 64, 36};
    look->render(testing::frameAt(0, wide));
    look->loadGroup().wait();
    auto layer = look->render(testing::frameAt(0, wide));
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->extent(), wide);
    // Scaled by 1.6 to 64 × 48: 6 rows are cut off at the top and at the bottom, so only 3.6
    // rows of each band remain.
    for (auto [x, y, expected] : {std::tuple{0, 18, std::array{0, 255, 0}},
                                  {63, 18, std::array{0, 255, 0}},
                                  {32, 35, std::array{255, 0, 0}},
                                  {32, 0, std::array{0, 0, 255}},
                                  {32, 30, std::array{0, 255, 0}},
                                  {32, 5, std::array{0, 255, 0}}}) {
        const auto p = testing::pixelOf(*layer, x, y);
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(p[c], expected[c], 8) << x << ", " << y;
        }
        EXPECT_EQ(p[3], 255) << x << ", " << y;
    }
}

}  // namespace
}  // namespace lumetra
