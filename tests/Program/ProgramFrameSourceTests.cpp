/*
 * Checks how one program picture is made from a camera receiver, a style pipeline and an optional
 * composition store. The fixture gives the camera a red picture and the composition a blue one,
 * both 8 by 4, and the call log shows which effect or style ran. A test sets fields on the
 * doubles, composes, then reads the result, the log and what the receiver recorded. Receiver and
 * pipeline carry state from one call to the next, so the order of calls inside a test matters. The
 * zoom test needs no fixture and looks at pixels only where there is a GPU.
 */
#include "Program/ProgramFrameSource.h"

#include "Styles/PipelineTestLooks.h"
#include "TestSupport/FakeCameraReceiver.h"
#include "TestSupport/GPUTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra {
namespace {

using ::testing::ElementsAre;
using testing::FakeCameraReceiver;
using testing::FakeCompositions;

// Never looked into: the receiver double only passes it on.
const CameraComposition* someComposition() {
    // Static, so the address is non-null and stays valid after the return. No CameraComposition
    // lives there, so nothing may read through the pointer.
    static int storage;
    return reinterpret_cast<const CameraComposition*>(&storage);
}

class ProgramFrameSourceTest : public testing::PipelineFixture {
protected:
    void SetUp() override {
        PipelineFixture::SetUp();
        looks.style(makeStyle("passthrough"));
        looks.effect(faceZoom);
        pipeline = build(looks.catalogue);
        // The receiver gets copies, so a test can reset one of its pictures and put it back from
        // the fixture.
        receiver->latest = camera;
        receiver->composed = composition;
    }

    // Null stores means there is no composition to consider, which leads to the single-camera
    // road. The pipeline is passed as a raw pointer and stays owned by the fixture.
    std::optional<Image> compose(CompositionProvider* stores) {
        return ProgramFrameSource::composeProgramImage(receiver, pipeline.get(), stores);
    }

    const Rect frame{0, 0, 8, 4};
    Image camera = Image::constantColor({1, 0, 0, 1}).cropped(frame);
    Image composition = Image::constantColor({0, 0, 1, 1}).cropped(frame);
    testing::TestCatalogue looks;
    std::shared_ptr<testing::TestEffect> faceZoom = makeEffect("face-zoom");
    // Declared after looks and faceZoom, so it is destroyed before them.
    std::unique_ptr<StylePipeline> pipeline;
    std::shared_ptr<FakeCameraReceiver> receiver = std::make_shared<FakeCameraReceiver>();
    FakeCompositions compositions;
};

TEST_F(ProgramFrameSourceTest, NothingWithoutReceiverOrPipelineAndNothingInstalled) {
    EXPECT_FALSE(ProgramFrameSource::composeProgramImage(nullptr, pipeline.get(), nullptr));
    // A call that gives up for want of a receiver must also leave the pipeline untouched, without
    // a slot provider.
    EXPECT_FALSE(pipeline->slotImageProvider());
    EXPECT_FALSE(ProgramFrameSource::composeProgramImage(receiver, nullptr, nullptr));
    EXPECT_TRUE(log->calls.empty());
}

TEST_F(ProgramFrameSourceTest, SingleCameraRoadStylesTheNewestImageAndClearsTheCompositionRecord) {
    // Leftovers of an earlier composition, set by hand; one call on the single-camera road has to
    // clear both.
    receiver->compositionActive = true;
    receiver->compositionIDs = {"cam-a", "cam-b"};
    auto out = compose(nullptr);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->extent(), frame);
    EXPECT_THAT(log->calls, ElementsAre("style:passthrough"));
    EXPECT_FALSE(receiver->compositionActive);
    EXPECT_TRUE(receiver->compositionIDs.empty());
    EXPECT_EQ(receiver->roleSyncs, 1);
    EXPECT_TRUE(receiver->renderedCompositions.empty());

    // Only on the tick that finds the record set.
    compose(nullptr);
    EXPECT_EQ(receiver->roleSyncs, 1);
}

TEST_F(ProgramFrameSourceTest, CompositionRoadUsesOnlyTheCompositionAndSkipsFaceZoomItRan) {
    compositions.active = someComposition();
    compositions.selections[UUID::random()] = "cam-a";
    pipeline->setEffectEnabled("face-zoom", true);
    receiver->compositionActive = true;

    auto out = compose(&compositions);
    ASSERT_TRUE(out);
    ASSERT_EQ(receiver->renderedCompositions.size(), 1u);
    EXPECT_EQ(receiver->lastSelections, compositions.selections);
    // The receiver is handed the pipeline's own effect object to run on each slot, which is why
    // the log below holds the style alone.
    EXPECT_EQ(receiver->lastFaceZoom, faceZoom.get());
    EXPECT_THAT(log->calls, ElementsAre("style:passthrough"))
        << "face zoom ran per slot, not again on the whole picture";
    EXPECT_TRUE(receiver->compositionActive) << "the composition stays on air";

    // A composition that yields nothing gives nothing, though the camera has a picture.
    receiver->composed.reset();
    EXPECT_FALSE(compose(&compositions));

    // Without face zoom the pipeline skips nothing.
    receiver->composed = composition;
    pipeline->setEffectEnabled("face-zoom", false);
    log->calls.clear();
    compose(&compositions);
    // A null effect tells the receiver to leave face zoom out as well, so it runs in neither
    // place.
    EXPECT_EQ(receiver->lastFaceZoom, nullptr);
}

