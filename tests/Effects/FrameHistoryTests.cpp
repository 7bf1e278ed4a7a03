/*
 * Checks helpers that frame effects share: a ring of GPU copies of past frames, the gain of a
 * feedback loop, the choice of a blend mode from a number, and the shrinking of pictures before
 * detection. The ring test is a sequence: its pushes share one history of two slots, so each
 * expectation rests on the pushes before it. The others compare independent cases, with NaN and
 * infinite values among the inputs.
 */
#include "Effects/FeedbackGain.h"
#include "Effects/FrameHistory.h"
#include "Effects/TrailsBlend.h"
#include "Effects/VisionInputDownscaling.h"
#include "Platform/GPU/CommandQueue.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(FrameHistoryTest, StorageRectIsTheWholePixelCoverWithinOneTo8192) {
    struct Case {
        Rect extent;
        std::optional<Rect> stored;
    };
    // The near edges round down and the far edges up: the first case spans 0.5 to 1919.7 and 0.5
    // to 1080.5, which gives 1920 × 1081 from the origin. A side of 8192 still fits; 9000, an
    // empty side, an infinite extent and NaN give no rectangle.
    for (const Case& c : {
             Case{{0.5, 0.5, 1919.2, 1080}, Rect{0, 0, 1920, 1081}},
             Case{{10, 20, 64, 36}, Rect{10, 20, 64, 36}},
             Case{{0, 0, 8192, 1}, Rect{0, 0, 8192, 1}},
             Case{{0, 0, 9000, 100}, std::nullopt},
             Case{{0, 0, 0, 100}, std::nullopt},
             Case{Rect::infinite(), std::nullopt},
             Case{{nan, 0, 10, 10}, std::nullopt},
         }) {
        EXPECT_EQ(FrameHistory::storageRect(c.extent), c.stored) << c.extent.width;
    }
}

// One corner pixel is enough because each frame pushed in the ring test has a single colour.
std::array<int, 4> colorOf(const Image& image) {
    Rect e = image.extent();
    auto p = testing::renderRGBA8(image, e);
    return testing::pixelAt(p, int(e.width), int(e.height), 0, 0);
}

TEST(FrameHistoryTest, PushesGoRoundTheRingAndANewSizeStartsAFreshRing) {
    LUMETRA_REQUIRE_GPU();
    FrameHistory history(2);
    auto frame = [](float red, Rect extent = {4, 2, 8, 6}) {
        return Image::constantColor(Color{red, 0, 0, 1}).cropped(extent);
    };
    EXPECT_FALSE(history.matches({4, 2, 8, 6}));
    auto first = history.push(frame(1.0f));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->extent(), (Rect{4, 2, 8, 6})) << "the copy lies where the frame lay";
    EXPECT_EQ(history.nextSlot(), 1);
    EXPECT_EQ(colorOf(*first)[0], 255);
    // Only the size counts: the stored frame lies at (4, 2), yet 8 × 6 at the origin matches.
    EXPECT_TRUE(history.matches({0, 0, 8, 6}));
    EXPECT_FALSE(history.matches({0, 0, 9, 6}));

    auto second = history.push(frame(0.5f));
    EXPECT_EQ(history.nextSlot(), 0);
    auto third = history.push(frame(0.25f));
    EXPECT_EQ(history.nextSlot(), 1);
    // Red 0.5 is 127.5 of 255 and reads 128; 0.25 is 63.75 and reads 64.
    EXPECT_EQ(colorOf(*second)[0], 128) << "the second copy is untouched";
    EXPECT_EQ(colorOf(*first)[0], 64) << "the third push reused the first copy's texture";
    EXPECT_EQ(colorOf(*history.latest)[0], 64);

    std::uint64_t made = Texture::madeCount();
    history.push(frame(0.1f));
    EXPECT_EQ(Texture::madeCount(), made) << "same size: the ring is kept";

    auto resized = history.push(frame(1.0f, {0, 0, 5, 5}));
    ASSERT_TRUE(resized);
    EXPECT_EQ(history.bufferWidth(), 5);
    EXPECT_EQ(history.nextSlot(), 1) << "a new ring starts at slot 0";
    // The new size costs one texture for each of the two slots.
    EXPECT_EQ(Texture::madeCount(), made + 2);

    EXPECT_FALSE(history.push(frame(1.0f, {0, 0, 9000, 10})));
    EXPECT_FALSE(history.latest) << "an extent that cannot be stored forgets the latest copy";
    EXPECT_EQ(history.bufferWidth(), 5) << "and keeps the ring";
    testing::gpuDevice().commandQueue().waitUntilAllCompleted();
}

