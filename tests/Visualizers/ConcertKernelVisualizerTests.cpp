/*
 * Checks looks that run a picture through one GLSL kernel and then a palette grade. The first
 * tests need no GPU: they read the argument list that a look builds from its parameters and the
 * frame. The next ones render single layers and compare graded with ungraded pixels, and the last
 * ones run whole looks through the pipeline, where a clock step, the composite and a readback make
 * one tick. Compiled kernels, the compile counter and the palette source are shared by the
 * process, so several tests depend on kernels no one has compiled yet, on when the counter is
 * read, and on putting the source back.
 */
#include "LiveStack/BuiltInCatalogue.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/Image/BlendReference.h"
#include "Styles/PipelineTestLooks.h"
#include "TestSupport/LogCapture.h"
#include "Visualizers/StageShowPackTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace lumetra {
namespace {

using testing::setParameter;
using testing::stageFrame;

// A frame of that size over nothing in particular: the arguments read only its extent.
VisualizerFrame frameOfWidth(double width) {
    // The height is 9/16 of the width, so 1280 gives 720; a width of zero or NaN carries over to
    // the height as well.
    VisualizerFrame frame;
    frame.extent = {0, 0, width, width * 9 / 16};
    frame.time = 2.5;
    frame.clock = ClockSnapshot{.positionBeats = 4.25, .isActive = true};
    return frame;
}

// The number the kernel receives for a spec (argument 0 is the picture).
float kernelInput(ConcertKernelVisualizer& look, std::size_t spec, double width) {
    // Spec n sits at position n + 1 because the picture comes first; at and get throw if the list
    // is too short or the entry is not a float.
    return std::get<float>(look.kernelArguments(frameOfWidth(width)).at(1 + spec));
}

// A pixel value is stored for a 1920-wide picture and multiplied by width / 1920: 54 becomes 108
// at 3840 and 27 at 960. A width of zero or NaN gives no usable scale, so the 54 passes unscaled.
TEST(ConcertKernelVisualizer, PixelSpecsScaleWithTheWidthUntilALegacyValuePinsThem) {
    auto look = testing::stageShowLook("viz-glass-shatter");
    ASSERT_TRUE(look);
    const std::size_t offset = 1;  // "offset", 54 pixels of a 1920-wide picture
    ASSERT_TRUE(look->specs()[offset].pixel);
    struct Width {
        double width;
        float expected;
    };
    auto expectScaled = [&](const char* what) {
        for (auto [width, expected] : {Width{3840, 108}, Width{960, 27}, Width{1920, 54},
                                       Width{0, 54}, Width{std::nan(""), 54}}) {
            EXPECT_EQ(kernelInput(*look, offset, width), expected) << what << " at " << width;
        }
    };
    expectScaled("defaults");
    // The plain specs pass as they are, whatever the width.
    EXPECT_EQ(kernelInput(*look, 0, 3840), 26.0f);
    EXPECT_EQ(kernelInput(*look, 0, 960), 26.0f);

    // Writing the legacy value equal to the units while none is set changes nothing.
    setParameter(*look, "offset", 54);
    expectScaled("legacy write of the unit value");

    // 30 differs from the 54 units, so it counts as a real legacy setting and is sent as it is at
    // every width, even where scaling would give 60 at 3840.
    setParameter(*look, "offset", 30);
    for (double width : {3840.0, 960.0, 1920.0, 0.0}) {
        EXPECT_EQ(kernelInput(*look, offset, width), 30.0f) << "pinned at " << width;
    }
    // Writing the units drops the pinned 30, even though 54 is the value they already had.
    setParameter(*look, "offsetUnits", 54);
    expectScaled("units written again");

    // The frame's four follow the six values.
    auto arguments = look->kernelArguments(frameOfWidth(1280));
    // One picture, six spec values, then width, height, time and beat make 11, whichever look is
    // asked.
    ASSERT_EQ(arguments.size(), 11u);
    EXPECT_TRUE(std::holds_alternative<Image>(arguments[0]));
    EXPECT_EQ(std::get<float>(arguments[7]), 1280.0f);
    EXPECT_EQ(std::get<float>(arguments[8]), 720.0f);
    EXPECT_EQ(std::get<float>(arguments[9]), 2.5f);
    EXPECT_EQ(std::get<float>(arguments[10]), float(frameOfWidth(1280).beatPulse()));
}

// The kernel's argument list has a fixed length, so the slots of absent specs are filled with zero
// and width stays at position 7. The pixel spec b still scales: 40 at a width of 3840 gives 80.
// Building arguments compiles nothing, so the kernel source can be a dummy word.
TEST(ConcertKernelVisualizer, ALookWithFewerSpecsGivesZerosForTheMissingInputs) {
    ConcertKernelVisualizer look(
        "viz-two-inputs", "Two Inputs", VisualizerBlend::screen, PerformanceCost::low,
        {{"a", "A", {0, 10}, "%.2f", 3}, {"b", "B", {0, 200}, "%.0f", 40, true}}, 4, 0.25,
        "unused");
    auto arguments = look.kernelArguments(frameOfWidth(3840));
    ASSERT_EQ(arguments.size(), 11u);
    EXPECT_EQ(std::get<float>(arguments[1]), 3.0f);
    EXPECT_EQ(std::get<float>(arguments[2]), 80.0f);
    for (std::size_t i = 3; i < 7; ++i) {
        EXPECT_EQ(std::get<float>(arguments[i]), 0.0f) << "input " << i;
    }
    EXPECT_EQ(std::get<float>(arguments[7]), 3840.0f);

    // One plain, one pixel pair, the palette four with this look's own defaults.
    std::vector<std::string> ids;
    // A pixel spec is listed twice, as the legacy value and as its units, which puts the palette
    // index at position 3 and the amount at 5. Their defaults, 4 and 0.25, are the ones passed to
    // the constructor.
    for (const auto& p : look.parameters()) {
        ids.push_back(p.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "bUnits", "paletteIndex", "paletteMorph",
                                             "paletteAmount", "paletteContrast"}));
    EXPECT_EQ(look.parameters()[3].originalDefault, 4);
    EXPECT_EQ(look.parameters()[5].originalDefault, 0.25);
    // Values out of range reach the kernel as written.
    setParameter(look, "a", -7);
    EXPECT_EQ(std::get<float>(look.kernelArguments(frameOfWidth(1920))[1]), -7.0f);
}

