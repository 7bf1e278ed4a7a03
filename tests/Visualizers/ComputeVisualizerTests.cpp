/*
 * Runs small frames through a test compute visualizer on the GPU and checks both the pixels it
 * returns and the resources it keeps between calls. The usual path is a frame built for a chosen
 * time, a call to render and a readback, in which red counts the frames simulated so far while
 * green and blue show mask and camera. Counters of textures made and programs compiled are read
 * around a stretch of frames, so the order of rendering and reading matters. The shared mask and
 * the command queue outlive a test, so each test holds a guard that settles them at its end.
 */
#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/RenderPass.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Render/ShaderPrewarmer.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestComputeVisualizer.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using testing::TestComputeVisualizer;

const Rect smallFrame{0, 0, 64, 36};

// The top half of the picture (y from 18 up) in the colour, the rest transparent.
Image topHalf(Color color) {
    // The crop covers y 18 to 36 of the 36-pixel-high frame; y grows upwards here, so that is the
    // top half. An upside-down texture would therefore swap the lit and the empty half.
    return Image::constantColor(color).cropped({0, 18, 64, 18});
}

// Upstream is red in the top half in every frame, and dt stays 1/60 whatever the times of two
// frames are, so a step that differs from 1/60 must come from the times.
VisualizerFrame frameAt(double time, Rect extent = smallFrame,
                        std::optional<Image> mask = std::nullopt) {
    VisualizerFrame frame;
    frame.extent = extent;
    frame.time = time;
    frame.dt = 1.0 / 60.0;
    frame.personMask = std::move(mask);
    frame.upstream = topHalf(Color{1, 0, 0, 1});
    return frame;
}

// A missing layer is recorded as a failure and yields an empty vector; ASSERT cannot be used here
// because the function returns a value.
std::vector<std::uint8_t> pixels(const std::optional<Image>& layer) {
    EXPECT_TRUE(layer);
    return layer ? testing::renderRGBA8(*layer, smallFrame) : std::vector<std::uint8_t>{};
}

// Leaves no buffer of a test in flight for the next one.
struct GPUWork {
    // Tests declare this before their visualizers and textures, so it is destroyed after them,
    // also when an ASSERT leaves the test early. The wait comes before the shared mask is dropped,
    // so no buffer still running can be using that texture.
    ~GPUWork() {
        if (testing::hasGPU()) {
            testing::gpuDevice().commandQueue().waitUntilAllCompleted();
        }
        ComputeVisualizer::dropSharedMask();
    }
};

TEST(ComputeVisualizerTest, RendersItsStateMaskAndCameraTopRowFirstAndSteadyFramesMakeNoTexture) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    TestComputeVisualizer v("viz-test-compute", TestComputeVisualizer::Source::good, true);
    Image mask = topHalf(Color::white());

    auto first = pixels(v.render(frameAt(1.0, smallFrame, mask)));
    // pixelAt counts y from the bottom: y 35 is the picture's top row.
    EXPECT_EQ(testing::pixelAt(first, 64, 36, 0, 35), (std::array<int, 4>{255, 255, 255, 255}))
        << "texel row 0 is the top row, and mask and camera were drawn top row first";
    // y 20 lies in the lit half, so mask and camera both read 255, and red is 1 after one frame.
    // At y 10 both are empty and only the count and the alpha remain.
    EXPECT_EQ(testing::pixelAt(first, 64, 36, 40, 20), (std::array<int, 4>{1, 255, 255, 255}));
    EXPECT_EQ(testing::pixelAt(first, 64, 36, 40, 10), (std::array<int, 4>{1, 0, 0, 255}));
    EXPECT_EQ(testing::pixelAt(first, 64, 36, 63, 0), (std::array<int, 4>{1, 0, 0, 255}));

    // The counters are read only after a second frame, so a texture first made on either of the
    // first two frames is not held against the steady ones.
    v.render(frameAt(1.1, smallFrame, mask));
    std::uint64_t madeBefore = Texture::madeCount();
    std::uint64_t compiledBefore = ShaderProgram::compiledCount();
    std::optional<Image> layer;
    for (int frame = 2; frame < 5; ++frame) {
        layer = v.render(frameAt(1.0 + 0.1 * frame, smallFrame, mask));
    }
    EXPECT_EQ(Texture::madeCount(), madeBefore) << "steady frames reuse every texture";
    EXPECT_EQ(ShaderProgram::compiledCount(), compiledBefore) << "and compile nothing";
    // Two frames before the loop and three inside it (times 1.2, 1.3 and 1.4) make the count 5.
    auto fifth = pixels(layer);
    EXPECT_EQ(testing::pixelAt(fifth, 64, 36, 40, 10)[0], 5) << "the state went on counting";
    EXPECT_EQ(v.setupCount(), 1);
}

