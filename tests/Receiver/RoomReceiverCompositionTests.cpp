/*
 * Renders camera compositions through the receiver and reads single pixels back to check
 * placement, stacking, rotation, blending, person masks and the choice of camera for a slot. Tests
 * feed small painted frames, describe the slots and call render(), which passes the fixture's
 * composition and picks to the receiver. The result is cached, so an edit to the composition has
 * to move updatedAt forward before the next render, while new frames and tag edits are noticed
 * without it. Coordinates have y pointing up, with row 0 at the bottom.
 */
#include "Compositions/CameraComposition.h"
#include "Effects/SilhouetteEffect.h"
#include "Platform/Image/BlendReference.h"
#include "Receiver/RoomReceiver.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/ManualSharedQueue.h"
#include "TestSupport/ProgramReceiverFixture.h"
#include "TestSupport/ThresholdSegmenter.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>

namespace lumetra {
namespace {

using RGBA = std::array<float, 4>;

// Rows bottom first.
Image painted(int width, int height, const std::function<RGBA(int x, int y)>& colour) {
    // Four floats for each pixel, row by row from y = 0, so a 4 × 2 picture holds 32 values.
    std::vector<float> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const RGBA c = colour(x, y);
            pixels.insert(pixels.end(), c.begin(), c.end());
        }
    }
    return testing::floatImage(width, height, pixels);
}

Image solid(RGBA colour, int width = 4, int height = 4) {
    return painted(width, height, [&](int, int) { return colour; });
}

// Renders the one-pixel square whose lower left corner is x, y, so whole numbers name a pixel by
// column and row.
RGBA pixel(const Image& image, double x, double y) {
    const auto v = testing::renderFloat(image, {x, y, 1, 1});
    return {v[0], v[1], v[2], v[3]};
}

void expectNear(RGBA actual, RGBA expected, const std::string& what) {
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(actual[c], expected[c], 0.01) << what << " channel " << c;
    }
}

constexpr RGBA red{1, 0, 0, 1};
constexpr RGBA blue{0, 0, 1, 1};
constexpr RGBA clear{0, 0, 0, 0};

// The frame is given in fractions of the canvas and covers all of it by default. The random id
// keeps slots apart even when names match, and picks are looked up by it.
CompositionSlot slot(std::string name, std::string camera, NormalizedRect frame = {0, 0, 1, 1}) {
    CompositionSlot s;
    s.id = UUID::random();
    s.name = std::move(name);
    s.frame = frame;
    s.source = {CompositionSlotSourceKind::camera, std::move(camera)};
    return s;
}

TEST(RoomReceiverPlacement, FillCropsStretchScalesEachWay) {
    LUMETRA_REQUIRE_GPU();
    // Columns 0..3 of a 4 × 2 picture, red on the left half, blue on the right.
    const Image frame = painted(4, 2, [](int x, int) { return x < 2 ? red : blue; });
    // Fill into 2 × 2 scales by 1 and keeps the middle columns; stretch scales by 0.5 across.
    const Image filled = CameraCompositor::place(frame, {0, 0, 2, 2}, CompositionFitMode::fill);
    // Source columns 1 and 2 are the ones kept, one red and one blue, so the edge between the
    // halves falls between the two output pixels.
    expectNear(pixel(filled, 0, 0), red, "fill left");
    expectNear(pixel(filled, 1, 1), blue, "fill right");
    const Image stretched =
        CameraCompositor::place(frame, {0, 0, 2, 4}, CompositionFitMode::stretch);
    // Each output column covers two source columns of one colour, 0 and 1 or 2 and 3, so scaling
    // does not mix red with blue. The two rows are stretched to four.
    expectNear(pixel(stretched, 0, 3), red, "stretch left top");
    expectNear(pixel(stretched, 1, 0), blue, "stretch right bottom");
}

class RoomReceiverCompositionTest : public testing::ProgramReceiverFixture {
protected:
    RoomReceiverCompositionTest() {
        for (const auto& identity : {"r", "b"}) {
            receiver->registerPlaybackIdentity(identity, identity, false);
        }
        composition.id = UUID::random();
    }
    // Empty when nothing was drawn, so tests that look at a pixel need a result first.
    std::optional<Image> render() {
        return receiver->renderComposition(composition, picks, nullptr);
    }

