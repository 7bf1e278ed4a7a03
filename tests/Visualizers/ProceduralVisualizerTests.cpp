/*
 * Drives `ProceduralVisualizer` through a subclass that supplies its own GLSL and arguments and
 * records what the base class passes to its overrides. The tests render small frames on the GPU,
 * read pixels back and compare them with values worked out from the kernel source. Captured log
 * lines show how often a compile was reported. Between them they cover compiling once, separate
 * kernels for separate sources, failed compiles, the region of interest, and edge repetition with
 * the unit scale.
 */
#include "Platform/Runtime/SerialQueue.h"
#include "Render/ShaderPrewarmer.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "Visualizers/ProceduralVisualizer.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumetra {
namespace {

const Rect smallFrame{0, 0, 64, 36};

// A kernel look whose source, arguments and region of interest the test gives.
class TestKernelVisualizer final : public ProceduralVisualizer {
public:
    using Arguments = std::function<std::vector<KernelArgument>(const VisualizerFrame&)>;

    TestKernelVisualizer(std::string id, std::string source, Arguments arguments)
        : ProceduralVisualizer(std::move(id), "Test Kernel", VisualizerBlend::screen),
          source_(std::move(source)),
          arguments_(std::move(arguments)) {}

    std::string kernelSource() const override { return source_; }
    std::vector<KernelArgument> kernelArguments(const VisualizerFrame& frame) override {
        return arguments_(frame);
    }
    Rect regionOfInterest(const Rect& outputRect, const Rect& inputExtent,
                          double unitScale) const override {
        // Recorded before the choice below, so the scale is seen whichever region is returned. The
        // method is const, hence the mutable field.
        lastUnitScale = unitScale;
        // With the flag set, the kernel is promised no input beyond the rectangle being drawn;
        // otherwise the base class decides.
        return roiIsOutputRect
                   ? outputRect
                   : ProceduralVisualizer::regionOfInterest(outputRect, inputExtent, unitScale);
    }
    // Notes the extent of the incoming layer before handing it on, so a test can tell whether
    // cropping came first.
    Image postProcess(const Image& image, const VisualizerFrame& frame) override {
        ++postProcessCalls;
        lastPostProcessExtent = image.extent();
        return ProceduralVisualizer::postProcess(image, frame);
    }

    bool roiIsOutputRect = false;
    mutable double lastUnitScale = 0;
    int postProcessCalls = 0;
    Rect lastPostProcessExtent;

private:
    std::string source_;
    Arguments arguments_;
};

VisualizerFrame frameOf(Image upstream, Rect extent = smallFrame) {
    VisualizerFrame frame;
    frame.upstream = std::move(upstream);
    frame.extent = extent;
    frame.time = 1;
    return frame;
}

// The helper scales rgb and leaves alpha alone, so white at 0.5 turns grey but stays opaque. The
// entry point is the function marked `kernel`.
const char* scaleSource = R"(
vec4 scaled(vec4 c, float k) { return vec4(c.rgb * k, c.a); }
kernel vec4 halfBright(Sampler src, float amount) {
    return scaled(sampleImage(src, destCoord()), amount);
})";

// The list follows the kernel's parameters, image first and then the number. It is built anew from
// the frame passed in, while `value` is copied into the closure.
TestKernelVisualizer::Arguments upstreamAnd(float value) {
    return [value](const VisualizerFrame& f) {
        return std::vector<KernelArgument>{f.upstream, value};
    };
}

