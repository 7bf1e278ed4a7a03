/*
 * Drives the person-mask effect through its asynchronous path with clocks and queues that the
 * tests step by hand. A frame goes in through apply, its pixels are delivered to the vision queue,
 * a fake segmenter marks the bright ones, and the main queue turns the result into the cached mask
 * that later frames receive. The fixture owns these parts and advances one clock for the start
 * gate and another for the smoothing, so a test can move either alone. Since a run ends only when
 * the queues are pumped, tests must call finishRun or deliver by hand before they look for a
 * result.
 */
#include "Effects/SilhouetteEffect.h"
#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/GPU/Texture.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/ManualSharedQueue.h"
#include "TestSupport/ThresholdSegmenter.h"
#include "TestSupport/TunableTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace lumetra {
namespace {

using testing::setParameter;

// Marks the bright pixels of its input (red above one half) as the person; may block until
// released, or fail.
class FakeSegmenter final : public PersonSegmenter {
public:
    // Runs on the vision queue while the test thread watches, so the inputs are recorded before
    // the wait and can be read even while the call is blocked.
    std::expected<void, std::string> segment(const VisionPixels& rgba, int quality,
                                             SegmentationMask& mask) override {
        lastQuality = quality;
        lastWidth = rgba.width;
        lastHeight = rgba.height;
        {
            // The count is raised under the lock that waitForCalls holds while it tests its
            // condition, so the wake-up cannot fall between that test and the wait. Waiting on
            // released_ gives the lock up, which lets release and waitForCalls proceed during a
            // blocked call.
            std::unique_lock guard(lock_);
            calls.fetch_add(1);
            entered_.notify_all();
            released_.wait(guard, [this] { return !blocking_; });
        }
        // Tested after the wait, so a blocked call can still be made to fail before it is
        // released.
        if (failing) {
            return std::unexpected(std::string("no observation"));
        }
        testing::thresholdPersonMask(rgba, mask);
        return {};
    }

    // Affects a call that has not yet passed its wait; set it before the pixels are delivered, or
    // the segmenter may already be through.
    void block() {
        std::lock_guard guard(lock_);
        blocking_ = true;
    }
    void release() {
        {
            // The flag changes under the lock, so a call that has just found itself blocked cannot
            // miss the notification that follows.
            std::lock_guard guard(lock_);
            blocking_ = false;
        }
        released_.notify_all();
    }
    // Waits until the vision queue has entered the segmenter `count` times in all.
    bool waitForCalls(int count) {
        std::unique_lock guard(lock_);
        // Returns false after 30 seconds, so a segmenter that is never entered fails the test and
        // does not hang it.
        return entered_.wait_for(guard, std::chrono::seconds(30),
                                 [&] { return calls.load() >= count; });
    }

    // Atomic because the vision queue writes these values while the test thread reads them without
    // taking the lock.
    std::atomic<int> calls{0};
    std::atomic<int> lastQuality{-1};
    std::atomic<int> lastWidth{0};
    std::atomic<int> lastHeight{0};
    std::atomic<bool> failing{false};

private:
    std::mutex lock_;
    std::condition_variable released_;
    std::condition_variable entered_;
    bool blocking_ = false;
};

// A dark frame with a bright rectangle (in the frame's own coordinates).
Image frameWith(const Rect& extent, const Rect& bright, float level = 1) {
    // The background of 0.05 stays below the segmenter's threshold of one half, so only the
    // rectangle counts as the person. An empty rectangle gives a wholly dark frame, and the last
    // crop cuts off whatever reaches beyond the extent.
    return Image::constantColor(Color{level, level, level, 1})
        .cropped(bright)
        .composited(CompositeMode::sourceOver,
                    Image::constantColor(Color{0.05f, 0.05f, 0.05f, 1}).cropped(extent))
        .cropped(extent);
}

// Bundles the effect with the queues, clocks and segmenter that drive it. The effect's clocks read
// this object through a captured pointer, so a fixture must stay where it was built.
struct Fixture {
    testing::ManualSharedQueue shared;
    // The first clock feeds the gate that admits runs, the second the time between masks for
    // smoothing. They start at unrelated values and move separately, so a test that changes the
    // smoothing interval does not disturb the admission of runs.
    double now = 500;
    double emaNow = 20;
    std::shared_ptr<FakeSegmenter> segmenter = std::make_shared<FakeSegmenter>();
    std::shared_ptr<SilhouetteEffect> effect;

