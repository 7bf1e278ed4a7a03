/*
 * Drives the composer by tick number and checks what it caches, renders and reads back. The first
 * tests have no GPU and see only the bookkeeping; the fixture then adds a hand-delivered
 * completion queue, so a test decides when a composite, its read-back and its copy finish.
 * Composing and waiting for a CPU frame are thereby separate steps: latestFrame() changes only
 * after the deliveries and waitForCopies(). The last fixture puts a flash guard with a fake clock
 * in the path and checks which frames are held.
 */
#include "Program/FrameComposer.h"

#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/Texture.h"
#include "Platform/GPU/TexturePool.h"
#include "Platform/Media/PixelBuffer.h"
#include "Render/FlashGuardController.h"
#include "Render/FlashGuardMeasurementSlot.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/ManualSharedQueue.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumetra {
namespace {

constexpr std::string_view program = FrameComposer::programContext;

// Top row red, bottom row blue: shows which way up a picture came out.
Image redOverBlue(const Rect& extent) {
    const int w = int(extent.width), h = int(extent.height);
    std::vector<float> rgba;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Rows are given from the bottom up, so the last one written is the top: with h = 3,
            // row 2 is red and rows 0 and 1 are blue.
            const bool top = y == h - 1;
            rgba.insert(rgba.end(), {top ? 1.f : 0.f, 0, top ? 0.f : 1.f, 1});
        }
    }
    return testing::floatImage(w, h, rgba)
        .transformed(AffineTransform::translation(extent.x, extent.y));
}

TEST(FrameComposerCache, EachTickComposesOnceEvenWhenItHasNoPicture) {
    // A device source that returns null stands for a machine without a GPU.
    FrameComposer composer([] { return nullptr; });
    int composed = 0;
    auto none = [&]() -> std::optional<Image> {
        ++composed;
        return std::nullopt;
    };
    EXPECT_FALSE(composer.programImage(7, none));
    EXPECT_FALSE(composer.programImage(7, none));
    EXPECT_EQ(composed, 1) << "none is a cached result";
    // With no picture to composite, the result is empty as well.
    EXPECT_FALSE(composer.compositedImage(7, program, std::nullopt));

    composer.programImage(8, none);
    EXPECT_EQ(composed, 2);
    composer.invalidate();
    composer.programImage(8, none);
    EXPECT_EQ(composed, 3) << "invalidation composes again within the tick";
    // One composition for tick 7 and two for tick 8; the repeated request for tick 7 adds none.
    EXPECT_EQ(composer.compositionCount(), 3u);
}

TEST(FrameComposerCache, TheRecordingTapIsClaimedOncePerTickUntilInvalidated) {
    FrameComposer composer([] { return nullptr; });
    EXPECT_TRUE(composer.claimTap(5));
    EXPECT_FALSE(composer.claimTap(5));
    EXPECT_TRUE(composer.isTapClaimed(5));
    EXPECT_TRUE(composer.claimTap(6));
    composer.invalidate();
    // Invalidation forgets the claim itself, which is why tick 6 can be claimed a second time.
    EXPECT_FALSE(composer.tapKey());
    EXPECT_TRUE(composer.claimTap(6));
}

TEST(FrameComposerCache, WithoutAGPUTheImageIsHandedOutUnchanged) {
    FrameComposer composer([] { return nullptr; });
    const Image image = Image::constantColor({1, 0, 0, 1}).cropped({0, 0, 4, 4});
    auto out = composer.compositedImage(1, program, image);
    ASSERT_TRUE(out);
    // Equal nodes show that the very same image came back and not a rendered copy.
    EXPECT_EQ(out->node(), image.node());
    EXPECT_EQ(composer.compositeCount(), 0u);
}

class FrameComposerGPU : public ::testing::Test {
protected:
    void SetUp() override { LUMETRA_REQUIRE_GPU(); }
    // Completions (and so read-backs) arrive only when the test delivers them.
    testing::ManualSharedQueue queue;
    // Declared after the queue, so it is destroyed first and the queue outlives it.
    FrameComposer composer;

    // The composite finishes, its read-back is asked for and finishes in turn, and its copy is
    // taken.
    void settle() {
        queue.deliver();
        queue.deliver();
        composer.waitForCopies();
    }
};

