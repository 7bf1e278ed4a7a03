#pragma once

#include "Compositions/CameraComposition.h"
#include "Platform/Image/Geometry.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class CompositionStore;

// What the composition tray's tiles show and do, without a widget. Sizes in pixels.
namespace CompositionTileModel {

inline constexpr double nameWidth = 75;
inline constexpr double miniMapWidth = 76;
inline constexpr double miniMapHeight = 46;
inline constexpr double miniMapMinimumSlot = 5;
inline constexpr std::size_t maxDots = 4;

// Candidate layouts of a name, each a list of lines: the upper-cased name on one line, then
// every two-line split, the most balanced first (a stable sort by the longer line's length).
std::vector<std::vector<std::string>> nameCandidates(std::string_view name);

// The lines shown in the name box and whether they fit at their natural width; when none fits,
// the second candidate (else the only one), to be shrunk to 75 % and then cut off at the end.
struct NameLayout {
    std::vector<std::string> lines;
    bool fits = true;

    bool operator==(const NameLayout&) const = default;
};
// measure gives a line's natural single-line width in pixels.
NameLayout nameLayout(std::string_view name, const std::function<double(std::string_view)>& measure,
                      double width = nameWidth);

// "1 slot", otherwise "<n> slots".
std::string slotCountText(std::size_t count);
// The modes of the first four slots, in list order (one dot each).
std::vector<CompositionSlotMode> dotModes(const CameraComposition& composition);

// The slot rectangles of the mini-map in a W × H box, top-left origin, in drawing order
// (ascending zIndex, list order among equals); never smaller than 5 × 5, growing from the
// slot's top-left corner.
struct MiniMapSlot {
    Rect rect;
    CompositionSlotMode mode = CompositionSlotMode::full;

    bool operator==(const MiniMapSlot&) const = default;
};
std::vector<MiniMapSlot> miniMapSlots(const CameraComposition& composition,
                                      double width = miniMapWidth, double height = miniMapHeight);

// The context menu's items, in order.
enum class MenuItem { edit, duplicate, remove };
std::vector<MenuItem> menuItems(const CameraComposition& composition, bool hasDuplicate,
                                bool hasDelete);

}  // namespace CompositionTileModel

// The tray's rows and the store calls of its controls, in the order the tray makes them.
namespace CompositionTrayModel {

struct TileState {
    UUID id;
    bool isActive = false;
    bool isEditingActive = false;
    bool offersDelete = false;

    bool operator==(const TileState&) const = default;
};
struct State {
    bool noCompositionActive = true;
    std::vector<TileState> tiles;

    bool operator==(const State&) const = default;
};
State state(const CompositionStore& store);

void selectNone(CompositionStore& store);
void select(CompositionStore& store, const UUID& id);
void edit(CompositionStore& store, const UUID& id);
void duplicate(CompositionStore& store, const UUID& id);
void remove(CompositionStore& store, const UUID& id);
void add(CompositionStore& store);

}  // namespace CompositionTrayModel

}  // namespace lumetra
