/*
 * Tests the premium scenes on three levels: their settings against tables, their shared kernel
 * against C++ formulas, and the motion value each scene derives from its person masks. A scene
 * compares a frame's mask with the one before it on the GPU, reads the difference back as one byte
 * and blends it into a smoothed value. The read-back arrives later, through the main queue, so the
 * motion tests replace that queue with one they advance by hand and in places hold the GPU fences
 * back. The order is therefore render, then deliver, then look at the value. The last tests count
 * compiled programs, to show that warm-up covers the real frames and that a failed compile is not
 * repeated.
 */
#include "Diagnostics/GPUErrorMonitor.h"
#include "LiveStack/BuiltInCatalogue.h"
#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Styles/PipelineTestLooks.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LookTable.h"
#include "TestSupport/ManualSharedQueue.h"
#include "Visualizers/PremiumReactiveSceneKernel.h"
#include "Visualizers/PremiumReactiveSceneVisualizer.h"
#include "Visualizers/PremiumReactiveSceneVisualizers.h"
#include "Visualizers/PremiumSceneReference.h"
#include "Visualizers/StageShowPackTesting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumetra {
namespace {

using testing::setParameter;
using testing::glsl::vec2;
using testing::glsl::vec3;
namespace reference = testing::PremiumSceneReference;

// Keeps the order of makeAll, which the table test and the tests that index scenes[0] and
// scenes[1] rely on. A look of another type becomes a null entry rather than being dropped, so the
// positions still line up and the table test can report it.
std::vector<std::shared_ptr<PremiumReactiveSceneVisualizer>> premiumScenes() {
    std::vector<std::shared_ptr<PremiumReactiveSceneVisualizer>> scenes;
    for (const auto& look : PremiumReactiveSceneVisualizers::makeAll()) {
        scenes.push_back(std::dynamic_pointer_cast<PremiumReactiveSceneVisualizer>(look));
    }
    return scenes;
}

// A scene line (identifier, name, mode, default palette, cost, library listing), then the
// parameters every scene has ("palette" defaults to the scene's palette).
constexpr const char* sceneTable = R"(
look viz-premium-constellation-wall "Premium Constellation Wall" 0 1 medium listed
look viz-premium-pearl-fiber "Premium Pearl Fiber" 1 7 medium listed
look viz-premium-copper-lens "Premium Copper Lens" 2 8 medium listed
look viz-premium-smoke-engine "Premium Smoke Engine" 3 3 high listed
look viz-premium-liquid-metal "Premium Liquid Metal" 5 4 high listed
look viz-premium-feedback-corridor "Premium Feedback Corridor" 6 2 high listed
look viz-premium-particle-storm "Premium Particle Storm" 7 1 high listed
look viz-premium-macro-orbit "Premium Macro Orbit" 8 7 medium hidden
look viz-premium-glass-portal "Premium Glass Portal" 9 8 medium listed
)";

// Each row holds the identifier, label, range, number format and default. The palette has to stay
// the first row: the test below replaces the default of entry 0 with each scene's own.
constexpr const char* parameterTable = R"(
look every scene
  palette "Palette 0-9" 0 9 %.0f 0 -
  amount "Amount" 0 1.8 %.2f 1.08 -
  cameraInfluence "Camera Mix" 0 1 %.2f 0.48 -
  maskInfluence "Mask React" 0 1.5 %.2f 0.2 -
  detail "Detail" 0.25 1 %.2f 0.72 -
  motion "Motion" 0 2 %.2f 0.75 -
  brightness "Brightness" 0.2 3 %.2f 1.32 -
)";