// The texture takes whole pixels while outputExtent keeps the fraction: a width of 1919.6 gives a
// texture 1919 wide and an extent of 1919.6. An extent of zero still gets a 1 by 1 texture and a
// layer.
TEST(ComputeVisualizerTest, TextureSizesFollowTheTruncatedExtentAndAtLeastOnePixel) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    struct Case {
        Rect extent;
        int width;
        int height;
    };
    for (const Case& c : {Case{{0, 0, 0, 0}, 1, 1}, Case{{0, 0, 1, 1}, 1, 1},
                          Case{{0, 0, 1919.6, 1080}, 1919, 1080}}) {
        TestComputeVisualizer v;
        ASSERT_TRUE(v.render(frameAt(1.0, c.extent))) << c.extent.width;
        ASSERT_TRUE(v.outputTexture);
        EXPECT_EQ(v.outputTexture->width(), c.width);
        EXPECT_EQ(v.outputTexture->height(), c.height);
        EXPECT_EQ(v.outputExtent, (Size{c.extent.width, c.extent.height}));
        // Comparing the address shows that the second frame kept the same object; an equal size
        // alone would also fit a texture made anew.
        const Texture* made = v.outputTexture.get();
        v.render(frameAt(1.1, c.extent));
        EXPECT_EQ(v.outputTexture.get(), made) << "kept for the following frames";
    }
}

TEST(ComputeVisualizerTest, StepIsASixtiethFirstThenTheFrameIntervalLimitedTo240thAnd50ms) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    TestComputeVisualizer v;
    v.render(frameAt(5.0));
    EXPECT_FLOAT_EQ(v.lastDeltaTime(), 1.0f / 60.0f);
    v.render(frameAt(5.001));
    EXPECT_FLOAT_EQ(v.lastDeltaTime(), 1.0f / 240.0f);
    v.render(frameAt(5.201));
    EXPECT_FLOAT_EQ(v.lastDeltaTime(), 0.05f);
    v.render(frameAt(5.221));
    EXPECT_NEAR(v.lastDeltaTime(), 0.02f, 1e-6);
}

TEST(ComputeVisualizerTest, ReleaseThenEnableRestartsTheStateWithoutCompilingAgain) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    TestComputeVisualizer v;
    for (int frame = 0; frame < 3; ++frame) {
        v.render(frameAt(2.0 + 0.1 * frame));
    }
    // Three frames in the loop and this one make 4, so the 1 expected after the release cannot be
    // a count that never moved.
    EXPECT_EQ(testing::pixelAt(pixels(v.render(frameAt(2.3))), 64, 36, 5, 5)[0], 4);

    v.releaseResources();
    EXPECT_FALSE(v.outputTexture);
    EXPECT_EQ(v.outputExtent, Size{});
    EXPECT_FALSE(v.stateTexture());

    std::uint64_t compiledBefore = ShaderProgram::compiledCount();
    auto layer = v.render(frameAt(9.0));
    EXPECT_EQ(ShaderProgram::compiledCount(), compiledBefore);
    // Read back only after the compile counter has been checked, so that drawing the image for the
    // test cannot add to it.
    auto again = pixels(layer);
    EXPECT_EQ(testing::pixelAt(again, 64, 36, 5, 5)[0], 1) << "a fresh state after the release";
    ASSERT_TRUE(v.outputTexture);
    EXPECT_EQ(v.setupCount(), 1);
}

TEST(ComputeVisualizerTest, TwoVisualizersInOneFrameRenderThePersonMaskOnce) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    TestComputeVisualizer a("viz-test-a"), b("viz-test-b");
    ImageRenderer& renderer = *ComputeVisualizer::sharedMaskContext();
    Image mask = topHalf(Color::white());
    // Settle setup and textures first.
    a.render(frameAt(3.0, smallFrame, mask));
    b.render(frameAt(3.0, smallFrame, mask));

    // Both visualizers have already drawn a mask at 3.0. At 3.1 the shared mask is out of date, so
    // a renders one pass and stores the time; b finds the same time and takes the same texture.
    auto passes = renderer.statistics().passes;
    a.render(frameAt(3.1, smallFrame, mask));
    EXPECT_EQ(renderer.statistics().passes, passes + 1) << "the first one renders the mask";
    b.render(frameAt(3.1, smallFrame, mask));
    EXPECT_EQ(renderer.statistics().passes, passes + 1) << "the second one reuses it";
    ASSERT_TRUE(a.lastMask());
    EXPECT_EQ(a.lastMask(), b.lastMask());
    EXPECT_EQ(a.lastMask(), ComputeVisualizer::sharedMaskTexture);
    EXPECT_DOUBLE_EQ(ComputeVisualizer::sharedMaskFrameTime, 3.1);

    // Without a person mask the result is null for both, not the texture left over from 3.1.
    a.render(frameAt(3.2));
    b.render(frameAt(3.2));
    EXPECT_FALSE(a.lastMask());
    EXPECT_FALSE(b.lastMask());
}