    CameraComposition composition;
    CameraReceiver::SlotSelections picks;
};

TEST_F(RoomReceiverCompositionTest, EqualZIndexIsDrawnByNameAndCachesHoldUntilSomethingChanges) {
    LUMETRA_REQUIRE_GPU();
    receiver->receiveFrame(solid(red), "r");
    receiver->receiveFrame(solid(blue), "b");
    // "B" comes first in the list, yet it has to end up on top: with equal z-index the slots are
    // drawn in name order, A and then B.
    composition.slots = {slot("B", "b"), slot("A", "r")};
    auto first = render();
    ASSERT_TRUE(first);
    expectNear(pixel(*first, 1, 1), blue, "B over A");
    EXPECT_TRUE(receiver->isCompositionProgramActive());
    EXPECT_EQ(receiver->compositionProgramIdentities(), (CameraReceiver::IdentitySet{"b", "r"}));

    // The same node means that the earlier result was handed back and not built again.
    EXPECT_EQ(render()->node(), first->node()) << "cached";
    // The colour is the same as before, so a different node can come from the new frame alone and
    // not from its content.
    receiver->receiveFrame(solid(blue), "b");
    auto second = render();
    EXPECT_NE(second->node(), first->node()) << "a new frame of a shown camera";
    // Nothing but the time stamp changes here, and that is enough to discard the cached image.
    composition.updatedAt += std::chrono::seconds(1);
    EXPECT_NE(render()->node(), second->node()) << "an edit";

    composition.slots.clear();
    // Rendering without slots has a side effect that is checked next: it turns the composition
    // program off.
    render();
    EXPECT_FALSE(receiver->isCompositionProgramActive());
}

TEST_F(RoomReceiverCompositionTest, ASlotTurnsClockwiseAboutItsCentreAndOpacityIsClamped) {
    LUMETRA_REQUIRE_GPU();
    // Top half red, bottom half blue; a 4 × 4 canvas from the first camera.
    const Image source = painted(4, 4, [](int, int y) { return y >= 2 ? red : blue; });
    expectNear(pixel(source, 0, 3), red, "the top row");
    receiver->receiveFrame(source, "r");
    auto turned = slot("turned", "r");
    turned.rotationDegrees = 90;
    // Above the valid range and treated as 1, so the colours below come out at full strength.
    turned.opacity = 1.5;
    composition.slots = {turned};
    auto image = render();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->extent(), (Rect{0, 0, 4, 4}));
    // Clockwise on screen: the top goes to the right.
    expectNear(pixel(*image, 3, 1), red, "right");
    // About the centre 2, 2 a clockwise quarter turn brings source pixel 1, 0 here, which is in
    // the blue half. Output pixel 3, 1 above comes from source pixel 2, 3, which is red. Turning
    // the other way would swap the two colours.
    expectNear(pixel(*image, 0, 2), blue, "left");
}

TEST_F(RoomReceiverCompositionTest, EveryBlendModeMatchesTheReference) {
    LUMETRA_REQUIRE_GPU();
    const RGBA below{0.2f, 0.5f, 0.7f, 1};
    const RGBA above{0.6f, 0.3f, 0.4f, 0.8f};
    receiver->receiveFrame(solid(below), "r");
    receiver->receiveFrame(solid(above), "b");
    // Pairs each blend mode of a composition with the mode of the reference calculation it must
    // agree with. A new blend mode needs a row here to be covered.
    const std::pair<CompositionBlendMode, CompositeMode> modes[] = {
        {CompositionBlendMode::sourceOver, CompositeMode::sourceOver},
        {CompositionBlendMode::screen, CompositeMode::screen},
        {CompositionBlendMode::multiply, CompositeMode::multiply},
        {CompositionBlendMode::overlay, CompositeMode::overlay},
        {CompositionBlendMode::add, CompositeMode::addition}};
    for (const auto& [blend, mode] : modes) {
        auto top = slot("top", "b");
        // Set explicitly, so the order rests on the z-index and not on the names.
        top.zIndex = 1;
        top.blend = blend;
        composition.slots = {slot("bottom", "r"), top};
        // The frames stay the same through the loop, so without a new stamp the image of the
        // previous mode could be returned from the cache.
        composition.updatedAt += std::chrono::seconds(1);
        auto image = render();
        ASSERT_TRUE(image);
        // The bottom slot lies over a clear canvas: it is the background as it is.
        const auto expected = BlendReference::blend(mode, {above[0], above[1], above[2], above[3]},
                                                    {below[0], below[1], below[2], below[3]});
        expectNear(pixel(*image, 2, 2), {expected.r, expected.g, expected.b, expected.a},
                   std::string(toString(blend)));
    }
}