TEST(PremiumReactiveScenes, EverySceneStandsAsItsTableSaysInTheSecondGroup) {
    const auto expected = testing::readLookTable(sceneTable);
    const auto parameters = testing::readLookTable(parameterTable).at(0).parameters;
    const auto scenes = premiumScenes();
    ASSERT_EQ(scenes.size(), expected.size());
    // The catalogue's identifiers for this group, in catalogue order. They are compared by index
    // further down, so a scene listed in the wrong place fails as well as a missing one.
    std::vector<std::string> group;
    for (const VisualizerRow& row : builtInCatalogue().visualizers) {
        if (row.group == VisualizerGroup::premiumReactivePack) {
            group.emplace_back(row.id);
        }
    }
    ASSERT_EQ(group.size(), scenes.size());
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const testing::TableLook& want = expected[i];
        const auto& scene = scenes[i];
        // Checked before the first use, since a failed cast in premiumScenes leaves a null here.
        ASSERT_TRUE(scene);
        SCOPED_TRACE(want.word(0));
        EXPECT_EQ(scene->id(), want.word(0));
        EXPECT_EQ(group[i], want.word(0));
        EXPECT_EQ(scene->name(), want.word(1));
        EXPECT_EQ(scene->mode(), std::stoi(want.word(2)));
        EXPECT_EQ(scene->defaultPalette(), std::stod(want.word(3)));
        EXPECT_EQ(performanceCostName(scene->performanceCost()), want.word(4));
        EXPECT_EQ(scene->isVisibleInLibrary(), want.word(5) == "listed");
        EXPECT_EQ(scene->blend(), VisualizerBlend::sourceOver);
        // A copy for each scene, because the palette default is overwritten in it.
        auto table = parameters;
        table[0].defaultValue = scene->defaultPalette();
        testing::expectTableParameters(scene->parameters(), table);
        EXPECT_TRUE(scene->usesPersonMask());
        // The mask counts as used strictly above 0.001. The two values sit on either side of that
        // limit: exactly 0.001 is off, 0.0011 is on.
        setParameter(*scene, "maskInfluence", 0.001);
        EXPECT_FALSE(scene->usesPersonMask()) << "at 0.001";
        setParameter(*scene, "maskInfluence", 0.0011);
        EXPECT_TRUE(scene->usesPersonMask());
        EXPECT_EQ(scene->smoothedMaskMotion(), 0);
        EXPECT_EQ(scene->motionSlotCount(), 0u) << "no slots until the first sample";
    }
}

// The kernel alone, as the scenes apply it, with chosen numbers.
std::vector<float> renderKernel(const reference::Inputs& in, bool withMask) {
    auto kernel = PremiumReactiveSceneVisualizer::sharedKernel()->get();
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded and an
    // empty result returned instead of calling a null kernel.
    EXPECT_TRUE(kernel);
    if (!kernel) {
        return {};
    }
    const auto& picture = testing::kernelTestPicture();
    // The size of the test picture. The width and height in the inputs have to say the same, since
    // the kernel gets them as plain numbers.
    const Rect extent{0, 0, 64, 36};
    // The kernel takes two images in either case. Without a mask it is given opaque black, and the
    // hasMask number tells the two situations apart.
    Image mask = withMask ? reference::personMaskPicture().image()
                          : Image::constantColor(Color{0, 0, 0, 1}).cropped(extent);
    // The numbers are passed by position, so their order has to follow the kernel's parameters.
    // The last argument grows the requested area by 8 pixels on each side, so samples taken that
    // far outside a drawn rectangle are still available.
    Image out =
        kernel->apply(extent,
                      {picture.image(), mask, in.mode, in.palette, in.amount, in.cameraInfluence,
                       in.maskInfluence, in.detail, in.motion, in.brightness, in.width, in.height,
                       in.time, in.maskMotion, in.hasMask},
                      [](int, const Rect& r) { return r.insetBy(-8, -8); });
    return testing::renderFloat(out.cropped(extent), extent, TextureFormat::rgba16f);
}