// Broken syntax fails before setup is reached, so setup runs 0 times; a missing kernel is found by
// setup itself, so it runs once. The failure outlasts releaseResources: three frames, a prewarm
// and one more frame still give a single log line.
TEST(ComputeVisualizerTest, AFailedCompileOrSetupIsLoggedOnceAndNeverRetried) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    struct Case {
        TestComputeVisualizer::Source source;
        std::string line;
        int setupCalls;
    };
    for (const Case& c :
         {Case{TestComputeVisualizer::Source::brokenSyntax,
               "[viz-test-failing] GLSL compute program compile failed: compute shader:", 0},
          Case{TestComputeVisualizer::Source::missingKernel,
               "[TestCompute] missing kernel testPresent", 1}}) {
        // A capture for each case keeps the counts of the two apart.
        testing::LogCapture log;
        TestComputeVisualizer v("viz-test-failing", c.source);
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_FALSE(v.render(frameAt(4.0 + 0.1 * frame)));
        }
        v.releaseResources();
        v.prewarm();
        EXPECT_FALSE(v.render(frameAt(5.0)));
        EXPECT_EQ(log.count(LogCategory::render, c.line), 1u) << c.line;
        EXPECT_EQ(v.setupCount(), c.setupCalls);
    }
}

TEST(ComputeVisualizerTest, PrewarmCompilesOnTheWarmUpThreadAndTheFirstFrameUsesIt) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    TestComputeVisualizer v;
    ShaderPrewarmer::prewarmInBackground({[&v] { v.prewarm(); }});
    // The queued step holds v by reference, so the queue has to be empty before v is read here or
    // goes out of scope.
    ShaderPrewarmer::queue().drain();
    EXPECT_EQ(v.setupThread(), SerialQueue::threadName("com.korrin.lumetra.shader-prewarm"));
    std::uint64_t compiledBefore = ShaderProgram::compiledCount();
    auto layer = v.render(frameAt(6.0));
    EXPECT_EQ(ShaderProgram::compiledCount(), compiledBefore) << "the first frame compiles nothing";
    auto p = pixels(layer);
    // Red is 1, so warming up did not advance the state; the first real frame is still the first
    // one counted.
    EXPECT_EQ(testing::pixelAt(p, 64, 36, 5, 5), (std::array<int, 4>{1, 0, 0, 255}));
    EXPECT_EQ(v.setupCount(), 1);
}

// Exposes the protected helpers.
struct HelperAccess : ComputeVisualizer {
    using ComputeVisualizer::clearingRenderPass;
    using ComputeVisualizer::resampleState;
};

TEST(ComputeVisualizerTest, ResampleStateCopiesOrScalesOneFormatAndClearingPassClears) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    CommandBuffer& buffer = testing::gpuDevice().commandQueue().makeCommandBuffer("test");
    auto source = testing::floatTexture(2, 1, {0, 0, 0, 1, 1, 1, 1, 1}, TextureFormat::rgba16f);
    auto same = Texture::make(2, 1, TextureFormat::rgba16f);
    auto wider = Texture::make(8, 1, TextureFormat::rgba16f);
    auto otherFormat = Texture::make(2, 1, TextureFormat::rgba8);

    // A null source and a different format are both refused with false, even when the sizes match
    // as they do for rgba8.
    EXPECT_FALSE(HelperAccess::resampleState(nullptr, *same, buffer));
    EXPECT_FALSE(HelperAccess::resampleState(source.get(), *otherFormat, buffer));
    ASSERT_TRUE(HelperAccess::resampleState(source.get(), *same, buffer));
    EXPECT_EQ(same->readRGBAFloat(), (std::vector<float>{0, 0, 0, 1, 1, 1, 1, 1}));
    ASSERT_TRUE(HelperAccess::resampleState(source.get(), *wider, buffer));
    // Four floats make a pixel, so index 3 * 4 is the red of pixel 3. Its centre falls at 3.5 / 8
    // * 2 - 0.5 = 0.375 between the two source pixels, so linear filtering gives about 0.375,
    // while taking the nearest one would give 0 and fail the lower bound.
    auto scaled = wider->readRGBAFloat();
    EXPECT_FLOAT_EQ(scaled[0], 0) << "edges keep the end values";
    EXPECT_FLOAT_EQ(scaled[7 * 4], 1);
    for (int x = 1; x < 8; ++x) {
        EXPECT_GE(scaled[std::size_t(x) * 4], scaled[std::size_t(x - 1) * 4]) << "a ramp between";
    }
    EXPECT_GT(scaled[3 * 4], 0.1f);
    EXPECT_LT(scaled[3 * 4], 0.9f);

    // The pass ends without a draw, so the clear alone must replace the ramp left in the texture.
    // The 32 zeros are 8 pixels of 4 channels, alpha included.
    RenderPass(HelperAccess::clearingRenderPass(*wider)).end();
    EXPECT_EQ(wider->readRGBAFloat(), std::vector<float>(32, 0.0f));
    buffer.commit();
}

}  // namespace
}  // namespace lumetra