// The look's layer over the kernel test picture with the palette numbers set.
std::vector<float> gradedLayer(std::string_view id, double index, double morph, double amount,
                               std::optional<Image> picture = std::nullopt) {
    // The time and beat inputs are the same in every call, so two layers of one look over one
    // picture can differ only through the palette numbers.
    auto look = testing::stageShowLook(id);
    look->paletteIndex = index;
    look->paletteMorph = morph;
    look->paletteAmount = amount;
    auto frame = stageFrame(picture.value_or(testing::kernelTestPicture().image()), 1.37, 3.15);
    return testing::renderLayer(*look, frame, frame.extent);
}

TEST(ConcertKernelVisualizer, PaletteAmountZeroPassesTheKernelAndTheLastPaletteMorphsIntoTheFirst) {
    LUMETRA_REQUIRE_GPU();
    const std::string_view look = "viz-vortex-scanner";  // opaque and colourful
    // With amount 0 the morph and the index have no effect, which makes this the kernel's own
    // output to measure the others against.
    const auto bare = gradedLayer(look, 1, 0, 0);
    // The difference must be exactly zero: an amount this small has to skip the grade altogether,
    // since even a faint blend could change some float.
    EXPECT_EQ(testing::largestDifference(gradedLayer(look, 1, 0, 0.001), bare), 0.0f)
        << "0.001 grades nothing";
    EXPECT_GT(testing::largestDifference(gradedLayer(look, 1, 0, 0.6), bare), 0.05f)
        << "0.6 grades";

    // Morph 1 goes all the way to the next palette, and after index 11 that is index 0. The last
    // check shows that palettes 11 and 0 do look different, so the match cannot come from the two
    // being alike.
    const auto first = gradedLayer(look, 0, 0, 0.9);
    EXPECT_LT(testing::largestDifference(gradedLayer(look, 11, 1, 0.9), first), 2e-3f);
    EXPECT_GT(testing::largestDifference(gradedLayer(look, 11, 0, 0.9), first), 0.05f);
}