    Fixture() {
        effect = std::make_shared<SilhouetteEffect>(
            1, std::make_unique<VisionCadenceGate>(1.0 / 30.0, [this] { return now; }), segmenter);
        effect->emaClock = [this] { return emaNow; };
    }
    ~Fixture() {
        // The release must come first: waiting for the vision queue would not return while the
        // segmenter is still blocked. The effect may already be gone, because one test drops it on
        // purpose, and the main queue is then drained of what the run left behind.
        segmenter->release();
        if (effect) {
            effect->waitForVisionQueue();
        }
        shared.main->runUntilIdle();
    }

    std::optional<Image> apply(const Image& image) {
        // The returned mask is what this frame received at the time of the call. A run that this
        // call starts has not delivered yet, so its own mask shows up only in a later frame or in
        // cachedMask.
        EffectFrame frame{image, std::nullopt};
        effect->apply(frame, {});
        EXPECT_EQ(frame.image.node(), image.node()) << "the picture is never changed";
        return frame.personMask;
    }
    // Lets the read-back complete, the segmenter run and the main queue post-process.
    void finishRun() {
        // Each pass moves a run through its three stages in order: pixels delivered, segmenter
        // done, result handled on the main queue. The limit of four passes keeps a run that never
        // finishes from looping for ever; the caller's expectations then fail.
        for (int i = 0; i < 4 && effect->isProcessing(); ++i) {
            shared.deliver();
            effect->waitForVisionQueue();
            shared.main->runUntilIdle();
        }
    }
    // One admitted run to its end; the next start is a gate interval later.
    std::optional<Image> run(const Image& image) {
        apply(image);
        finishRun();
        // 0.05 s is more than the gate's 1/30 s, so the next call is admitted. The smoothing clock
        // is left alone; a test that cares about the weight moves it itself.
        now += 0.05;
        return effect->cachedMask();
    }
};

float maskAt(const Image& mask, double x, double y) {
    // Rounds down to the pixel that contains the point and reads its red channel as the mask's
    // value.
    return testing::renderFloat(mask, {std::floor(x), std::floor(y), 1, 1})[0];
}

TEST(SilhouetteEffectTest, OneStartPerIntervalOneRunInFlightAndFramesKeepTheLastMask) {
    LUMETRA_REQUIRE_GPU();
    Fixture f;
    setParameter(*f.effect, "spatialBlurRadius", 0);
    const Rect extent{0, 0, 64, 36};
    const Image frame = frameWith(extent, {16, 8, 32, 20});
    // Blocked before the first frame, so that the run is sure to be still in flight during the
    // loop below.
    f.segmenter->block();
    EXPECT_FALSE(f.apply(frame)) << "no mask before the first result";
    EXPECT_TRUE(f.effect->isProcessing());
    for (int i = 0; i < 5; ++i) {
        // 0.1 s is three gate intervals, so the gate alone would admit each of these frames; what
        // holds them back is the run in flight.
        f.now += 0.1;
        f.shared.deliver();
        EXPECT_FALSE(f.apply(frame)) << "a blocked segmenter holds up no frame";
    }
    EXPECT_TRUE(f.effect->isProcessing());
    f.segmenter->release();
    f.finishRun();
    EXPECT_EQ(f.segmenter->calls.load(), 1) << "one run in flight";
    EXPECT_FALSE(f.effect->isProcessing());
    EXPECT_EQ(f.segmenter->lastQuality.load(), 1);
    // Read before the next frame starts a run, so that the later comparison counts exactly one
    // published result.
    const std::uint64_t revision = f.effect->maskRevision();
    auto mask = f.apply(frame);  // a gate interval has passed: this starts the next run
    ASSERT_TRUE(mask);
    EXPECT_NEAR(maskAt(*mask, 20, 12), 1, 1.0 / 255);
    EXPECT_NEAR(maskAt(*mask, 5, 30), 0, 1.0 / 255);
    f.finishRun();
    EXPECT_EQ(f.effect->maskRevision(), revision + 1);

    // Within 1/30 s of that start nothing starts; just after, a run does.
    f.now += 0.02;
    f.apply(frame);
    EXPECT_FALSE(f.effect->isProcessing());
    // 0.02 + 0.014 = 0.034 s since the last start, just over 1/30 s = 0.0333 s.
    f.now += 0.014;
    f.apply(frame);
    EXPECT_TRUE(f.effect->isProcessing());
    f.finishRun();
    EXPECT_EQ(f.segmenter->calls.load(), 3);
}

TEST(SilhouetteEffectTest, ALateResultForAnotherSizeIsDroppedAndTheNextBlendsWithTheRescaledMask) {
    LUMETRA_REQUIRE_GPU();
    Fixture f;
    // Without the blur, a pixel inside an even area is the plain blend of old and new mask and can
    // be compared with a computed number.
    setParameter(*f.effect, "spatialBlurRadius", 0);
    const Rect small{0, 0, 64, 36}, large{0, 0, 128, 72};
    // A first mask at the small size: all white.
    ASSERT_TRUE(f.run(frameWith(small, small)));
    // The next run starts at the small size; the frame grows before its result arrives.
    f.emaNow += 0.02;
    f.apply(frameWith(small, small));
    const std::uint64_t before = f.effect->maskRevision();
    // This frame changes the key while the small run is still in flight. No second run starts, but
    // the old mask is withdrawn at once, since it does not fit the new size.
    EXPECT_FALSE(f.apply(frameWith(large, {0, 0, 0, 0}))) << "a new size has no mask yet";
    EXPECT_EQ(f.effect->maskRevision(), before + 1) << "a key change raises the revision";
    f.finishRun();
    EXPECT_FALSE(f.effect->cachedMask()) << "the late result of the old size is dropped";
    EXPECT_EQ(f.effect->maskRevision(), before + 1);
    // The first run at the new size sees a black frame and blends it with the white mask,
    // rescaled: 0.3 × 0 + 0.7 × 1.
    f.now += 0.05;
    f.emaNow += 0.02;
    // The old mask is gone from cachedMask but still serves as the previous one for smoothing.
    // Were it dropped as well, the black frame would give 0 here and not 0.7.
    auto mask = f.run(frameWith(large, {0, 0, 0, 0}));
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->extent(), large);
    EXPECT_NEAR(maskAt(*mask, 100, 60), 0.7, 2.0 / 255);
}