// Every drawing (modes 0 to 9, the unused architecture among them) with the finishing steps,
// against the C++ formulas on the test picture: with the drawn mask at rest and moving, without
// a mask, and at amounts where the camera blend and the pure colour take over. Tolerance 0.004
// + 0.5 % (half-float target; the driver's exp, pow and sin in loops of up to 40 terms).
TEST(PremiumReactiveScenes, EveryDrawingAndItsFinishingComputeTheirFormulas) {
    LUMETRA_REQUIRE_GPU();
    // The C++ formula samples the same picture and mask that the GPU gets, so a difference comes
    // from the computation and not from the input.
    const auto& picture = testing::kernelTestPicture();
    const auto& mask = reference::personMaskPicture();
    const auto pixels = testing::spreadPixels(64, 36, 48);
    struct Variant {
        const char* what;
        bool mask;
        float maskMotion, amount, maskInfluence, detail, palette;
    };
    // A palette of -1 means the mode's own number, so the first variant runs through palettes 0 to
    // 9 once. 9.6 rounds to 10, which is out of range and gives the default gradient.
    const Variant variants[] = {
        {"mask at rest", true, 0, 1.08f, 0.2f, 0.72f, -1},
        {"moving mask, strong", true, 0.55f, 1.8f, 1.2f, 0.3f, 5},
        {"no mask, faint", false, 0.2f, 0.15f, 0.6f, 1.0f, 9.6f},
    };
    // Ten modes with three variants make 30 renders, each compared at the same spread of pixels.
    for (int mode = 0; mode <= 9; ++mode) {
        for (const Variant& v : variants) {
            SCOPED_TRACE(std::to_string(mode) + ", " + v.what);
            // The time moves on with the mode, from 3.7 to 12.7, so the drawings are not all
            // tested at one phase of their animation.
            reference::Inputs in{.mode = float(mode),
                                 .palette = v.palette < 0 ? float(mode % 10) : v.palette,
                                 .amount = v.amount,
                                 .cameraInfluence = 0.48f,
                                 .maskInfluence = v.maskInfluence,
                                 .detail = v.detail,
                                 .motion = 0.75f,
                                 .brightness = 1.32f,
                                 .width = 64,
                                 .height = 36,
                                 .time = 3.7f + float(mode),
                                 .maskMotion = v.maskMotion,
                                 .hasMask = v.mask ? 1.0f : 0.0f};
            auto rendered = renderKernel(in, v.mask);
            auto bad = testing::kernelMismatches(
                rendered, 64, 36, pixels, reference::formula(picture, mask, in), 4e-3f, 5e-3f);
            EXPECT_TRUE(bad.empty()) << testing::describe(bad);
        }
    }
}

TEST(PremiumReactiveScenes, PalettesRoundToTheNearestAndOutOfRangeOnesGiveTheDefaultGradient) {
    const vec3 zero = reference::paletteColour(0.3f, 0);
    // Of these, 0.4 rounds to 0. The other three, once rounded, are 10, -3 and 10, outside 0 to 9,
    // and fall back to the same gradient.
    for (float palette : {0.4f, 9.6f, -3.0f, 10.0f}) {
        vec3 got = reference::paletteColour(0.3f, palette);
        EXPECT_EQ(got.x, zero.x) << palette;
        EXPECT_EQ(got.y, zero.y) << palette;
    }
    // Tells rounding from truncation: cut off instead of rounded, 0.6 would also be palette 0.
    EXPECT_NE(reference::paletteColour(0.3f, 0.6f).x, zero.x) << "0.6 is palette 1";
    // The same on the GPU: the scene's drawing with palette 0.4 and 9.6 is palette 0's.
    LUMETRA_REQUIRE_GPU();
    reference::Inputs in{.mode = 5,
                         .palette = 0,
                         .amount = 1.8f,
                         .cameraInfluence = 0.48f,
                         .maskInfluence = 0.2f,
                         .detail = 0.72f,
                         .motion = 0.75f,
                         .brightness = 1.32f,
                         .width = 64,
                         .height = 36,
                         .time = 2};
    // The reference for exact comparison. Two renders can be equal to the last bit because the
    // palette is rounded before anything else uses it; a tolerance would hide a slight dependence
    // on the fraction.
    const auto palette0 = renderKernel(in, false);
    for (float palette : {0.4f, 9.6f}) {
        in.palette = palette;
        EXPECT_EQ(renderKernel(in, false), palette0) << palette;
    }
    in.palette = 0.6f;
    EXPECT_NE(renderKernel(in, false), palette0);
}

// A 64 × 36 mask, white in columns [from, to), black elsewhere.
Image columnsMask(int from, int to) {
    std::vector<float> rgba;
    // Each row is the same, so the share of pixels that differ between two masks is the number of
    // differing columns over 64. The motion tests get their expected bytes from that.
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 64; ++x) {
            float v = x >= from && x < to ? 1.0f : 0.0f;
            rgba.insert(rgba.end(), {v, v, v, 1});
        }
    }
    return testing::floatImage(64, 36, rgba);
}

// Passing nullopt gives a frame without a person mask, which is a different case from a black one:
// it makes the scene forget the mask it compares with.
VisualizerFrame maskFrame(double time, std::optional<Image> mask) {
    VisualizerFrame frame = testing::stageFrame(testing::kernelTestPicture().image(), time, 0);
    frame.personMask = std::move(mask);
    return frame;
}