TEST(ConcertKernelVisualizer, DarkTransparentAreasOfAGreyLayerStayTransparentAfterTheGrade) {
    LUMETRA_REQUIRE_GPU();
    // Over black the halo is lit only on its ring and rays; the rest of the layer is empty.
    std::vector<float> opaqueBlack;
    for (int i = 0; i < 4; ++i) {
        opaqueBlack.insert(opaqueBlack.end(), {0, 0, 0, 1});
    }
    // Each of the 2 by 2 pixels is stretched to 32 by 18, which gives an opaque black picture of
    // 64 by 36.
    const Image black =
        testing::floatImage(2, 2, opaqueBlack).transformed(AffineTransform::scale(32, 18));
    const auto bare = gradedLayer("viz-halo-crown", 1, 0, 0, black);
    const auto graded = gradedLayer("viz-halo-crown", 1, 0, 0.6, black);
    ASSERT_EQ(bare.size(), graded.size());
    // Both kinds of pixel are counted because the checks in the loop would pass unnoticed on a
    // layer with no empty or no lit area. Faint pixels, with an alpha above 0 and up to 0.2,
    // belong to neither group.
    int empty = 0, lit = 0;
    for (std::size_t i = 0; i < bare.size(); i += 4) {
        // Where the kernel left alpha at zero, the grade must leave all four channels at exactly
        // zero; colour without alpha would still add light in a screen composite.
        if (bare[i + 3] == 0) {
            ++empty;
            for (std::size_t c = 0; c < 4; ++c) {
                EXPECT_EQ(graded[i + c], 0.0f) << "pixel " << i / 4 << " channel " << c;
            }
        } else if (bare[i + 3] > 0.2f) {
            ++lit;
            // Premultiplied: no channel above the alpha the kernel gave.
            for (std::size_t c = 0; c < 3; ++c) {
                EXPECT_LE(graded[i + c], bare[i + 3] + 1e-3f);
            }
            EXPECT_NEAR(graded[i + 3], bare[i + 3], 1e-3f) << "the grade keeps the alpha";
        }
    }
    EXPECT_GT(empty, 200);
    EXPECT_GT(lit, 50);
}

TEST(ConcertKernelVisualizer, WithoutThePaletteKernelTheLooksDrawUngraded) {
    LUMETRA_REQUIRE_GPU();
    testing::LogCapture log;
    const std::string_view look = "viz-stencil-riot";
    const auto bare = gradedLayer(look, 1, 0, 0);
    // A bare return in a function that returns vec4 does not compile, so the grade is unavailable
    // while the look's own kernel still works.
    ConcertPalettes::replaceKernelSourceForTesting(
        "vec4 concertPaletteGrade(Sampler image) { return ; }");
    const auto ungraded = gradedLayer(look, 1, 0, 0.6);
    // The replacement holds for the whole process, so it is undone as soon as the layer has been
    // read into memory and before the checks, or later tests would draw ungraded.
    ConcertPalettes::replaceKernelSourceForTesting(std::nullopt);
    EXPECT_EQ(testing::largestDifference(ungraded, bare), 0.0f);
    EXPECT_EQ(log.count(LogCategory::render, "[ConcertPalette] GLSL compile failed: "), 1u);
}

// A look with the kernel of a pack look under a source no other look has, so that nothing in
// the process has compiled it yet.
std::shared_ptr<ConcertKernelVisualizer> freshCopy(std::string_view of, std::string id) {
    // The counter lives across calls and goes into a trailing comment, so two copies of the same
    // look differ in source text and each has to compile for itself. A new id alone would leave
    // the text equal.
    static int made = 0;
    auto look = testing::stageShowLook(of);
    return std::make_shared<ConcertKernelVisualizer>(
        std::move(id), "Fresh", look->blend(), look->performanceCost(), look->specs(), 1, 0.6,
        look->kernelSource() + "\n// fresh copy " + std::to_string(++made) + "\n");
}

// Adds a test picture and a one-frame step to the shared pipeline fixture. Tests build a pipeline
// from a catalogue, enable looks by id and then call tick.
class ConcertKernelPipelineTest : public testing::PipelineFixture {
protected:
    // Made once the test has checked for a GPU.
    Image picture;
    Rect extent;