TEST(SilhouetteEffectTest, MaskSmoothWeightsTheNewMaskByItsIntervalAndOneMeansNoSmoothing) {
    LUMETRA_REQUIRE_GPU();
    Fixture f;
    setParameter(*f.effect, "spatialBlurRadius", 0);
    const Rect extent{0, 0, 32, 18};
    const Image white = frameWith(extent, extent), black = frameWith(extent, {0, 0, 0, 0});
    ASSERT_NEAR(maskAt(*f.run(white), 10, 10), 1, 1.0 / 255) << "no previous mask: the fresh one";
    f.emaNow += 0.02;
    // 0.3 is the weight at an interval of 0.02 s, so a black mask after a white one leaves 0.3 × 0
    // + 0.7 × 1 = 0.7.
    EXPECT_NEAR(maskAt(*f.run(black), 10, 10), 0.7, 1.5 / 255) << "weight 0.3 at 0.02 s";
    f.emaNow += 0.01;
    // 1 − 0.7^(0.01 / 0.02) of the new mask.
    const double half = 1 - std::pow(0.7, 0.5);
    // Half the interval gives the weight 1 − 0.7^0.5 = 0.163, so the level rises from 0.7 to 0.7 +
    // 0.3 × 0.163 = 0.749. Two such steps together keep 0.7 of the old mask, the same as one step
    // of 0.02 s.
    EXPECT_NEAR(maskAt(*f.run(white), 10, 10), 0.7 + (1 - 0.7) * half, 1.5 / 255);
    double level = maskAt(*f.effect->cachedMask(), 10, 10);
    for (double gap : {0.25, 3.0}) {
        f.emaNow += gap;
        // The exponent is 0.25 / 0.02 = 12.5, and 0.7^12.5 is about 0.012, so nearly all of the
        // old mask is replaced. The same number must hold for a gap of 3 s, where an unlimited
        // interval would leave practically nothing.
        const double weight = 1 - std::pow(0.7, 0.25 / 0.02);
        EXPECT_NEAR(maskAt(*f.run(black), 10, 10), (1 - weight) * level, 1.5 / 255)
            << "a gap of " << gap << " s counts as 0.25 s";
        level = maskAt(*f.effect->cachedMask(), 10, 10);
        f.emaNow += gap;
        // Brings the mask back close to white, so that the second gap again starts from a high
        // level and its remainder can be measured.
        f.run(white);
        level = maskAt(*f.effect->cachedMask(), 10, 10);
    }
    setParameter(*f.effect, "emaAlpha", 1);
    f.emaNow += 0.02;
    EXPECT_NEAR(maskAt(*f.run(black), 10, 10), 0, 1.0 / 255) << "Mask Smooth 1: no smoothing";
}