TEST(FeedbackGainTest, FadesToOneOverEInTheDecayTimeWithItsInputsLimited) {
    struct Case {
        double decay, dt, feedback;
        float expected;
    };
    // The expected gain is feedback × e^(−dt / decay). Feedback is limited to 0 to 1, with NaN as
    // 0; a dt of 1 counts as 0.25, a negative one as 0 and NaN as 1/60. Decay 0 counts as 0.001,
    // so that a dt of 0.001 gives e^−1, and an infinite decay counts as 1.
    for (const Case& c : {
             Case{1, 1.0 / 60, 1, float(std::exp(-1.0 / 60))},
             Case{1, 1.0 / 60, 0, 0},
             Case{1, 1.0 / 60, -1, 0},
             Case{1, 1.0 / 60, nan, 0},
             Case{1, 1.0 / 60, 3, float(std::exp(-1.0 / 60))},
             Case{1, 1, 1, float(std::exp(-0.25))},
             Case{1, -1, 0.5, 0.5f},
             Case{1, nan, 1, float(std::exp(-1.0 / 60))},
             Case{0, 0.001, 1, float(std::exp(-1.0))},
             Case{inf, 0.25, 1, float(std::exp(-0.25))},
         }) {
        EXPECT_FLOAT_EQ(FeedbackGain::history(c.decay, c.dt, c.feedback), c.expected)
            << c.decay << " " << c.dt << " " << c.feedback;
    }
    EXPECT_NEAR(FeedbackGain::history(1, 1.0 / 60, 1), 0.9835, 1e-4);
}

TEST(TrailsBlendTest, ParameterRoundsHalfAwayFromZeroWithinMixToScreen) {
    struct Case {
        double parameter;
        TrailsBlend blend;
    };
    // Finite values past the ends are limited to them, as 7 and −1 show, but infinity falls back
    // to mix and not to screen.
    for (const Case& c :
         {Case{0.4, TrailsBlend::mix}, Case{0.5, TrailsBlend::add}, Case{1.49, TrailsBlend::add},
          Case{1.5, TrailsBlend::screen}, Case{7, TrailsBlend::screen}, Case{-1, TrailsBlend::mix},
          Case{nan, TrailsBlend::mix}, Case{inf, TrailsBlend::mix}}) {
        EXPECT_EQ(trailsBlend(c.parameter), c.blend) << c.parameter;
    }
}

// Passes itself to the base as the template argument, which lets the shared code read this type's
// own limit.
struct FaceZoomLike : VisionInputDownscaling<FaceZoomLike> {
    static constexpr double maxVisionInputDimension = 512;
};
struct SegmentationLike : VisionInputDownscaling<SegmentationLike> {
    static constexpr double maxVisionInputDimension = 768;
};

TEST(VisionInputDownscalingTest, TheLongerSideShrinksToTheDetectorsLimit) {
    Image hd = Image::constantColor(Color::white()).cropped({0, 0, 1920, 1080});
    // 1080 × 512 / 1920 = 288, so the proportions stay.
    EXPECT_EQ(FaceZoomLike::downscaledForVision(hd).extent(), (Rect{0, 0, 512, 288}));
    EXPECT_EQ(SegmentationLike::downscaledForVision(hd).extent(), (Rect{0, 0, 768, 432}));
    Image portrait = Image::constantColor(Color::white()).cropped({0, 0, 1080, 1920});
    EXPECT_EQ(FaceZoomLike::downscaledForVision(portrait).extent(), (Rect{0, 0, 288, 512}));
    Image small = Image::constantColor(Color::white()).cropped({0, 0, 400, 300});
    EXPECT_EQ(FaceZoomLike::downscaledForVision(small).extent(), (Rect{0, 0, 400, 300}));
    Image infinite = Image::constantColor(Color::white());
    EXPECT_TRUE(SegmentationLike::downscaledForVision(infinite).extent().isInfinite());
}

}  // namespace
}  // namespace lumetra