TEST_F(RoomReceiverCompositionTest, APersonMaskSlotDrawsOnlyThePersonOnceItsMaskIsReady) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    receiver->compositor().maskSegmenter = std::make_shared<testing::ThresholdSegmenter>();
    // Blue below on an 8 × 4 canvas; the mask slot on its left half shows a camera whose left
    // half is bright, the person, and whose right half is dark.
    const RGBA white{1, 1, 1, 1};
    const Image person = painted(4, 4, [&](int x, int) {
        return x < 2 ? white : RGBA{0.1f, 0.1f, 0.1f, 1};
    });
    receiver->receiveFrame(solid(blue, 8, 4), "b");
    receiver->receiveFrame(person, "r");
    // Half of the 8-pixel canvas, so the slot covers columns 0 to 3 at the camera's own size: the
    // person in columns 0 and 1, the dark part in 2 and 3.
    auto masked = slot("person", "r", {0, 0, 0.5, 1});
    masked.zIndex = 1;
    masked.mode = CompositionSlotMode::personMask;
    composition.slots = {slot("below", "b"), masked};
    auto image = render();
    ASSERT_TRUE(image);
    // Until a mask exists the slot is left out altogether, so the unmasked camera picture does not
    // show for a moment.
    expectNear(pixel(*image, 0, 2), blue, "nothing of the slot before its mask");

    SilhouetteEffect& mask = receiver->compositionMaskEffect("r");
    // The mask is made asynchronously. Each round feeds a frame, renders to ask for a mask,
    // delivers the shared work, waits for the vision queue and then runs the main queue, where the
    // result can arrive. The limit of 20 rounds turns a mask that does not come into a failed
    // assertion and not an endless loop.
    for (int i = 0; i < 20 && !mask.cachedMask(); ++i) {
        receiver->receiveFrame(person, "r");
        render();
        shared.deliver();
        mask.waitForVisionQueue();
        shared.main->runUntilIdle();
        queue->advance(1.0 / 30);
    }
    ASSERT_TRUE(mask.cachedMask());
    image = render();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->extent(), (Rect{0, 0, 8, 4}));
    expectNear(pixel(*image, 0, 2), white, "the person");
    // Column 3 is within the slot but outside the mask, so the blue below shows and not the
    // camera's dark grey.
    expectNear(pixel(*image, 3, 2), blue, "the slot's picture beside the person");
    expectNear(pixel(*image, 6, 2), blue, "beside the slot");

    // Turned half way round at half opacity: the mask turns with the picture.
    composition.slots[1].rotationDegrees = 180;
    composition.slots[1].opacity = 0.5;
    composition.updatedAt += std::chrono::seconds(1);
    image = render();
    ASSERT_TRUE(image);
    // The half turn moves the person from columns 0 and 1 to 2 and 3. White at 0.5 over blue gives
    // 0.5 × 1 + 0.5 × 0 = 0.5 for red and green, and 0.5 + 0.5 = 1 for blue.
    expectNear(pixel(*image, 3, 2), {0.5f, 0.5f, 1, 1}, "the turned person at half opacity");
    expectNear(pixel(*image, 0, 2), blue, "the turned slot's picture beside the person");
    // The last renders may have started more mask work. It is finished here, while the local
    // shared queue still exists.
    mask.waitForVisionQueue();
    shared.main->runUntilIdle();
}