TEST(SilhouetteEffectTest, GrowWidensTheMaskByItsRadiusAndAHundredthOfAPixelIsNoGrowth) {
    LUMETRA_REQUIRE_GPU();
    const Rect extent{0, 0, 64, 36};
    const Image square = frameWith(extent, {20, 10, 20, 12});
    // The second number is how many whole pixels each edge must move; a radius of 0.01 must give
    // the same mask as 0.
    for (auto [grow, reach] : {std::pair{6.0, 6}, std::pair{0.01, 0}, std::pair{0.0, 0}}) {
        Fixture f;
        setParameter(*f.effect, "spatialBlurRadius", 0);
        setParameter(*f.effect, "maskExpansionRadius", grow);  // pixels
        auto mask = f.run(square);
        ASSERT_TRUE(mask);
        // The row at y 16 and the column at x 30 both run through the square, which covers x 20 to
        // 39 and y 10 to 21. With a reach of 6 the first full pixel of the row is 14 and pixel 13
        // is still 0; each pair below checks such a step at one edge, so a shift would show as
        // well as a wrong radius. Four floats make a pixel, hence the factor 4.
        const auto row = testing::renderFloat(*mask, {0, 16, 64, 1});
        const auto column = testing::renderFloat(*mask, {30, 0, 1, 36});
        EXPECT_NEAR(row[std::size_t(20 - reach) * 4], 1, 1.0 / 255) << grow;
        EXPECT_NEAR(row[std::size_t(19 - reach) * 4], 0, 1.0 / 255) << grow;
        EXPECT_NEAR(row[std::size_t(39 + reach) * 4], 1, 1.0 / 255) << grow;
        EXPECT_NEAR(row[std::size_t(40 + reach) * 4], 0, 1.0 / 255) << grow;
        EXPECT_NEAR(column[std::size_t(10 - reach) * 4], 1, 1.0 / 255) << grow;
        EXPECT_NEAR(column[std::size_t(9 - reach) * 4], 0, 1.0 / 255) << grow;
        EXPECT_NEAR(column[std::size_t(21 + reach) * 4], 1, 1.0 / 255) << grow;
        EXPECT_NEAR(column[std::size_t(22 + reach) * 4], 0, 1.0 / 255) << grow;
    }
}

// The value of a hard edge after a Gaussian blur: 0.5 on the edge, about 0.84 one sigma inside and
// 0.16 one sigma outside.
double gaussianEdge(double distanceInside, double sigma) {
    return 0.5 * (1 + std::erf(distanceInside / (sigma * std::sqrt(2.0))));
}