    void SetUp() override {
        PipelineFixture::SetUp();
        // SetUp runs before the test body can skip for lack of a GPU, so it has to check for one
        // itself; without one the picture and extent stay empty.
        if (testing::hasGPU()) {
            picture = testing::kernelTestPicture().image();
            extent = picture.extent();
        }
    }

    // One tick of the pipeline, rendered.
    std::vector<float> tick(StylePipeline& pipeline) {
        // The clock moves first so that the pipeline sees a new frame time in each tick. The
        // result is read as rgba16f, the format the tests also use for the untouched picture, so
        // the two can be compared exactly.
        frameClock->time += 1.0 / 60;
        return testing::renderFloat(pipeline.applyPipeline(picture), extent,
                                    TextureFormat::rgba16f);
    }
};

TEST_F(ConcertKernelPipelineTest, AWarmedLookCompilesNothingOnItsFirstFrameNorWhenReenabled) {
    LUMETRA_REQUIRE_GPU();
    // Both copy the same look, yet the counter in their sources keeps the cold one's compile from
    // warming the other.
    auto cold = freshCopy("viz-razor-bloom", "viz-cold");
    auto warmed = freshCopy("viz-razor-bloom", "viz-warmed");
    testing::TestCatalogue looks;
    looks.visualizer(cold).visualizer(warmed);
    auto pipeline = build(looks.catalogue);

    // Without the warm-up the first frame compiles the look's kernel (and what else the
    // composite needs the first time).
    pipeline->setVisualizerEnabled("viz-cold", true);
    // The cold look has two jobs: it shows that the counter does notice a compile, and it gets the
    // kernels of the composite compiled, so that they are not charged to the warmed look later.
    auto compiled = ShaderProgram::compiledCount();
    tick(*pipeline);
    EXPECT_GT(ShaderProgram::compiledCount(), compiled) << "the cold look compiled";
    pipeline->setVisualizerEnabled("viz-cold", false);

    // An empty list would make the warm-up below do nothing, so the test stops here in that case.
    ASSERT_FALSE(prewarmSteps.empty());
    for (const auto& step : prewarmSteps) {
        step();
    }
    // This readback comes before the counter is taken, because drawing the picture may itself
    // compile something.
    const auto beneath = testing::renderFloat(picture, extent, TextureFormat::rgba16f);
    compiled = ShaderProgram::compiledCount();
    pipeline->setVisualizerEnabled("viz-warmed", true);
    const auto first = tick(*pipeline);
    EXPECT_EQ(ShaderProgram::compiledCount(), compiled) << "first frame after the warm-up";
    EXPECT_GT(testing::largestDifference(first, beneath), 0.05f) << "the look drew";
    // Each round draws one frame with the look off, one with it on, and then warms it again; none
    // of these may lose or rebuild the compiled kernel.
    for (int i = 0; i < 3; ++i) {
        pipeline->setVisualizerEnabled("viz-warmed", false);
        tick(*pipeline);
        pipeline->setVisualizerEnabled("viz-warmed", true);
        tick(*pipeline);
        warmed->prewarm();
    }
    EXPECT_EQ(ShaderProgram::compiledCount(), compiled) << "disabling and enabling";
}

TEST_F(ConcertKernelPipelineTest, ABrokenKernelIsLoggedOnceDrawsNothingAndIsNeverCompiledAgain) {
    LUMETRA_REQUIRE_GPU();
    testing::LogCapture log;
    // The list of specs is empty, yet the kernel still declares all six inputs, since that
    // signature does not depend on the look. The bare return is what stops it from compiling.
    auto broken = std::make_shared<ConcertKernelVisualizer>(
        "viz-broken-kernel", "Broken", VisualizerBlend::screen, PerformanceCost::low,
        std::vector<ConcertKernelParameter>{}, 1, 0.6,
        StageShowPackVisualizers::common() +
            "kernel vec4 broken(Sampler src, float a, float b, float c, float d, float e, "
            "float f, float W, float H, float t, float beat) { return ; }\n");
    testing::TestCatalogue looks;
    looks.visualizer(broken);
    auto pipeline = build(looks.catalogue);
    pipeline->setVisualizerEnabled("viz-broken-kernel", true);

    const auto beneath = testing::renderFloat(picture, extent, TextureFormat::rgba16f);
    std::uint64_t afterFirst = 0;
    for (int i = 0; i < 3; ++i) {
        // Equality is exact here: a look without a layer must leave the composite out, not blend
        // something empty over the picture.
        EXPECT_EQ(tick(*pipeline), beneath) << "the picture passes unchanged, tick " << i;
        EXPECT_FALSE(broken->render(stageFrame(picture, 1, 0))) << "no layer";
        broken->prewarm();
        // The counter is taken after one full round, so the failed attempt and whatever the
        // pipeline compiles for its first frame are included. The two later rounds try a tick, a
        // render and a prewarm each and must add nothing, neither to the counter nor to the log.
        if (i == 0) {
            afterFirst = ShaderProgram::compiledCount();
        }
    }
    EXPECT_EQ(ShaderProgram::compiledCount(), afterFirst) << "never compiled again";
    EXPECT_EQ(log.count(LogCategory::render, "[viz-broken-kernel] GLSL compile failed: "), 1u);
}