TEST(ProceduralVisualizerTest,
     CompilesOnceLogsOnceAndDrawsTheKernelOverTheExtentThroughPostProcess) {
    LUMETRA_REQUIRE_GPU();
    testing::LogCapture log;
    TestKernelVisualizer v("viz-test-kernel", scaleSource, upstreamAnd(0.5f));
    Image white = Image::constantColor(Color::white()).cropped(smallFrame);
    std::optional<Image> layer;
    for (int frame = 0; frame < 3; ++frame) {
        layer = v.render(frameOf(white));
    }
    // Comes after the kernel has been used, so a second compile here would raise the count of log
    // lines checked below.
    v.prewarm();
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->extent(), smallFrame);
    EXPECT_EQ(v.postProcessCalls, 3);
    EXPECT_EQ(v.lastPostProcessExtent, smallFrame) << "post-processing gets the cropped layer";
    auto p = testing::renderRGBA8(*layer, smallFrame);
    // Half of 255 is 127.5, so the tolerance of 1 accepts rounding either way.
    EXPECT_NEAR(testing::pixelAt(p, 64, 36, 10, 10)[0], 128, 1);
    EXPECT_EQ(testing::pixelAt(p, 64, 36, 10, 10)[3], 255);
    EXPECT_EQ(log.count(LogCategory::render, "[viz-test-kernel] GLSL shader compiled OK"), 1u);
    // This wording belongs to the failure lines; the success line reads "GLSL shader compiled" and
    // does not match it.
    EXPECT_EQ(log.count(LogCategory::render, "GLSL compile"), 0u);
}

TEST(ProceduralVisualizerTest, LooksOfOneClassWithTheirOwnSourcesEachGetTheirOwnKernel) {
    LUMETRA_REQUIRE_GPU();
    // The sources differ in nothing but the number written into them, so the red channel tells
    // which kernel ran.
    auto constant = [](float r) {
        return "kernel vec4 look(Sampler src) { return vec4(" + std::to_string(r) +
               ", 0.0, 0.0, 1.0); }";
    };
    TestKernelVisualizer::Arguments upstreamOnly = [](const VisualizerFrame& f) {
        return std::vector<KernelArgument>{f.upstream};
    };
    TestKernelVisualizer a("viz-look-a", constant(1.0f), upstreamOnly);
    TestKernelVisualizer b("viz-look-b", constant(0.25f), upstreamOnly);
    TestKernelVisualizer c("viz-look-c", constant(1.0f), upstreamOnly);
    Image clear = Image::constantColor(Color::clear()).cropped(smallFrame);
    auto red = [&](TestKernelVisualizer& v) {
        return testing::pixelAt(testing::renderRGBA8(*v.render(frameOf(clear)), smallFrame), 64, 36,
                                0, 0)[0];
    };
    EXPECT_EQ(red(a), 255);
    // 0.25 of 255 is 63.75, which rounds to 64. A kernel kept per class instead of per source
    // would give 255 here, as `a` is drawn first.
    EXPECT_EQ(red(b), 64);
    EXPECT_EQ(red(c), 255) << "a look with the same source as another shares its kernel";
}

TEST(ProceduralVisualizerTest, AFailedCompileOrASourceWithoutKernelIsLoggedOnceAndDrawsNothing) {
    LUMETRA_REQUIRE_GPU();
    struct Case {
        std::string source;
        std::string line;
    };
    // The first source fails in the compiler on an unknown name. The second is well formed but has
    // no function marked `kernel`, which is reported with a different line.
    for (const Case& c : {Case{"kernel vec4 broken(Sampler src) { return undefinedThing; }",
                               "[viz-test-failing] GLSL compile failed: fragment shader:"},
                          Case{"vec4 helperOnly(Sampler src) { return vec4(1.0); }",
                               "[viz-test-failing] GLSL compile returned no program"}}) {
        // Created inside the loop, so one case's lines are not counted in the next.
        testing::LogCapture log;
        TestKernelVisualizer v("viz-test-failing", c.source, upstreamAnd(1));
        ShaderPrewarmer::prewarmInBackground({[&v] { v.prewarm(); }});
        // Waits for the background compile, so the renders below meet a failure that has already
        // happened. The queued job also refers to `v`, which must still exist when it runs.
        ShaderPrewarmer::queue().drain();
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_FALSE(v.render(frameOf(Image::constantColor(Color::white()))));
        }
        // One more request after the failure must not log again.
        v.prewarm();
        EXPECT_EQ(log.count(LogCategory::render, c.line), 1u) << c.line;
        // The first count fixes the wording; this one shows that the same look logged no other
        // GLSL line, such as a success.
        EXPECT_EQ(log.count(LogCategory::render, "[viz-test-failing] GLSL"), 1u);
        EXPECT_EQ(v.postProcessCalls, 0);
    }
}