// The whole path at a frame size: the bright square's mask lies over the square (not flipped,
// not shifted, also for a frame that does not start at 0), and its edge is the Gaussian of the
// softness radius in units of a 1920-wide frame.
void checkAlignmentAndEdge(double width, double height, Point origin) {
    // No parameter is set here, unlike in the tests above, so the default softness is what gets
    // measured.
    Fixture f;
    const double scale = width / 1920;
    const Rect extent{origin.x, origin.y, width, height};
    // The square in the frame's lower left, its own coordinates scaled with the frame.
    const Rect square{origin.x + 400 * scale, origin.y + 200 * scale, 600 * scale, 400 * scale};
    auto mask = f.run(frameWith(extent, square));
    ASSERT_TRUE(mask) << width;
    EXPECT_EQ(mask->extent(), extent);
    EXPECT_EQ(f.segmenter->lastWidth.load(), 768) << "the segmenter sees 768 px";
    EXPECT_EQ(f.segmenter->lastHeight.load(), 432);
    // At 1920 wide the middle lies 400 above the origin, and its mirror image 680. That is 80
    // beyond the square's edge at 600, more than three sigmas of 25, so the soft edge does not
    // reach the point that must be 0.
    const double midY = square.y + square.height / 2;
    EXPECT_NEAR(maskAt(*mask, square.x + square.width / 2, midY), 1, 2.0 / 255) << width;
    // Where a flipped mask would lie, and where one shifted by the origin would.
    EXPECT_NEAR(maskAt(*mask, square.x + square.width / 2, origin.y + height - (midY - origin.y)),
                0, 2.0 / 255);
    EXPECT_NEAR(maskAt(*mask, square.x + square.width / 2 + 1500 * scale, midY), 0, 2.0 / 255);
    // Across the left edge of the square: the Gaussian of 25 units.
    const double sigma = 25 * scale;
    // Six sigmas centred on the edge, 150 pixels at 1920 and 300 at 3840, leave room on both sides
    // for the samples at up to 1.5 sigma.
    const auto row = testing::renderFloat(
        *mask, {std::floor(square.x - 3 * sigma), std::floor(midY), std::ceil(6 * sigma), 1});
    for (double d : {-1.5, -1.0, -0.5, 0.0, 0.5, 1.0, 1.5}) {
        const double x = square.x + d * sigma;
        // Subtracts the same rounded start that the row was rendered from, which turns a frame
        // coordinate into an index. The half added to the distance below accounts for a pixel
        // being sampled at its centre.
        const std::size_t i = std::size_t(std::floor(x) - std::floor(square.x - 3 * sigma));
        // The mask was made at 768 px and scaled: its edge is also softened by that, a pixel or
        // so of the small mask.
        EXPECT_NEAR(row[i * 4], gaussianEdge(d * sigma + 0.5, sigma), 0.03)
            << width << " at " << d << " sigma";
    }
}

TEST(SilhouetteEffectTest, TheMaskLiesOverThePersonAndItsEdgeFollowsTheSoftnessAt1920) {
    LUMETRA_REQUIRE_GPU();
    checkAlignmentAndEdge(1920, 1080, {0, 0});
    checkAlignmentAndEdge(1920, 1080, {100, 50});
}

TEST(SilhouetteEffectTest, TheMaskLiesOverThePersonAndItsEdgeFollowsTheSoftnessAt3840) {
    LUMETRA_REQUIRE_GPU();
    checkAlignmentAndEdge(3840, 2160, {0, 0});
}

TEST(SilhouetteEffectTest, AnOverrideGetsTheFrameAndNothingIsPublished) {
    LUMETRA_REQUIRE_GPU();
    Fixture f;
    const Image frame = frameWith({0, 0, 32, 18}, {4, 4, 8, 8});
    std::vector<const ImageNode*> seen;
    // Comparing the node's address shows that the override gets the very frame and not a copy or a
    // downscaled version.
    f.effect->visionOverride = [&](const Image& image) { seen.push_back(image.node().get()); };
    const std::uint64_t revision = f.effect->maskRevision();
    f.apply(frame);
    ASSERT_EQ(seen.size(), 1u) << "called at once";
    EXPECT_EQ(seen[0], frame.node().get());
    EXPECT_FALSE(f.effect->isProcessing());
    f.finishRun();
    EXPECT_FALSE(f.effect->cachedMask());
    EXPECT_EQ(f.effect->maskRevision(), revision + 1) << "only the key's adoption";
    EXPECT_EQ(f.segmenter->calls.load(), 0);
}

