/*
 * Turns slot values into inspector texts, and opacity and rotation into whole slider steps and
 * back. The functions keep no state, and sourceSummary gets camera names through the lookup it is
 * handed. Each tick function bounds its input before rounding, while its inverse only scales, so a
 * value that went through a slider comes back on the step grid.
 */
#include "UI/Compositions/SlotInspectorModel.h"

#include "UI/Compositions/CompositionEditorGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumetra::SlotInspectorModel {

std::string sourceSummary(const CompositionSlotSource& source, const DisplayNameLookup& names) {
    switch (source.kind) {
        case CompositionSlotSourceKind::any:
            return "Any";
        case CompositionSlotSourceKind::camera:
            if (!source.value) {
                return "Camera";
            }
            // An empty std::function throws when called, so it is tested first. With no lookup, or
            // no name from it, the raw identity is shown.
            if (names) {
                if (auto name = names(*source.value)) {
                    return *name;
                }
            }
            return *source.value;
        case CompositionSlotSourceKind::tag:
            return "#" + source.value.value_or("tag");
    }
    // Reached only by a kind outside the cases above.
    return "Any";
}

std::string emptySourceLabel(const CompositionSlotSource& source) {
    switch (source.kind) {
        case CompositionSlotSourceKind::any:
            return "No online cameras";
        case CompositionSlotSourceKind::camera:
            return "Camera offline";
        case CompositionSlotSourceKind::tag:
            return "No camera tagged #" + source.value.value_or("");
    }
    return "No online cameras";
}

std::string_view label(CompositionSlotMode mode) {
    return mode == CompositionSlotMode::full ? "Full" : "Person";
}

std::string_view label(CompositionFitMode fit) {
    switch (fit) {
        case CompositionFitMode::fill:
            return "Fill";
        case CompositionFitMode::fit:
            return "Fit";
        case CompositionFitMode::stretch:
            return "Stretch";
    }
    return "Fill";
}

std::string_view label(CompositionBlendMode blend) {
    switch (blend) {
        case CompositionBlendMode::sourceOver:
            return "Over";
        case CompositionBlendMode::screen:
            return "Screen";
        case CompositionBlendMode::multiply:
            return "Multiply";
        case CompositionBlendMode::overlay:
            return "Overlay";
        case CompositionBlendMode::add:
            return "Add";
    }
    return "Over";
}

std::vector<std::size_t> chipOrder(const CameraComposition& composition) {
    return CompositionEditorGeometry::drawingOrder(composition);
}

namespace {

std::string formatted(const char* format, double value) {
    char text[64];
    // snprintf cuts at the buffer, so at most 63 characters come back, terminated.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string formatOpacity(double opacity) {
    return formatted("%.2f", opacity);
}

std::string formatRotation(double degrees) {
    return formatted("%.0f", degrees);
}

int opacityTick(double opacity) {
    // clamp passes NaN through, and lround has no defined result for it.
    if (std::isnan(opacity)) {
        return 0;
    }
    // 0.25 gives 250; 1.7 is clamped to 1 and gives 1000.
    return static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * opacitySteps));
}

double opacityFromTick(int tick) {
    // Without the cast, 250 / 1000 would be an integer division and give 0 instead of 0.25.
    return static_cast<double>(tick) / opacitySteps;
}

int rotationTick(double degrees) {
    if (std::isnan(degrees)) {
        return 0;
    }
    // Half steps each way of 0: -180 … 180 over rotationSteps.
    const double clamped = std::clamp(degrees, -180.0, 180.0);
    // 45 degrees gives 45 * 3600 / 360 = 450; the ends are -1800 and 1800.
    return static_cast<int>(std::lround(clamped * rotationSteps / 360.0));
}

double rotationFromTick(int tick) {
    // 450 gives 45 degrees again. The tick is not clamped here.
    return static_cast<double>(tick) * 360.0 / rotationSteps;
}

}  // namespace lumetra::SlotInspectorModel
