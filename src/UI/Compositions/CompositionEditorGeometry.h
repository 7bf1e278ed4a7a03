#pragma once

#include "Compositions/CameraComposition.h"
#include "Platform/Image/Geometry.h"
#include "Render/OutputFitMode.h"

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace lumetra {

// The composition editor's geometry, without a widget: pixels, top-left origin, y downward.
// Slots are mapped onto the rectangle where the composed picture is drawn, so outlines lie on
// the slots the audience sees.
namespace CompositionEditorGeometry {

inline constexpr double fullFrameSize = 0.99;
inline constexpr double dragThreshold = 1;
inline constexpr double handleDiameter = 13;
inline constexpr double handleInset = 10;
inline constexpr double gridStep = 28;

// Width and height both at least 0.99: drawn without outline and handle.
bool isFullFrame(const CompositionSlot& slot);

// The program view's box in a panel: inset 8 on every side and, with an aspect ratio (width
// over height), the largest box of that ratio, centred horizontally and top-aligned.
Rect aspectBox(Size panel, std::optional<double> aspect, double inset = 8);
// Where a frame of that extent is drawn in the view box under the output's fit; the box itself
// without a frame.
Rect pictureRect(const Rect& viewBox, std::optional<Size> frameExtent, OutputFitMode fit);

// The slot's unturned rectangle on screen.
Rect slotRect(const NormalizedRect& frame, const Rect& picture);
// Its four corners turned by rotationDegrees about its centre, clockwise on screen for positive
// values: top-left, top-right, bottom-right, bottom-left.
std::array<Point, 4> slotCorners(const CompositionSlot& slot, const Rect& picture);
// A screen point in the slot's own unturned frame (origin at the slot rectangle's top left).
Point slotLocal(Point point, const CompositionSlot& slot, const Rect& picture);
bool hitsSlot(Point point, const CompositionSlot& slot, const Rect& picture);
// On the resize handle (never on a full-frame slot).
bool hitsHandle(Point point, const CompositionSlot& slot, const Rect& picture);

// Indices of the slots in the renderer's drawing order: ascending zIndex, then ascending name,
// then list order. The slot drawn last lies on top and takes clicks first.
std::vector<std::size_t> drawingOrder(const CameraComposition& composition);
// The slot a press at point takes, and whether on its handle.
struct Hit {
    std::size_t index = 0;
    bool onHandle = false;

    bool operator==(const Hit&) const = default;
};
std::optional<Hit> hitTest(Point point, const CameraComposition& composition, const Rect& picture);

// A drag's frame, always computed from the frame it started with.
NormalizedRect moved(const NormalizedRect& origin, double dx, double dy, Size picture);
NormalizedRect resized(const NormalizedRect& origin, double dx, double dy, Size picture);

// The top bar and the inspector keep their places in the whole panel.
Rect topBarRect(Size panel);
inline constexpr double inspectorWidth = 300;
Point inspectorCentre(Size panel);

// Grid line positions from 0 to length inclusive, every 28 px.
std::vector<double> gridLines(double length);

// One press on the overlay: under 1 px of travel it only selects; beyond, each move yields the
// frame to send, from the slot's frame at the first move.
class Drag {
public:
    enum class Kind { move, resize };

    Drag(UUID slot, Kind kind, Point start) : slot_(slot), kind_(kind), start_(start) {}

    const UUID& slot() const { return slot_; }
    Kind kind() const { return kind_; }
    bool started() const { return origin_.has_value(); }

    // current: the slot's frame now (taken as the origin on the first move past 1 px). None
    // while under the threshold or when the picture has no area.
    std::optional<NormalizedRect> moveTo(Point point, const NormalizedRect& current, Size picture);

private:
    UUID slot_;
    Kind kind_;
    Point start_;
    std::optional<NormalizedRect> origin_;
};

}  // namespace CompositionEditorGeometry

}  // namespace lumetra