PremiumReactiveSceneVisualizer constellationWall() {
    return PremiumReactiveSceneVisualizer(
        {"viz-premium-constellation-wall", "Premium Constellation Wall"});
}

// One smoothing step for a read-back byte.
double smoothed(double previous, int byte) {
    // The byte is scaled so that small movements count, capped at 1, and mixed in at 42 %. Byte 16
    // from rest gives 16 / 255 × 6.5 = 0.408, times 0.42 = 0.171. Anything from byte 40 up counts
    // as full motion.
    return std::min(byte / 255.0 * 6.5, 1.0) * 0.42 + previous * 0.58;
}

// Real read-backs through the command queue: a frame starts a sample, its value arrives when
// the main queue runs the fence poll, and the next frames use it.
TEST(PremiumMaskMotion, MovingMasksRaiseTheMotionAndIdenticalOnesLowerItTo58Percent) {
    LUMETRA_REQUIRE_GPU();
    // Stands in for the shared queues and runs nothing until told to, which lets the test look at
    // the scene between the render and the arrival of its value.
    testing::ManualSharedQueue shared;
    auto scene = constellationWall();
    const Image still = columnsMask(20, 40);
    // 4 of 64 columns differ: mean 1/16, byte 16, below saturation.
    scene.render(maskFrame(0.10, columnsMask(20, 36)));
    EXPECT_EQ(scene.motionSamplesInFlight(), 0) << "the first mask has nothing to compare with";
    scene.render(maskFrame(0.20, still));
    EXPECT_EQ(scene.motionSamplesInFlight(), 1);
    EXPECT_EQ(scene.smoothedMaskMotion(), 0) << "nothing before the fence poll";
    shared.deliver();
    EXPECT_EQ(scene.motionSamplesInFlight(), 0);
    // Columns 36 to 39 are the ones that changed: 4 / 64 × 255 = 15.9, stored as 16.
    double expected = smoothed(0, 16);
    EXPECT_NEAR(scene.smoothedMaskMotion(), expected, 1e-9);

    // 10 columns: byte 40 (40 / 255 × 6.5 > 1) saturates the sample.
    scene.render(maskFrame(0.30, columnsMask(20, 30)));
    shared.deliver();
    expected = smoothed(expected, 40);
    EXPECT_NEAR(scene.smoothedMaskMotion(), expected, 1e-9);
    // The same value written out with the capped sample as 1, about 0.519. It would fail if the
    // cap were missing both in the scene and in the helper above.
    EXPECT_NEAR(scene.smoothedMaskMotion(), 0.42 + 0.58 * smoothed(0, 16), 1e-9);

    // The same mask again reads 0.
    scene.render(maskFrame(0.40, columnsMask(20, 30)));
    shared.deliver();
    EXPECT_NEAR(scene.smoothedMaskMotion(), expected * 0.58, 1e-9);
    // The slots were created with the first sample, not by the first frame, and further samples do
    // not add to them.
    EXPECT_EQ(scene.motionSlotCount(), 3u);
}

TEST(PremiumMaskMotion, CloseFramesAndFramesWithoutAMaskDecayItAndTakeNoSample) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    auto scene = constellationWall();
    scene.render(maskFrame(0.10, columnsMask(0, 32)));
    // White and black halves trade places, so the mean difference is 1 and the sample saturates:
    // 0.42 from rest.
    scene.render(maskFrame(0.20, columnsMask(32, 64)));
    shared.deliver();
    const double raised = scene.smoothedMaskMotion();
    ASSERT_NEAR(raised, 0.42, 1e-9) << "every pixel differs";

    // 45 ms or less after the last sample: no sample, 6 % less.
    scene.render(maskFrame(0.245, columnsMask(0, 64)));
    EXPECT_EQ(scene.motionSamplesInFlight(), 0);
    // Close frames fade the value by a fixed factor, from 0.42 to 0.3948, without reading anything
    // back.
    EXPECT_NEAR(scene.smoothedMaskMotion(), raised * 0.94, 1e-12);
    // Without a mask: 6 % less, and the mask of the last sample is dropped, so the next frame
    // with a mask has nothing to compare with.
    scene.render(maskFrame(0.40, std::nullopt));
    EXPECT_NEAR(scene.smoothedMaskMotion(), raised * 0.94 * 0.94, 1e-12);
    // This mask only becomes the one to compare with. No sample is taken and the value does not
    // fade either, so the next check expects the same number as the one before it.
    scene.render(maskFrame(0.50, columnsMask(0, 64)));
    EXPECT_EQ(scene.motionSamplesInFlight(), 0);
    shared.deliver();
    EXPECT_NEAR(scene.smoothedMaskMotion(), raised * 0.94 * 0.94, 1e-12);
    // An empty extent takes no sample either.
    VisualizerFrame empty = maskFrame(0.60, columnsMask(0, 10));
    // The time and the mask would allow a sample, so the empty extent alone is what prevents it.
    empty.extent = {};
    scene.render(empty);
    EXPECT_EQ(scene.motionSamplesInFlight(), 0);
}