TEST(SilhouetteEffectTest, ApplyOnceSegmentsEachRequestKeyOnceAndAFailedRunPublishesNothing) {
    LUMETRA_REQUIRE_GPU();
    Fixture f;
    f.effect->setSourceIdentity("camera-3");
    EXPECT_EQ(f.effect->sourceIdentity(), "camera-3");
    const Image frame = frameWith({0, 0, 32, 18}, {4, 4, 8, 8});
    auto once = [&](std::uint64_t key) {
        EffectFrame ef{frame, std::nullopt};
        f.effect->applyOnce(ef, {}, key);
        f.finishRun();
        // Moves past the gate interval after each request, so when a repeated key starts nothing,
        // the key is the reason and not the gate.
        f.now += 0.05;
        return ef.personMask;
    };
    once(5);
    once(5);
    EXPECT_EQ(f.segmenter->calls.load(), 1) << "the same frame version twice";
    EXPECT_TRUE(once(6)) << "the first version's mask";
    EXPECT_EQ(f.segmenter->calls.load(), 2);

    f.segmenter->failing = true;
    const std::uint64_t revision = f.effect->maskRevision();
    once(7);
    EXPECT_EQ(f.segmenter->calls.load(), 3);
    EXPECT_FALSE(f.effect->isProcessing()) << "an error clears the busy flag";
    EXPECT_EQ(f.effect->maskRevision(), revision) << "and publishes nothing";
}

TEST(SilhouetteEffectTest, AReleasedEffectPublishesNothingAndIsNotKeptAlive) {
    LUMETRA_REQUIRE_GPU();
    // The effect is dropped at two moments: before the pixels have been delivered, when the
    // segmenter must not be called at all, and during a call, which may finish but has no effect
    // left to publish to.
    for (bool whileSegmenting : {false, true}) {
        Fixture f;
        const Image frame = frameWith({0, 0, 32, 18}, {4, 4, 8, 8});
        if (whileSegmenting) {
            f.segmenter->block();
        }
        f.apply(frame);
        if (whileSegmenting) {
            f.shared.deliver();  // the pixels reach the queue, where the segmenter waits
            ASSERT_TRUE(f.segmenter->waitForCalls(1));
        }
        std::weak_ptr<SilhouetteEffect> weak = f.effect;
        // The segmenter is released only after this, so the test would hang here if dropping the
        // effect waited for the running call. The expired pointer shows that no queued work holds
        // the effect.
        f.effect.reset();
        EXPECT_TRUE(weak.expired());
        f.segmenter->release();
        for (int i = 0; i < 3; ++i) {
            f.shared.deliver();
            f.shared.main->runUntilIdle();
        }
        EXPECT_EQ(f.segmenter->calls.load(), whileSegmenting ? 1 : 0) << whileSegmenting;
    }
}

TEST(SilhouetteEffectTest, SteadyRunsCompileNothingAndMakeNoTexture) {
    LUMETRA_REQUIRE_GPU();
    Fixture f;
    const Rect extent{0, 0, 96, 54};
    const Image frame = frameWith(extent, {20, 10, 30, 20});
    // Warm-up: the first runs may compile programs and make textures. Moving the smoothing clock
    // brings the blend with the previous mask into the warm-up, and rendering a pixel includes the
    // work of reading the mask.
    for (int i = 0; i < 3; ++i) {
        f.emaNow += 0.03;
        testing::renderFloat(*f.run(frame), {40, 20, 1, 1});
    }
    const auto programs = ShaderProgram::compiledCount();
    const auto textures = Texture::madeCount();
    for (int i = 0; i < 4; ++i) {
        f.emaNow += 0.03;
        auto mask = f.run(frame);
        ASSERT_TRUE(mask);
        testing::renderFloat(*mask, {40, 20, 1, 1});
    }
    EXPECT_EQ(ShaderProgram::compiledCount(), programs);
    EXPECT_EQ(Texture::madeCount(), textures);
}

}  // namespace
}  // namespace lumetra
