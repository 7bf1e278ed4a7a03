/*
 * Checks the geometry behind the composition editor: how a pointer drag becomes a normalized slot
 * frame, which slot a click lands on, and where outlines, handles and panel controls sit. Frames
 * are fractions of the picture with y growing downward, and a picture rectangle turns them into
 * panel pixels. Drag results go through the store's clamp, clicks must agree with the drawing
 * order, and outlines are compared with the placement that the program layout computes on its own.
 */
#include "UI/Compositions/CompositionEditorGeometry.h"

#include "Compositions/CompositionStore.h"
#include "Render/ProgramLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumetra {
namespace {

namespace Geometry = CompositionEditorGeometry;

// The id is random, so tests tell slots apart by their index in the list. The name matters because
// it breaks ties between slots of equal zIndex.
CompositionSlot slotAt(NormalizedRect frame, std::int64_t z = 0, std::string name = "S") {
    CompositionSlot slot;
    slot.id = UUID::random();
    slot.frame = frame;
    slot.zIndex = z;
    slot.name = std::move(name);
    return slot;
}

TEST(CompositionEditorGeometry, DragsAreComputedFromTheOriginFrameAndClampedByTheStore) {
    const Size picture{1000, 500};
    const NormalizedRect origin{0.2, 0.3, 0.4, 0.4};
    Geometry::Drag drag(UUID::random(), Geometry::Drag::Kind::move, {100, 100});
    // The pointer has moved hypot(0.6, 0.5), about 0.78 px, so the drag gives no frame and does
    // not count as started.
    EXPECT_EQ(drag.moveTo({100.6, 100.5}, origin, picture), std::nullopt) << "under 1 px";
    EXPECT_FALSE(drag.started());
    const auto step = drag.moveTo({200, 50}, origin, picture);
    ASSERT_TRUE(step);
    // 100 px right in a width of 1000 adds 0.1 to x, and 50 px up in a height of 500 takes 0.1
    // from y. A move leaves the size alone.
    EXPECT_DOUBLE_EQ(step->x, 0.3);
    EXPECT_DOUBLE_EQ(step->y, 0.2);
    EXPECT_EQ(step->width, 0.4);
    // The current frame no longer matters once started.
    auto far = drag.moveTo({2100, 100}, {0.9, 0.9, 0.1, 0.1}, picture);
    // The pointer is now 2000 px right of the press, two picture widths, so x lies well past 1
    // until the clamp brings it back.
    CompositionSlot slot = slotAt(*far);
    CompositionStore::clamp(slot);
    EXPECT_EQ(slot.frame.x, 1.0);

    Geometry::Drag resize(UUID::random(), Geometry::Drag::Kind::resize, {0, 0});
    // One drag serves all three positions, each measured from the press at (0, 0). The last gives
    // 0.4 + 100/1000 = 0.5 wide and 0.4 + 50/500 = 0.5 high, although the pointer was just at
    // 5000. The clamp holds both sides between 0.05 and 1.5.
    for (const auto& [to, expected] : std::vector<std::pair<Point, double>>{
             {{-5000, -5000}, 0.05}, {{5000, 5000}, 1.5}, {{100, 50}, 0.5}}) {
        CompositionSlot sized = slotAt(*resize.moveTo(to, origin, picture));
        CompositionStore::clamp(sized);
        EXPECT_DOUBLE_EQ(sized.frame.width, expected);
        EXPECT_DOUBLE_EQ(sized.frame.height, expected);
        EXPECT_EQ(sized.frame.x, 0.2);
    }
    // A picture 0 wide cannot turn pixels into fractions, so no frame comes back, while the
    // started state still follows the distance moved.
    Geometry::Drag flat(UUID::random(), Geometry::Drag::Kind::move, {0, 0});
    EXPECT_EQ(flat.moveTo({10, 10}, origin, {0, 500}), std::nullopt);
    EXPECT_TRUE(flat.started()) << "a zero-size picture still selects";
}

TEST(CompositionEditorGeometry, ClicksTakeTheSlotTheRendererDrawsOnTop) {
    CameraComposition composition;
    composition.slots = {slotAt({0, 0, 0.5, 0.5}, 1, "B"), slotAt({0, 0, 0.5, 0.5}, 1, "A"),
                         slotAt({0, 0, 0.5, 0.5}, 0, "Z")};
    // Indices run from bottom to top: Z has the lowest zIndex, then A precedes B at equal zIndex,
    // so B at index 0 is drawn last.
    EXPECT_EQ(Geometry::drawingOrder(composition), (std::vector<std::size_t>{2, 1, 0}));
    const Rect picture{10, 20, 1000, 500};
    // All three slots cover (10, 20) to (510, 270), so the order alone decides. The flag in Hit
    // tells whether the resize handle was struck.
    EXPECT_EQ(Geometry::hitTest({50, 50}, composition, picture), (Geometry::Hit{0, false}));
    // The handle: 10 px in from the bottom-right corner.
    EXPECT_EQ(Geometry::hitTest({10 + 500 - 10, 20 + 250 - 10}, composition, picture),
              (Geometry::Hit{0, true}));
    EXPECT_EQ(Geometry::hitTest({900, 400}, composition, picture), std::nullopt);
    // Equal names keep list order: the later one on top.
    composition.slots[1].name = "B";
    EXPECT_EQ(Geometry::hitTest({50, 50}, composition, picture)->index, 1u);
}

TEST(CompositionEditorGeometry, TurnedSlotsHitTestTheTurnedRectangle) {
    const Rect picture{0, 0, 1000, 1000};
    // In this picture the slot is 200 by 100 px, centred on (500, 500), the point it turns about.
    CompositionSlot slot = slotAt({0.4, 0.45, 0.2, 0.1});
    slot.rotationDegrees = 90;
    // Turned a quarter, it stands 100 wide and 200 high about (500, 500).
    EXPECT_TRUE(Geometry::hitsSlot({500, 590}, slot, picture));
    // The turned slot reaches only 50 px to either side of x = 500, so this point misses although
    // the unturned rectangle would contain it.
    EXPECT_FALSE(Geometry::hitsSlot({590, 500}, slot, picture));
    slot.rotationDegrees = 30;
    const auto corners = Geometry::slotCorners(slot, picture);
    // Clockwise on screen: the top-left corner moves up and right of where it was.
    const double r = std::hypot(100.0, 50.0);
    const double a = std::atan2(-50.0, -100.0) + 30 * M_PI / 180;
    // Relative to the centre the corner starts at (-100, -50). With y pointing down, a larger
    // angle turns clockwise on screen, which takes the corner to about (438.4, 406.7).
    EXPECT_NEAR(corners[0].x, 500 + r * std::cos(a), 1e-9);
    EXPECT_NEAR(corners[0].y, 500 + r * std::sin(a), 1e-9);
    EXPECT_GT(corners[0].x, 400);
    EXPECT_LT(corners[0].y, 450);
}

TEST(CompositionEditorGeometry, FullFrameSlotsHaveNoOutline) {
    EXPECT_TRUE(Geometry::isFullFrame(slotAt({0, 0, 0.99, 0.99})));
    EXPECT_FALSE(Geometry::isFullFrame(slotAt({0, 0, 0.98, 0.99})));
    // The point is inside the slot and 5 px from where a handle would be centred, so the miss
    // shows that a full-frame slot has no handle to grab.
    EXPECT_FALSE(Geometry::hitsHandle({985, 485}, slotAt({0, 0, 0.99, 0.99}), {0, 0, 1000, 500}));
}

// The outline lies where the program view draws the same frame of the picture.
TEST(CompositionEditorGeometry, OutlinesLandOnThePixelsThePreviewDrawsTheSlotAt) {
    struct Case {
        const char* name;
        Size panel;
        std::optional<double> aspect;
        Size frame;
        OutputFitMode fit;
    };
    const std::vector<Case> cases = {
        {"16:9 in a taller panel", {800, 900}, 16.0 / 9, {1920, 1080}, OutputFitMode::fit},
        {"9:16", {1200, 700}, 9.0 / 16, {1080, 1920}, OutputFitMode::fit},
        {"fill, frame wider than the box", {800, 900}, 16.0 / 9, {2000, 800}, OutputFitMode::fill},
        {"fit, frame taller than the box",
         {800, 900},
         std::nullopt,
         {600, 1200},
         OutputFitMode::fit},
    };
    const NormalizedRect frame{0.25, 0.1, 0.5, 0.3};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect box = Geometry::aspectBox(c.panel, c.aspect);
        EXPECT_EQ(box.y, 8) << "top-aligned under the 8 px inset";
        if (c.aspect) {
            EXPECT_NEAR(box.width / box.height, *c.aspect, 1e-9);
        }
        const Rect picture = Geometry::pictureRect(box, c.frame, c.fit);
        // The view's own placement of that pixel of the frame (bottom-left layout origin).
        const Rect placed = ProgramLayout::placedRect({0, 0, c.frame.width, c.frame.height},
                                                      {0, 0, box.width, box.height}, c.fit);
        // One scale serves both axes because fit and fill keep the frame's proportions. Under fill
        // the picture can be larger than the box: the 2000 by 800 frame overhangs it sideways.
        const double scale = placed.width / c.frame.width;
        const double left = box.x + placed.x + frame.x * c.frame.width * scale;
        // The layout counts y from the bottom, so the gap above the picture is the box height less
        // the placed rectangle's upper edge. The slot's own y is then added downward.
        const double top = box.y + (box.height - placed.maxY()) + frame.y * c.frame.height * scale;
        const Rect outline = Geometry::slotRect(frame, picture);
        EXPECT_NEAR(outline.x, left, 1e-6);
        EXPECT_NEAR(outline.y, top, 1e-6);
        EXPECT_NEAR(outline.width, frame.width * c.frame.width * scale, 1e-6);
        EXPECT_NEAR(outline.height, frame.height * c.frame.height * scale, 1e-6);
    }
    EXPECT_EQ(Geometry::pictureRect({8, 8, 100, 50}, std::nullopt, OutputFitMode::fit),
              (Rect{8, 8, 100, 50}))
        << "without a frame the box stands in";
}

TEST(CompositionEditorGeometry, TopBarAndInspectorKeepTheirPlacesInThePanel) {
    // Margins of 16 px leave 1000 - 32 = 968. At 300 wide only 268 would remain, so the bar keeps
    // 320 and stays centred, 10 px past each side.
    EXPECT_EQ(Geometry::topBarRect({1000, 600}), (Rect{16, 16, 968, 42}));
    EXPECT_EQ(Geometry::topBarRect({300, 600}), (Rect{-10, 16, 320, 42}));
    EXPECT_EQ(Geometry::inspectorCentre({1000, 600}).y, 300);
    // Half of 300 would be 150, but in a short panel the centre stops at 210.
    EXPECT_EQ(Geometry::inspectorCentre({1000, 300}).y, 210);
    EXPECT_EQ(Geometry::inspectorCentre({1000, 1000}).y, 500);
    // Lines stand 28 px apart from 0, and the far edge gets one only when the spacing lands on it:
    // 55 gives just 0 and 28.
    EXPECT_EQ(Geometry::gridLines(56), (std::vector<double>{0, 28, 56}));
    EXPECT_EQ(Geometry::gridLines(55).size(), 2u);
}

}  // namespace
}  // namespace lumetra
