/*
 * Converts the composition enumerations to text and, except for the source kind, back again.
 * Parsing searches the header's case arrays through toString, so each spelling is written once and
 * both directions agree. The JSON coding stores these texts, so changing one affects documents
 * already saved.
 */
#include "Compositions/CameraComposition.h"

namespace lumetra {

namespace {

// Compares exactly, case included: "fill" is found, "Fill" gives none. A case left out of its
// array could be written but not read back.
template <typename Enum, std::size_t N>
std::optional<Enum> caseNamed(const std::array<Enum, N>& cases, std::string_view text) {
    for (Enum value : cases) {
        if (toString(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

// The JSON reader spells out "camera" and "tag" itself, so a change to either text must be made
// there too.
std::string_view toString(CompositionSlotSourceKind kind) {
    switch (kind) {
        case CompositionSlotSourceKind::any:
            return "any";
        case CompositionSlotSourceKind::camera:
            return "camera";
        case CompositionSlotSourceKind::tag:
            return "tag";
    }
    // Reached only by a value outside the enumeration. Here and in the functions below, the
    // fallback is the default that a new slot or source starts with.
    return "any";
}

std::string_view toString(CompositionSlotMode mode) {
    switch (mode) {
        case CompositionSlotMode::full:
            return "full";
        case CompositionSlotMode::personMask:
            return "personMask";
    }
    return "full";
}

std::string_view toString(CompositionFitMode fit) {
    switch (fit) {
        case CompositionFitMode::fill:
            return "fill";
        case CompositionFitMode::fit:
            return "fit";
        case CompositionFitMode::stretch:
            return "stretch";
    }
    return "fill";
}

std::string_view toString(CompositionBlendMode blend) {
    switch (blend) {
        case CompositionBlendMode::sourceOver:
            return "sourceOver";
        case CompositionBlendMode::screen:
            return "screen";
        case CompositionBlendMode::multiply:
            return "multiply";
        case CompositionBlendMode::overlay:
            return "overlay";
        case CompositionBlendMode::add:
            return "add";
    }
    return "sourceOver";
}

std::optional<CompositionSlotMode> compositionSlotModeFromString(std::string_view text) {
    return caseNamed(allCompositionSlotModes, text);
}

std::optional<CompositionFitMode> compositionFitModeFromString(std::string_view text) {
    return caseNamed(allCompositionFitModes, text);
}

std::optional<CompositionBlendMode> compositionBlendModeFromString(std::string_view text) {
    return caseNamed(allCompositionBlendModes, text);
}

}  // namespace lumetra
