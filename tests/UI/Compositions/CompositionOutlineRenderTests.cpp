/*
 * Renders a turned slot through the receiver and compares the drawn pixels with the outline and
 * hit test that the editor computes for the same slot. Two flat colours make the comparison
 * possible: a blue camera fills the canvas and a red one fills the turned slot, so the colour
 * under a point tells whether the slot was drawn there. Screen points are mapped back to canvas
 * pixels through a picture rectangle that is scaled and offset, as it would be in a panel.
 */
#include "UI/Compositions/CompositionEditorGeometry.h"

#include "Compositions/CameraComposition.h"
#include "Receiver/RoomReceiver.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/ProgramReceiverFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace lumetra {
namespace {

namespace Geometry = CompositionEditorGeometry;

constexpr int canvasWidth = 96;
constexpr int canvasHeight = 64;

// The image has the size of the canvas and is opaque, so the slot that shows it hides what lies
// beneath.
Image solid(float r, float g, float b) {
    std::vector<float> pixels;
    for (int i = 0; i < canvasWidth * canvasHeight; ++i) {
        pixels.insert(pixels.end(), {r, g, b, 1});
    }
    return testing::floatImage(canvasWidth, canvasHeight, pixels);
}

CompositionSlot cameraSlot(std::string name, std::string camera, NormalizedRect frame,
                           std::int64_t z) {
    CompositionSlot slot;
    slot.id = UUID::random();
    slot.name = std::move(name);
    slot.frame = frame;
    slot.zIndex = z;
    // Stretch makes the image cover the whole frame. The turned slot is 38.4 by 22.4 canvas
    // pixels, not the image's 3:2, so keeping proportions would leave part of the frame uncoloured
    // or cut the image.
    slot.fit = CompositionFitMode::stretch;
    slot.source = {CompositionSlotSourceKind::camera, std::move(camera)};
    return slot;
}

// How far a screen point lies from the edge of the slot's turned rectangle.
double distanceToOutline(Point point, const CompositionSlot& slot, const Rect& picture) {
    const Rect r = Geometry::slotRect(slot.frame, picture);
    // The point is turned back into the slot's own upright coordinates, with its top-left corner
    // at 0, 0. Turning keeps distances, so the result holds on screen too.
    const Point local = Geometry::slotLocal(point, slot, picture);
    // Each term is 0 while the point is within the slot on that axis. Local (-3, -4) gives
    // hypot(3, 4) = 5, the distance to the corner.
    const double dx = std::max({0.0, -local.x, local.x - r.width});
    const double dy = std::max({0.0, -local.y, local.y - r.height});
    if (dx > 0 || dy > 0) {
        return std::hypot(dx, dy);
    }
    // Inside, the nearest of the four edges counts: local (10, 5) in a slot of 76.8 by 44.8 gives
    // 5.
    return std::min({local.x, r.width - local.x, local.y, r.height - local.y});
}

class CompositionOutlineOnTheRenderer : public testing::ProgramReceiverFixture {};

// The editor's outline of a slot turned by 30° covers the pixels where the receiver draws that
// slot, with the picture shown at twice its size 8 px in: the corners and every pixel farther
// than one screen pixel from the outline agree.
TEST_F(CompositionOutlineOnTheRenderer, ATurnedSlotsOutlineLiesOnTheDrawnSlot) {
    LUMETRA_REQUIRE_GPU();
    receiver->registerPlaybackIdentity("back", "back", false);
    receiver->registerPlaybackIdentity("turned", "turned", false);
    receiver->receiveFrame(solid(0, 0, 1), "back");
    receiver->receiveFrame(solid(1, 0, 0), "turned");
    CameraComposition composition;
    composition.id = UUID::random();
    auto turned = cameraSlot("Turned", "turned", {0.3, 0.25, 0.4, 0.35}, 1);
    turned.rotationDegrees = 30;
    // The back slot covers the full canvas at the lower zIndex, so no pixel is left without one of
    // the two colours.
    composition.slots = {cameraSlot("Back", "back", {0, 0, 1, 1}, 0), turned};
    const auto image = receiver->renderComposition(composition, {}, nullptr);
    ASSERT_TRUE(image);
    // The pixel lookup below uses canvasWidth as its row length, so a render of another size must
    // stop the test here.
    ASSERT_EQ(image->extent(), (Rect{0, 0, canvasWidth, canvasHeight}));
    const auto rows = testing::renderRGBA8(*image, image->extent());

    const double scale = 2;
    const Rect picture{8, 8, canvasWidth * scale, canvasHeight * scale};
    // The drawn colour under a screen point: red for the turned slot, blue beside it.
    const auto drawnRed = [&](Point screen) {
        // Undoes the offset and the scale: screen (11, 9) gives floor(1.5) = 1 and floor(0.5) = 0.
        // Points must lie within the picture, since the index is not bounds-checked.
        const int x = int(std::floor((screen.x - picture.x) / scale));
        const int y = int(std::floor((screen.y - picture.y) / scale));
        const std::size_t at = (std::size_t(y) * canvasWidth + std::size_t(x)) * 4;
        EXPECT_TRUE(rows[at] > 200 || rows[at + 2] > 200) << "a clear colour at " << x << ", " << y;
        return rows[at] > 128;
    };

    const auto corners = Geometry::slotCorners(turned, picture);
    const Rect rect = Geometry::slotRect(turned.frame, picture);
    const Point centre{rect.x + rect.width / 2, rect.y + rect.height / 2};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        SCOPED_TRACE(i);
        const double length = std::hypot(centre.x - corners[i].x, centre.y - corners[i].y);
        const double ux = (centre.x - corners[i].x) / length;
        const double uy = (centre.y - corners[i].y) / length;
        // A step of 4 screen px along the line to the centre is two canvas pixels, enough to leave
        // the blended edge at the corner.
        EXPECT_TRUE(drawnRed({corners[i].x + 4 * ux, corners[i].y + 4 * uy})) << "inside";
        EXPECT_FALSE(drawnRed({corners[i].x - 4 * ux, corners[i].y - 4 * uy})) << "outside";
    }
    EXPECT_LT(corners[0].y, rect.y) << "clockwise: the top-left corner rises";

    int compared = 0;
    int mismatched = 0;
    for (int y = 0; y < canvasHeight; ++y) {
        for (int x = 0; x < canvasWidth; ++x) {
            // The half-pixel shift samples each canvas pixel at its centre, so rounding cannot
            // pick a neighbour.
            const Point screen{picture.x + (x + 0.5) * scale, picture.y + (y + 0.5) * scale};
            // Pixels within 2 screen px of the outline, one canvas pixel, may hold a mix of both
            // colours and are left out.
            if (distanceToOutline(screen, turned, picture) < scale) {
                continue;
            }
            ++compared;
            if (drawnRed(screen) != Geometry::hitsSlot(screen, turned, picture)) {
                ++mismatched;
            }
        }
    }
    // At least three quarters of the 6144 pixels must have been compared, or zero mismatches would
    // prove little.
    EXPECT_GT(compared, canvasWidth * canvasHeight * 3 / 4);
    EXPECT_EQ(mismatched, 0);
}

}  // namespace
}  // namespace lumetra
