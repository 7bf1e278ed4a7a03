/*
 * Maps each blend mode to its name and compositing mode through one table, which also serves the
 * search by name, and composites layers with the result.
 */
#include "Visualizers/VisualizerBlend.h"

#include <array>

namespace lumetra {

namespace {

struct BlendEntry {
    VisualizerBlend blend;
    std::string_view name;
    CompositeMode mode;
};

// Rows must stand in the order of the enum, because entry() uses the enumerator's value as the
// index: multiply is 3 and finds the fourth row.
constexpr std::array<BlendEntry, 8> blends = {{
    {VisualizerBlend::sourceOver, "sourceOver", CompositeMode::sourceOver},
    {VisualizerBlend::additive, "additive", CompositeMode::addition},
    {VisualizerBlend::screen, "screen", CompositeMode::screen},
    {VisualizerBlend::multiply, "multiply", CompositeMode::multiply},
    {VisualizerBlend::overlay, "overlay", CompositeMode::overlay},
    {VisualizerBlend::softLight, "softLight", CompositeMode::softLight},
    {VisualizerBlend::difference, "difference", CompositeMode::difference},
    {VisualizerBlend::lighten, "lighten", CompositeMode::lighten},
}};

// The index isn't range-checked, so blend must be a declared enumerator.
const BlendEntry& entry(VisualizerBlend blend) {
    return blends[static_cast<std::size_t>(blend)];
}

}  // namespace

// The view points at a string literal and stays valid for the whole run.
std::string_view visualizerBlendName(VisualizerBlend blend) {
    return entry(blend).name;
}

std::optional<VisualizerBlend> visualizerBlendFromName(std::string_view name) {
    for (const auto& candidate : blends) {
        if (candidate.name == name) {
            return candidate.blend;
        }
    }
    return std::nullopt;
}

CompositeMode compositeMode(VisualizerBlend blend) {
    return entry(blend).mode;
}

Image composite(const Image& layer, const Image& over, VisualizerBlend blend, const Rect& extent) {
    return layer.composited(compositeMode(blend), over).cropped(extent);
}

}  // namespace lumetra