TEST(ProceduralVisualizerTest, TheWholeFrameRegionOfInterestLetsAKernelReadFarFromItsOutput) {
    LUMETRA_REQUIRE_GPU();
    // The input needs a pass of its own (another kernel), so what the region of interest asks
    // for is all of it that exists when the mirror reads it.
    auto copy = ImageKernel::make("copyOf",
                                  "vec4 copyOf(Sampler s) { return sampleImage(s, "
                                  "destCoord()); }");
    // Red covers x from 0 to 32 and green the rest, so a mirrored read shows up as a change of
    // colour.
    Image leftRedRightGreen =
        Image::constantColor(Color{0, 1, 0, 1})
            .cropped({32, 0, 32, 36})
            .composited(CompositeMode::sourceOver,
                        Image::constantColor(Color{1, 0, 0, 1}).cropped({0, 0, 32, 36}));
    Image input = copy->apply(smallFrame, {leftRedRightGreen});
    const char* mirror = R"(
kernel vec4 mirrored(Sampler src, float width) {
    vec2 p = destCoord();
    return sampleImage(src, vec2(width - p.x, p.y));
})";
    // Ignores the frame and passes the copied input image, with 64 as the width to mirror about.
    auto arguments = [input](const VisualizerFrame&) {
        return std::vector<KernelArgument>{input, 64.0f};
    };
    TestKernelVisualizer whole("viz-mirror", mirror, arguments);
    TestKernelVisualizer narrow("viz-mirror-narrow", mirror, arguments);
    narrow.roiIsOutputRect = true;
    const Rect leftHalf{0, 0, 32, 36};
    auto left = [&](TestKernelVisualizer& v) {
        // Draws just the left half. Its pixel 4 has its centre at x = 4.5 and reads x = 59.5, far
        // outside the drawn rectangle, so the result depends on the region asked for.
        auto p = testing::renderRGBA8(*v.render(frameOf(input)), leftHalf);
        return testing::pixelAt(p, 32, 36, 4, 4);
    };
    EXPECT_EQ(left(whole), (std::array<int, 4>{0, 255, 0, 255})) << "the right half, mirrored";
    // Requires only that the colour is not the mirrored green, leaving open what a read outside
    // the region returns.
    EXPECT_NE(left(narrow), (std::array<int, 4>{0, 255, 0, 255}))
        << "the fixture shows the fault a narrow region would make";
}

TEST(ProceduralVisualizerTest, ImageArgumentsRepeatTheirEdgesAndTheUnitScaleFollowsTheWidth) {
    LUMETRA_REQUIRE_GPU();
    TestKernelVisualizer v("viz-test-clamp", scaleSource, [](const VisualizerFrame&) {
        // Smaller than the frame: its right edge repeats outward.
        return std::vector<KernelArgument>{
            Image::constantColor(Color{1, 0, 0, 1}).cropped({0, 0, 16, 36}), 1.0f};
    });
    // The empty upstream image plays no part, as the arguments above supply their own. Pixel 60
    // lies well past the 16 wide source, so red there comes from its repeated edge.
    auto p = testing::renderRGBA8(*v.render(frameOf(Image())), smallFrame);
    EXPECT_EQ(testing::pixelAt(p, 64, 36, 60, 10), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_DOUBLE_EQ(v.lastUnitScale, 64.0 / 1920.0);

    auto wide = v.render(frameOf(Image(), {0, 0, 3840, 36}));
    ASSERT_TRUE(wide);
    // Only a 64 wide piece of the layer is drawn, yet the expected scale is 3840 / 1920 = 2: it
    // follows the frame's extent and not the drawn rectangle.
    testing::renderRGBA8(*wide, smallFrame);
    EXPECT_DOUBLE_EQ(v.lastUnitScale, 2.0);
}

}  // namespace
}  // namespace lumetra
