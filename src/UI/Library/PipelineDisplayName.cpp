/*
 * Turns a look into its label: an identifier found in a small table wins, and otherwise the look's
 * own name is used with its prefix cut.
 */
#include "UI/Library/PipelineDisplayName.h"

#include "Styles/Tunable.h"

#include <array>
#include <string_view>
#include <utility>

namespace lumetra::PipelineDisplayName {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> overrides = {{
    {"beat-invert-kick", "Invert Kick"},
    {"beat-zoom-punch", "Zoom Punch"},
    {"beat-color-strike", "Color Strike"},
    {"beat-blackout-drop", "Blackout Drop"},
    {"beat-smear-hit", "Smear Hit"},
    {"viz-waist-eq", "Body EQ"},
}};

constexpr std::string_view premiumPrefix = "Premium ";

}  // namespace

std::string name(const Tunable& look) {
    for (const auto& [id, label] : overrides) {
        if (look.id() == id) {
            return std::string(label);
        }
    }
    std::string_view shown = look.name();
    // "Premium Neon" becomes "Neon", "Premium" without the trailing space stays whole, and
    // "Premium Premium X" keeps its second prefix.
    if (shown.starts_with(premiumPrefix)) {
        shown.remove_prefix(premiumPrefix.size());
    }
    return std::string(shown);
}

}  // namespace lumetra::PipelineDisplayName