TEST_F(ProgramFrameSourceTest, SingleCameraRoadRunsFaceZoomInThePipeline) {
    pipeline->setEffectEnabled("face-zoom", true);
    compose(nullptr);
    EXPECT_THAT(log->calls, ElementsAre("effect:face-zoom", "style:passthrough"));
}

TEST_F(ProgramFrameSourceTest, PlaybackClipAsProgramCameraOverridesAnEnabledComposition) {
    compositions.active = someComposition();
    // The active identity is also in the playback set. That alone beats the composition, although
    // the store is enabled and has an active one.
    receiver->active = "clip-1";
    receiver->playback = {"clip-1"};
    receiver->compositionActive = true;
    ASSERT_TRUE(compose(&compositions));
    EXPECT_TRUE(receiver->renderedCompositions.empty());
    EXPECT_FALSE(receiver->compositionActive);

    // A disabled store or no active composition also takes the single-camera road.
    receiver->active = "cam-a";
    compositions.enabled = false;
    compose(&compositions);
    compositions.enabled = true;
    compositions.active = nullptr;
    compose(&compositions);
    EXPECT_TRUE(receiver->renderedCompositions.empty());
}

TEST_F(ProgramFrameSourceTest, FrozenImageStandsInForAMissingSource) {
    pipeline->setFrozen(true);
    // Frozen is already set, so this call stores the camera picture as the frozen image.
    auto first = compose(nullptr);
    ASSERT_TRUE(pipeline->frozenImage());
    receiver->latest.reset();
    receiver->zoom = 2;
    // The zoom was raised only after the picture was frozen. A node other than the frozen image's
    // therefore shows that the zoom is applied to the held picture at each call, not stored with
    // it.
    auto held = compose(nullptr);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->extent(), frame) << "the frozen image went through the centre zoom too";
    EXPECT_NE(held->node(), pipeline->frozenImage()->node());

    pipeline->setFrozen(false);
    EXPECT_FALSE(compose(nullptr)) << "not frozen and no source: no picture";
}

TEST_F(ProgramFrameSourceTest, InstallsASlotProviderThatHoldsTheReceiverWeakly) {
    receiver->slotImages[2] = camera;
    compose(nullptr);
    ASSERT_TRUE(pipeline->slotImageProvider());
    // Only slot 2 was given a picture, so the provider answers for 2 and gives nothing for 3.
    EXPECT_TRUE(pipeline->slotImageProvider()(2));
    EXPECT_FALSE(pipeline->slotImageProvider()(3));

    // An existing provider is left in place.
    int asked = 0;
    pipeline->setSlotImageProvider([&](int) -> std::optional<Image> {
        ++asked;
        return std::nullopt;
    });
    compose(nullptr);
    pipeline->slotImageProvider()(1);
    EXPECT_EQ(asked, 1);

    // An empty function counts as no provider, so the next compose installs its own again.
    pipeline->setSlotImageProvider({});
    compose(nullptr);
    // Slot 2 had a picture until now. A provider that shared ownership of the receiver would still
    // return it.
    receiver.reset();
    EXPECT_FALSE(pipeline->slotImageProvider()(2)) << "the receiver is gone";
}

TEST(ProgramFrameSourceZoom, CenterZoomKeepsTheExtentAndShowsTheCentre) {
    // Away from the origin on purpose: a zoom about (0, 0) instead of the centre (14, 22) would
    // show.
    const Rect extent{10, 20, 8, 4};
    const Image image = Image::constantColor({1, 1, 1, 1}).cropped(extent);
    for (double unchanged : {0.5, 1.0, 1.0005, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()}) {
        // The same node means the image came back with no step added. 1.0005 counts as no zoom,
        // and neither NaN nor infinity may reach the scaling.
        EXPECT_EQ(ProgramFrameSource::centerZoom(image, unchanged).node(), image.node())
            << unchanged;
    }
    const Image zoomed = ProgramFrameSource::centerZoom(image, 2);
    // Scaled by 2 the picture would measure 16 by 8; it has to be cut back to the 8 by 4 it came
    // with.
    EXPECT_EQ(zoomed.extent(), extent);
    if (!testing::hasGPU()) {
        return;
    }
    // Left half red, right half blue: at 2× the centre column pair fills the frame, so the
    // leftmost pixel shows what sat a quarter in.
    std::vector<float> rgba;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool left = x < 4;
            rgba.insert(rgba.end(), {left ? 1.f : 0.f, 0, left ? 0.f : 1.f, 1});
        }
    }
    const Image halves = testing::floatImage(8, 4, rgba)
                             .transformed(AffineTransform::translation(extent.x, extent.y));
    const auto pixels = testing::renderRGBA8(ProgramFrameSource::centerZoom(halves, 2), extent);
    // Output pixel x samples column 4 + (x + 0.5 - 4) / 2. Pixels 0 and 1 read 2.25 and 2.75, in
    // the red half; 6 and 7 read 5.25 and 5.75, in the blue. The middle pixels are left out
    // because filtering may mix the colours at the border.
    EXPECT_EQ(testing::pixelAt(pixels, 8, 4, 0, 1)[0], 255);
    EXPECT_EQ(testing::pixelAt(pixels, 8, 4, 1, 1)[0], 255);
    EXPECT_EQ(testing::pixelAt(pixels, 8, 4, 6, 1)[2], 255);
    EXPECT_EQ(testing::pixelAt(pixels, 8, 4, 7, 1)[2], 255);
}

}  // namespace
}  // namespace lumetra
