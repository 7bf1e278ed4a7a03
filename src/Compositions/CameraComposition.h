#pragma once

#include "Platform/Text/ISO8601.h"
#include "Platform/Text/UUID.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// A rectangle in fractions of the program picture, from its top-left corner, y downward. No
// range is enforced here; the store clamps edits.
struct NormalizedRect {
    double x = 0;
    double y = 0;
    double width = 1;
    double height = 1;

    bool operator==(const NormalizedRect&) const = default;
};

// Which camera feeds a slot. Listing order is declaration order.
enum class CompositionSlotSourceKind { any, camera, tag };
// The whole camera image or the image cut out by a person mask.
enum class CompositionSlotMode { full, personMask };
// How the camera image is fitted into the slot rectangle.
enum class CompositionFitMode { fill, fit, stretch };
// How a slot is composited over what lies below it.
enum class CompositionBlendMode { sourceOver, screen, multiply, overlay, add };

// Each case's text is its name exactly; the arrays list the cases in selection order.
std::string_view toString(CompositionSlotSourceKind kind);
std::string_view toString(CompositionSlotMode mode);
std::string_view toString(CompositionFitMode fit);
std::string_view toString(CompositionBlendMode blend);
std::optional<CompositionSlotMode> compositionSlotModeFromString(std::string_view text);
std::optional<CompositionFitMode> compositionFitModeFromString(std::string_view text);
std::optional<CompositionBlendMode> compositionBlendModeFromString(std::string_view text);

inline constexpr std::array<CompositionSlotSourceKind, 3> allCompositionSlotSourceKinds{
    CompositionSlotSourceKind::any, CompositionSlotSourceKind::camera,
    CompositionSlotSourceKind::tag};
inline constexpr std::array<CompositionSlotMode, 2> allCompositionSlotModes{
    CompositionSlotMode::full, CompositionSlotMode::personMask};
inline constexpr std::array<CompositionFitMode, 3> allCompositionFitModes{
    CompositionFitMode::fill, CompositionFitMode::fit, CompositionFitMode::stretch};
inline constexpr std::array<CompositionBlendMode, 5> allCompositionBlendModes{
    CompositionBlendMode::sourceOver, CompositionBlendMode::screen, CompositionBlendMode::multiply,
    CompositionBlendMode::overlay, CompositionBlendMode::add};

// `value` is the camera identity for `camera`, the tag text for `tag`, absent for `any`.
struct CompositionSlotSource {
    CompositionSlotSourceKind kind = CompositionSlotSourceKind::any;
    std::optional<std::string> value;

    bool operator==(const CompositionSlotSource&) const = default;
};

// One camera placement in the program picture.
struct CompositionSlot {
    UUID id;
    std::string name;
    NormalizedRect frame;
    double opacity = 1;
    // A higher value lies above a lower one.
    std::int64_t zIndex = 0;
    // Degrees, positive turns clockwise on screen.
    double rotationDegrees = 0;
    CompositionSlotSource source;
    CompositionSlotMode mode = CompositionSlotMode::full;
    CompositionFitMode fit = CompositionFitMode::fill;
    CompositionBlendMode blend = CompositionBlendMode::sourceOver;

    bool operator==(const CompositionSlot&) const = default;
};

// One layout: slots in list order (stacking is by zIndex, not by list order).
struct CameraComposition {
    UUID id;
    std::string name;
    std::vector<CompositionSlot> slots;
    WallClockTime createdAt{};
    WallClockTime updatedAt{};
    // Present only on a built-in composition.
    std::optional<std::string> builtInKey;

    bool operator==(const CameraComposition&) const = default;

    bool isBuiltIn() const { return builtInKey.has_value(); }
};

// The only built-in key in use.
inline constexpr std::string_view stageMasksBuiltInKey = "stageMasks";

}  // namespace lumetra