Image solid(float v, const Rect& extent) {
    return Image::constantColor({v, v, v, 1}).cropped(extent);
}

// The red, green, blue and alpha of a CPU frame's pixel, counted from the top-left.
std::array<int, 4> framePixel(const ProgramFrame& frame, int x, int y) {
    // Rows may be padded, so the step from row to row is the buffer's stride and not width × 4.
    const std::uint8_t* p = frame.pixels->data() + y * frame.pixels->stride() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST_F(FrameComposerGPU, ConsumersOfATickShareOneCompositeThatIsUpright) {
    // The origin is away from zero to show that the composite keeps the picture's position as well
    // as its size.
    const Rect extent{3, 5, 4, 3};
    const Image source = redOverBlue(extent);
    auto first = composer.compositedImage(10, program, source);
    auto second = composer.compositedImage(10, program, source);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(composer.compositeCount(), 1u);
    EXPECT_EQ(first->extent(), extent);
    EXPECT_EQ(second->extent(), extent);
    const auto pixels = testing::renderRGBA8(*second, extent);
    // Here y counts from the bottom: of three rows, 2 is the top one. framePixel counts the other
    // way, from the top.
    EXPECT_EQ(testing::pixelAt(pixels, 4, 3, 1, 2), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(testing::pixelAt(pixels, 4, 3, 1, 0), (std::array<int, 4>{0, 0, 255, 255}));

    composer.compositedImage(11, program, source);
    EXPECT_EQ(composer.compositeCount(), 2u) << "a new tick renders again";
}

TEST_F(FrameComposerGPU, PicturesWithoutAreaOrWithoutBoundsAreHandedOutUnchanged) {
    const Image infinite = Image::constantColor({1, 1, 1, 1});
    const Image empty = infinite.cropped({0, 0, 0, 4});
    // An unbounded picture gives no size for a texture and an empty one has no pixels, so neither
    // is rendered.
    EXPECT_EQ(composer.compositedImage(1, program, infinite)->node(), infinite.node());
    EXPECT_EQ(composer.compositedImage(1, program, empty)->node(), empty.node());
    EXPECT_EQ(composer.compositeCount(), 0u);
}

TEST_F(FrameComposerGPU, TexturesAreMadeForTheFirstSizeAndAgainOnlyWhenItChanges) {
    const Image large = redOverBlue({0, 0, 8, 6});
    const Image small = redOverBlue({0, 0, 4, 2});
    composer.compositedImage(1, program, large);
    // Taken after the first composite, which has to make its textures; only the change from here
    // on matters.
    const auto made = Texture::madeCount();
    composer.compositedImage(2, program, large);
    composer.compositedImage(3, program, large);
    EXPECT_EQ(Texture::madeCount(), made) << "steady ticks make no texture";
    auto out = composer.compositedImage(4, program, small);
    EXPECT_GT(Texture::madeCount(), made);
    EXPECT_EQ(out->extent(), (Rect{0, 0, 4, 2}));
    const auto pixels = testing::renderRGBA8(*out, {0, 0, 4, 2});
    EXPECT_EQ(testing::pixelAt(pixels, 4, 2, 0, 1)[0], 255);
}

TEST_F(FrameComposerGPU, TheDevicesPooledTexturesThatLieIdleAreDeletedAsTicksCompose) {
    TexturePool& pool = testing::gpuDevice().texturePool();
    // A size and format nothing else asks for: what a look used and then left.
    pool.acquire(37, 29, TextureFormat::rgba16f).reset();
    const Image source = redOverBlue({0, 0, 4, 4});
    std::int64_t tick = 1;
    for (int i = 0; i < TexturePool::idleFramesBeforeRelease; ++i) {
        composer.compositedImage(tick++, program, source);
    }
    auto made = pool.statistics().made;
    pool.acquire(37, 29, TextureFormat::rgba16f).reset();
    EXPECT_EQ(pool.statistics().made, made) << "kept while it has lain idle a short time";

    // The texture has just been used again, so this loop does not rely on the earlier ticks: with
    // <= it runs one tick more than the limit, where the loop above ran exactly the limit.
    for (int i = 0; i <= TexturePool::idleFramesBeforeRelease; ++i) {
        composer.compositedImage(tick++, program, source);
    }
    // Read again, so that textures made while the loop ran do not enter the difference of 1.
    made = pool.statistics().made;
    pool.acquire(37, 29, TextureFormat::rgba16f).reset();
    EXPECT_EQ(pool.statistics().made, made + 1) << "deleted once idle too long, so made anew";
}

TEST_F(FrameComposerGPU, InvalidationRendersAgainWithinTheTick) {
    const Image source = redOverBlue({0, 0, 4, 4});
    composer.compositedImage(1, program, source);
    composer.invalidate();
    composer.compositedImage(1, program, source);
    EXPECT_EQ(composer.compositeCount(), 2u);
}

TEST_F(FrameComposerGPU, OneReadBackPerTickGivesEveryConsumerTheSameUprightCPUFrame) {
    const Rect extent{0, 0, 6, 4};
    const Image source = redOverBlue(extent);
    composer.compositedImage(1, program, source);
    composer.compositedImage(1, program, source);
    // Two composite requests have been made, but no completion was delivered, so asking must give
    // nothing instead of blocking.
    EXPECT_FALSE(composer.latestFrame()) << "nothing has finished yet: nobody waited";
    settle();
    EXPECT_EQ(composer.readbackCount(), 1u);
    ASSERT_TRUE(composer.latestFrame());
    const ProgramFrame& frame = *composer.latestFrame();
    EXPECT_EQ(frame.tick, 1);
    EXPECT_EQ(frame.extent, extent);
    ASSERT_EQ(frame.pixels->width(), 6);
    EXPECT_EQ(framePixel(frame, 2, 0), (std::array<int, 4>{255, 0, 0, 255}))
        << "the first row in memory is the picture's top row";
    EXPECT_EQ(framePixel(frame, 2, 3), (std::array<int, 4>{0, 0, 255, 255}));

    // Composites that finish late are not read one by one: only those whose texture still holds
    // them (the last two), the newest last.
    for (int tick = 2; tick < 8; ++tick) {
        composer.compositedImage(tick, program, source);
    }
    settle();
    // One read-back from tick 1 and two from ticks 6 and 7. The composites of ticks 2 to 5 were
    // overwritten before their completions came, and they do not count as skipped read-backs
    // either.
    EXPECT_EQ(composer.readbackCount(), 3u);
    EXPECT_EQ(composer.latestFrame()->tick, 7);
    EXPECT_EQ(composer.readbackSkippedCount(), 0u);
}

TEST_F(FrameComposerGPU, AReadBackIsCopiedOffTheMainThreadAndTakenOnceItsCopyHasRun) {
    const Rect extent{0, 0, 6, 4};
    composer.compositedImage(1, program, redOverBlue(extent));
    queue.deliver();
    queue.deliver();
    // Both completions have been delivered by now; only the copy is outstanding, so neither the
    // frame nor the delivered count may have moved.
    EXPECT_FALSE(composer.latestFrame()) << "the copy has not been taken yet";
    EXPECT_EQ(composer.readbackDeliveredCount(), 0u);
    composer.waitForCopies();
    ASSERT_TRUE(composer.latestFrame());
    EXPECT_EQ(composer.latestFrame()->tick, 1);

    // Each taken copy gives its buffer back to the ring: a long run of ticks never runs it dry,
    // and the frame out is always the newest copy's, never an older buffer's.
    for (int tick = 2; tick < 40; ++tick) {
        // The level changes with each tick, so a frame left over from the tick before would show
        // the wrong value: odd ticks must read 255 and even ones 0.
        const float level = tick % 2 ? 1.f : 0.f;
        composer.compositedImage(tick, program, solid(level, extent));
        queue.deliver();
        queue.deliver();
        composer.waitForCopies();
        ASSERT_EQ(composer.latestFrame()->tick, tick);
        // This is the last pixel of the 6 × 4 frame, so a copy that stopped early would not reach
        // it.
        EXPECT_EQ(framePixel(*composer.latestFrame(), 5, 3)[0], int(level * 255));
    }
    EXPECT_EQ(composer.readbackSkippedCount(), 0u);
    EXPECT_EQ(composer.readbackDeliveredCount(), composer.readbackCount());
}

// A guarded composer fed frames through the real GPU measurement, one delivery per tick.
class FrameComposerGuard : public FrameComposerGPU {
protected:
    // The clock is set first because the guard reads it through its callback: tick 30 means 0.5
    // seconds. Settling before returning delivers this tick's completions before the next tick is
    // shown.
    std::optional<Image> show(std::int64_t tick, const Image& image,
                              FlashGuard::Bypass bypass = FlashGuard::Bypass::none) {
        now = double(tick) / 60;
        auto out = composer.compositedImage(tick, program, image, &guard, bypass);
        settle();
        return out;
    }
    double now = 0;
    std::vector<std::string> events;
    // The callbacks use now and events through this, so both are declared before the guard and
    // live longer than it.
    FlashGuard::Controller guard{true, [this] { return now; },
                                 [this](std::string_view text) { events.emplace_back(text); }};
    const Rect extent{0, 0, 32, 18};
};

TEST_F(FrameComposerGuard, ABlackWhiteAlternationIsHeldToTheFlashBudget) {
    std::vector<int> shown;
    for (std::int64_t tick = 0; tick < 30; ++tick) {
        show(tick, solid(tick % 2 ? 1.f : 0.f, extent));
        // Held ticks are stored as -1, which no tick number equals, so the search at the end can
        // match accepted ticks only.
        shown.push_back(composer.lastCompositeHeld() ? -1 : int(tick));
    }
    EXPECT_GT(guard.gate.heldFrames, 0);
    EXPECT_EQ(guard.mode(), FlashGuard::Mode::limiting);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "flash guard limiting: output held to the flash budget");
    EXPECT_NE(guard.diagnosticsLine().find("limiting, held " +
                                           std::to_string(guard.gate.heldFrames) + " frames"),
              std::string::npos)
        << guard.diagnosticsLine();
    // While held, the CPU frame keeps the last accepted picture.
    ASSERT_TRUE(composer.latestFrame());
    // The CPU frame must carry the number of an accepted tick: a held picture never becomes the
    // latest frame.
    const int last = composer.latestFrame()->tick;
    EXPECT_NE(std::find(shown.begin(), shown.end(), last), shown.end());
}

TEST_F(FrameComposerGuard, BlackoutFeedsTheDetectorBlackAndFrozenFeedsItNothing) {
    // The frozen frame has to come first, while the detector is still empty; after the blackout
    // its grid is filled and would prove nothing.
    show(0, solid(1, extent), FlashGuard::Bypass::frozen);
    EXPECT_TRUE(guard.gate.detector.minLuma.empty()) << "a frozen frame is not observed";
    show(1, solid(1, extent), FlashGuard::Bypass::blackout);
    ASSERT_EQ(guard.gate.detector.minLuma.size(), 144u) << "the black grid primed it";
    // The picture passed in is white, yet the detector's maximum is 0: it was fed black in place
    // of the picture.
    EXPECT_EQ(guard.gate.detector.maxLuma[0], 0.f);
    EXPECT_FALSE(composer.lastCompositeHeld());
}

TEST_F(FrameComposerGuard, TheFirstFrameAfterASizeChangeIsShownAndOldMeasurementsAreDropped) {
    // Alternates black and white only until the guard first holds a frame, with 30 ticks as the
    // limit; the assertion below catches a run in which it never does.
    for (std::int64_t tick = 0; tick < 30 && !guard.gate.lastHoldAt; ++tick) {
        show(tick, solid(tick % 2 ? 1.f : 0.f, extent));
    }
    ASSERT_TRUE(guard.gate.lastHoldAt);
    const auto generation = composer.measurementSlot().generation();
    // The clock is moved by hand and show() is avoided: tick 100 would jump to about 1.67 seconds,
    // whereas 1 ms keeps the hold recent. It also lets the checks run before anything is settled.
    now += 0.001;
    composer.compositedImage(100, program, solid(1, {0, 0, 16, 9}), &guard);
    EXPECT_FALSE(composer.lastCompositeHeld()) << "no accepted frame of the new size yet";
    // A new generation marks measurements started at the old size as out of date.
    EXPECT_GT(composer.measurementSlot().generation(), generation);
    settle();
    EXPECT_EQ(composer.latestFrame()->extent, (Rect{0, 0, 16, 9}));
}

}  // namespace
}  // namespace lumetra