TEST(PremiumMaskMotion, AtMostThreeReadBacksAreInFlightAndAFourthSampleIsSkipped) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    CommandQueue& queue = testing::gpuDevice().commandQueue();
    // Held fences look unfinished to the queue, so read-backs pile up and the slots can be filled
    // on purpose.
    queue.holdFencesForTesting(true);
    auto scene = constellationWall();
    double time = 0.1;
    // Takes no sample. It gives the first of the three samples below something to compare with.
    scene.render(maskFrame(time, columnsMask(0, 64)));
    // Steps of 0.05 s are just over the 45 ms minimum, so each frame is allowed a sample. The
    // cursor goes to 1, 2 and back to 0 as the three slots fill.
    for (int i = 0; i < 3; ++i) {
        time += 0.05;
        scene.render(maskFrame(time, columnsMask(0, 64 - 8 * (i + 1))));
        EXPECT_EQ(scene.motionSamplesInFlight(), i + 1);
        EXPECT_EQ(scene.motionSlotCursor(), std::size_t(i + 1) % 3);
    }
    time += 0.05;
    scene.render(maskFrame(time, columnsMask(0, 8)));
    EXPECT_EQ(scene.motionSamplesInFlight(), 3) << "the fourth is skipped";
    EXPECT_EQ(scene.motionSlotCursor(), 0u) << "the cursor stays";
    EXPECT_EQ(scene.smoothedMaskMotion(), 0) << "neither decayed nor sampled";
    shared.main->advance(0.01);
    EXPECT_EQ(scene.motionSamplesInFlight(), 3) << "held fences deliver nothing";

    // The fences have to be released before the delivery, or the poll would find them unfinished
    // again.
    queue.holdFencesForTesting(false);
    shared.deliver();
    EXPECT_EQ(scene.motionSamplesInFlight(), 0);
    EXPECT_GT(scene.smoothedMaskMotion(), 0);
    time += 0.05;
    scene.render(maskFrame(time, columnsMask(0, 16)));
    EXPECT_EQ(scene.motionSamplesInFlight(), 1) << "slot 0 again";
    EXPECT_EQ(scene.motionSlotCursor(), 1u);
    // Lets the last read-back finish while the scene and the manual queue still exist.
    shared.deliver();
}

// A read-back whose fence never signals fails after 5 s; the monitor hears of it under the
// buffers' label and the slot is free again.
TEST(PremiumMaskMotion, ReadBackBuffersReachTheGPUErrorMonitorAsPremiumMotion) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    CommandQueue& queue = testing::gpuDevice().commandQueue();
    auto scene = constellationWall();
    // The monitor is shared by the whole process and may already hold counts from other tests, so
    // the checks compare with this snapshot rather than with 0.
    const auto before = GPUErrorMonitor::shared().snapshot();
    scene.render(maskFrame(0.1, columnsMask(0, 64)));
    scene.render(maskFrame(0.2, columnsMask(0, 32)));
    shared.deliver();
    // The successful read-back is reported as well, not just the failing one that follows.
    EXPECT_GT(GPUErrorMonitor::shared().snapshot().buffersCompleted, before.buffersCompleted);

    queue.holdFencesForTesting(true);
    const double motion = scene.smoothedMaskMotion();
    scene.render(maskFrame(0.3, columnsMask(0, 16)));
    EXPECT_EQ(scene.motionSamplesInFlight(), 1);
    // Moves the manual clock just past the 5 s limit, so the timeout is reached without waiting
    // for it.
    shared.main->advance(5.1);
    const auto after = GPUErrorMonitor::shared().snapshot();
    EXPECT_EQ(after.totalErrors, before.totalErrors + 1);
    EXPECT_EQ(after.lastErrorLabel, "premium-motion");
    EXPECT_EQ(scene.motionSamplesInFlight(), 0) << "a failed read-back frees its slot";
    // The failed sample neither raises nor fades the value; it stays what the last good one made
    // it.
    EXPECT_EQ(scene.smoothedMaskMotion(), motion) << "and brings no value";
    // The command queue belongs to the shared device, so a hold left on would stall the read-backs
    // of later tests.
    queue.holdFencesForTesting(false);
}

