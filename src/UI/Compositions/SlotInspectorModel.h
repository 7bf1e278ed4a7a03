#pragma once

#include "Compositions/CameraComposition.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// The slot inspector's texts and orders, without a widget.
namespace SlotInspectorModel {

inline constexpr double width = 300;
inline constexpr double pickerWidth = 132;
// The sliders run over whole steps: fine enough to feel continuous.
inline constexpr int opacitySteps = 1000;
inline constexpr int rotationSteps = 3600;

// A paired camera's display name for an identity, none when it is not paired.
using DisplayNameLookup = std::function<std::optional<std::string>(std::string_view identity)>;

// "Any", "Camera", the paired name (else the identity), "#" and the tag (else "#tag").
std::string sourceSummary(const CompositionSlotSource& source, const DisplayNameLookup& names);
// What a selected slot shows without a camera.
std::string emptySourceLabel(const CompositionSlotSource& source);

std::string_view label(CompositionSlotMode mode);
std::string_view label(CompositionFitMode fit);
std::string_view label(CompositionBlendMode blend);

// The chips' order: ascending zIndex, then name, then list order (as the renderer stacks).
std::vector<std::size_t> chipOrder(const CameraComposition& composition);

std::string formatOpacity(double opacity);
std::string formatRotation(double degrees);

// A slider's whole step for a value and back.
int opacityTick(double opacity);
double opacityFromTick(int tick);
int rotationTick(double degrees);
double rotationFromTick(int tick);

}  // namespace SlotInspectorModel

}  // namespace lumetra