TEST_F(RoomReceiverCompositionTest, StalledPicksGiveWayAndTinySlotsAreSkipped) {
    LUMETRA_REQUIRE_GPU();
    joinRemote("camera-1");
    receiver->receiveFrame(solid(red), "camera-1");
    receiver->receiveFrame(solid(blue), "b");
    auto any = slot("any", "");
    // Open to any camera; the pick stored under the slot's id decides between them as long as the
    // picked camera is fresh.
    any.source = {CompositionSlotSourceKind::any, std::nullopt};
    composition.slots = {any};
    picks[any.id] = "camera-1";
    expectNear(pixel(*render(), 1, 1), red, "the pick");
    // Long enough without a frame for the remote camera to count as stalled. "b" had its frame at
    // the same time, yet as a registered playback camera it is still accepted.
    queue->advance(2.5);
    expectNear(pixel(*render(), 1, 1), blue, "stalled: the first fresh candidate");
    // The pick was not cleared when the other camera stood in, so one new frame is enough to bring
    // the picked camera back.
    receiver->receiveFrame(solid(red), "camera-1");
    expectNear(pixel(*render(), 1, 1), red, "back");

    // A width of 0.0005 on the 4-pixel canvas is 0.002 of a pixel. The slot is skipped, and with
    // no other slot the render gives no image.
    composition.slots = {slot("tiny", "b", {0, 0, 0.0005, 1})};
    EXPECT_EQ(render(), std::nullopt) << "nothing drawn";
}

TEST_F(RoomReceiverCompositionTest, TagSlotsMatchWithoutCaseAndFollowTagEdits) {
    LUMETRA_REQUIRE_GPU();
    store->registerCamera("r", CameraSourceKind::wifi, std::nullopt, std::nullopt);
    store->updateMetadata("r", "Red", {"Left", "Stage"});
    // "b" has no paired-device slot: it never matches a tag.
    receiver->receiveFrame(solid(red), "r");
    receiver->receiveFrame(solid(blue), "b");
    auto tagged = slot("tagged", "");
    tagged.source = {CompositionSlotSourceKind::tag, "LEFT"};
    composition.slots = {tagged};
    // Each call starts from an empty scratch, so the answer does not depend on tags or candidates
    // kept by an earlier one.
    const auto candidates = [&](const CompositionSlot& s) {
        RoomReceiver::CompositionRenderScratch scratch;
        receiver->slotCandidates(s, scratch);
        return scratch.candidates;
    };
    EXPECT_EQ(candidates(tagged), std::vector<std::string>{"r"});
    expectNear(pixel(*render(), 1, 1), red, "the tagged camera");

    // The tags kept in lower case follow an edit of the camera's tags and of the slot's value.
    store->updateMetadata("r", "Red", {"Right", "Stage"});
    // The composition's stamp was not moved, so the edit in the store must by itself invalidate
    // both the kept tags and the cached image.
    EXPECT_EQ(render(), std::nullopt) << "no longer tagged left";
    // A change to the slot is an edit of the composition, so here the stamp has to move.
    composition.slots[0].source.value = "right";
    composition.updatedAt += std::chrono::seconds(1);
    expectNear(pixel(*render(), 1, 1), red, "the new value");
    EXPECT_EQ(receiver->compositionProgramIdentities(), (CameraReceiver::IdentitySet{"r"}));

    // A missing tag and an empty one match no camera, where they might be mistaken for "any".
    // "left" fails because "r" now carries Right and Stage.
    const std::pair<std::optional<std::string>, std::vector<std::string>> unmatched[] = {
        {std::nullopt, {}}, {"", {}}, {"left", {}}};
    for (const auto& [value, expected] : unmatched) {
        tagged.source.value = value;
        EXPECT_EQ(candidates(tagged), expected) << value.value_or("none");
    }
}

TEST_F(RoomReceiverCompositionTest, IdleEffectsAreReleased) {
    // Asking for a camera's mask effect creates it, so two effects exist before the first release.
    receiver->compositionMaskEffect("r");
    receiver->compositionMaskEffect("b");
    receiver->setCompositionProgramActive(true);
    receiver->setCompositionProgramIdentities({"r"});
    // While the composition program is active, the effects of cameras it shows are kept: "r" stays
    // and "b" goes.
    receiver->releaseIdleCompositionEffects();
    EXPECT_EQ(receiver->compositor().maskEffects().size(), 1u);
    EXPECT_TRUE(receiver->compositor().maskEffects().contains("r"));
    receiver->setCompositionProgramActive(false);
    // With the program off no camera is being shown, so the effect of "r" is released as well.
    receiver->releaseIdleCompositionEffects();
    EXPECT_TRUE(receiver->compositor().maskEffects().empty());
}

}  // namespace
}  // namespace lumetra