TEST(PremiumMaskMotion, ASceneDestroyedWithReadBacksPendingReceivesNothing) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    CommandQueue& queue = testing::gpuDevice().commandQueue();
    queue.holdFencesForTesting(true);
    {
        // Held by a shared pointer inside a block, so the scene is gone at the closing brace while
        // its read-backs are still waiting.
        auto scene = std::make_shared<PremiumReactiveSceneVisualizer>(
            PremiumReactiveSceneVisualizer::Scene{"viz-premium-short-lived", "Short Lived"});
        scene->render(maskFrame(0.1, columnsMask(0, 64)));
        scene->render(maskFrame(0.2, columnsMask(0, 32)));
        scene->render(maskFrame(0.3, columnsMask(0, 16)));
        // Three frames make two samples, because the first has no earlier mask. The check makes
        // sure something is really pending when the scene goes.
        ASSERT_EQ(scene->motionSamplesInFlight(), 2);
    }
    queue.holdFencesForTesting(false);
    // The completions run now, after the destruction. One that still reached for the scene would
    // touch freed memory.
    shared.deliver();
    EXPECT_EQ(queue.inFlightCount(), 0u) << "the buffers completed with nobody to tell";
}

TEST(PremiumMaskMotion, TwoScenesShareTheKernelButNotTheirMotion) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    auto scenes = premiumScenes();
    auto& wall = *scenes[0];
    auto& pearls = *scenes[1];
    ASSERT_TRUE(PremiumReactiveSceneVisualizer::sharedKernel()->get());
    EXPECT_TRUE(wall.render(maskFrame(0.1, columnsMask(0, 64))));
    EXPECT_TRUE(pearls.render(maskFrame(0.1, columnsMask(0, 64))));
    // From here the two differ: half of this scene's columns change, which saturates its sample,
    // while the other scene gets its old mask again and reads 0. Motion kept with the shared
    // kernel would show up in both.
    wall.render(maskFrame(0.2, columnsMask(0, 32)));
    pearls.render(maskFrame(0.2, columnsMask(0, 64)));
    shared.deliver();
    EXPECT_NEAR(wall.smoothedMaskMotion(), 0.42, 1e-9);
    EXPECT_EQ(pearls.smoothedMaskMotion(), 0);
    EXPECT_EQ(wall.motionSlotCursor(), 1u);
    // Both took a sample, though one measured nothing, so each moved its own cursor by one.
    EXPECT_EQ(pearls.motionSlotCursor(), 1u);
}

class PremiumPipelineTest : public testing::PipelineFixture {};