TEST_F(ConcertKernelPipelineTest, RazorBloomScreensOverThePictureAndHaloCrownIsReachableUnlisted) {
    LUMETRA_REQUIRE_GPU();
    auto pipeline = build(builtInCatalogue());
    // Searches the pipeline's own list and returns null for an unknown id, which the ASSERT below
    // catches before either look is used.
    auto find = [&](std::string_view id) -> std::shared_ptr<Visualizer> {
        for (const auto& look : pipeline->builtInVisualizers()) {
            if (look->id() == id) {
                return look;
            }
        }
        return nullptr;
    };
    auto razor = find("viz-razor-bloom");
    auto halo = find("viz-halo-crown");
    ASSERT_TRUE(razor && halo);
    EXPECT_TRUE(razor->isVisibleInLibrary());
    // Hidden in the library only means not listed: the look is still found by id and can be
    // enabled like the others.
    EXPECT_FALSE(halo->isVisibleInLibrary());
    pipeline->setVisualizerEnabled("viz-halo-crown", true);
    EXPECT_EQ(pipeline->enabledVisualizers(), std::vector<std::shared_ptr<Visualizer>>{halo});
    pipeline->setVisualizerEnabled("viz-halo-crown", false);

    pipeline->setVisualizerEnabled("viz-razor-bloom", true);
    // The tick comes before the frame is rebuilt, because the frame takes its time from the
    // pipeline's last one. With another time or beat the layer would not match what was
    // composited.
    const auto out = tick(*pipeline);
    // The layer the pipeline composited, rendered alone from the same frame.
    VisualizerFrame frame{
        .upstream = picture,
        .extent = extent,
        .time = *pipeline->lastFrameTime(),
        .bpm = pipeline->bpm(),
        .clock = tempoClock.snapshot(uptime),
        .beatAnchorTime = pipeline->beatAnchorTime(),
    };
    auto layer = razor->render(frame);
    ASSERT_TRUE(layer);
    const auto lit = testing::renderFloat(*layer, extent, TextureFormat::rgba16f);
    const auto beneath = testing::renderFloat(picture, extent, TextureFormat::rgba16f);
    int brightened = 0;
    for (std::size_t i = 0; i < out.size(); i += 4) {
        using BlendReference::RGBA;
        // Screen keeps the light of both layers: for opaque colours, 0.5 over 0.4 gives 0.5 + 0.4
        // - 0.5 * 0.4 = 0.7. The reference computes this on the CPU, so the shader is allowed a
        // small difference for half-float rounding.
        RGBA want = BlendReference::blend(
            CompositeMode::screen, {lit[i], lit[i + 1], lit[i + 2], lit[i + 3]},
            {beneath[i], beneath[i + 1], beneath[i + 2], beneath[i + 3]});
        const float expected[] = {want.r, want.g, want.b, want.a};
        for (std::size_t c = 0; c < 4; ++c) {
            EXPECT_NEAR(out[i + c], expected[c], 4e-3f) << "pixel " << i / 4 << " channel " << c;
        }
        // The comparison adds 1 for each pixel whose red rose by more than 0.05. Without this
        // count the blend check would also pass for an empty layer, which screens to the unchanged
        // picture.
        brightened += out[i] > beneath[i] + 0.05f;
    }
    EXPECT_GT(brightened, 20) << "the blades lit part of the picture";
}

}  // namespace
}  // namespace lumetra