// With the warm-up done, the scenes' first frames at 1920 and 3840 wide compile nothing, and
// their arguments are the same at both sizes (no length in them scales).
TEST_F(PremiumPipelineTest, WarmedScenesRenderAtBothSizesWithoutCompiling) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    // The catalogue's scenes alone: warming up the whole catalogue compiles every other look too.
    const auto scenes = testing::catalogueKeeping(builtInCatalogue(), [](const VisualizerRow& row) {
        return row.group == VisualizerGroup::premiumReactivePack;
    });
    // Building the pipeline is what collects the warm-up steps, so it has to come before the loop
    // that runs them.
    auto pipeline = build(scenes);
    for (const auto& step : prewarmSteps) {
        step();
    }
    const auto& picture = testing::kernelTestPicture();
    auto frameAt = [&](double width, bool withMask) {
        const double height = width * 9 / 16;
        // The test picture is 64 × 36, so the factor is 30 at 1920 wide and 60 at 3840, equal on
        // both axes.
        auto scale = AffineTransform::scale(width / 64, height / 36);
        Image stretched = picture.image().transformed(scale);
        // Each call also moves the fixture's clock on by 0.05 s, more than the 45 ms between
        // samples, so masked frames that follow each other can take motion samples too.
        VisualizerFrame frame = maskFrame(frameClock->time += 0.05, std::nullopt);
        frame.upstream = stretched;
        frame.extent = stretched.extent();
        if (withMask) {
            frame.personMask = reference::personMaskPicture().image().transformed(scale);
        }
        return frame;
    };
    // What a first frame compiles besides the scenes' kernel (the image layer's own passes),
    // through a scene whose kernel has a source of its own.
    auto fresh = std::make_shared<LookKernel>(PremiumReactiveSceneKernel::name,
                                              PremiumReactiveSceneKernel::source() + "\n// fresh\n",
                                              ImageKernel::Inputs::plain, nullptr);
    PremiumReactiveSceneVisualizer probe({"viz-premium-probe", "Probe"}, fresh);
    // Runs the same sizes and mask cases as the measured loop below, so the passes those need are
    // already compiled when the count is taken.
    for (double width : {1920.0, 3840.0}) {
        for (bool withMask : {false, true}) {
            // Reads a block of 16 × 9 pixels from the middle of the frame, since width × 9 / 32 is
            // half the height. That is enough to make the programs run without reading back the
            // full picture.
            testing::renderLayer(probe, frameAt(width, withMask),
                                 {width / 2, width * 9 / 32, 16, 9});
        }
    }
    // Has to be taken after the probe: from here on, a new program can only come from something
    // the warm-up of the scenes left out.
    const auto compiled = ShaderProgram::compiledCount();
    for (const auto& look : pipeline->builtInVisualizers()) {
        auto scene = std::dynamic_pointer_cast<PremiumReactiveSceneVisualizer>(look);
        if (!scene) {
            continue;
        }
        SCOPED_TRACE(scene->id());
        for (double width : {1920.0, 3840.0}) {
            for (bool withMask : {false, true}) {
                auto frame = frameAt(width, withMask);
                auto v = testing::renderLayer(*scene, frame, {width / 2, width * 9 / 32, 16, 9});
                // Catches a kernel that divides by zero or overflows at the large sizes, which the
                // count of programs would not show.
                EXPECT_TRUE(
                    std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); }));
            }
        }
    }
    EXPECT_EQ(ShaderProgram::compiledCount(), compiled);
    // Runs the read-backs the masked frames started, before the scenes and the manual queue are
    // destroyed.
    shared.deliver();
}

TEST(PremiumReactiveScenes, ABrokenKernelIsLoggedOnceAndTheScenesDrawNothing) {
    LUMETRA_REQUIRE_GPU();
    testing::LogCapture log;
    // A vec4 function that returns nothing does not compile. Both scenes get the same kernel
    // object, so its failure has to be remembered there and not in each scene.
    auto broken = std::make_shared<LookKernel>(
        PremiumReactiveSceneKernel::name,
        "vec4 premiumReactiveScene(Sampler src, Sampler mask) { return ; }",
        ImageKernel::Inputs::plain, nullptr, "PremiumReactiveScenes");
    PremiumReactiveSceneVisualizer first({"viz-premium-broken-a", "Broken A"}, broken);
    PremiumReactiveSceneVisualizer second({"viz-premium-broken-b", "Broken B"}, broken);
    std::uint64_t afterFirst = 0;
    for (int i = 0; i < 3; ++i) {
        // A scene without a working kernel returns no image, with a mask and without one.
        EXPECT_FALSE(first.render(maskFrame(0.1 * i, columnsMask(0, 30))));
        EXPECT_FALSE(second.render(maskFrame(0.1 * i, std::nullopt)));
        // Warm-up goes through the same kernel and must not start another compile either.
        first.prewarm();
        if (i == 0) {
            // Taken after the first round, so the failed attempt itself is included and only
            // repeats would raise the count.
            afterFirst = ShaderProgram::compiledCount();
        }
    }
    EXPECT_EQ(ShaderProgram::compiledCount(), afterFirst) << "never compiled again";
    // Six renders and three warm-ups asked for the kernel, and the log holds one message for all
    // of them.
    EXPECT_EQ(log.count(LogCategory::render, "[PremiumReactiveScenes] GLSL compile failed: "), 1u);
}

}  // namespace
}  // namespace lumetra
