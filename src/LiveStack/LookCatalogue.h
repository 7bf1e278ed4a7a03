#pragma once

#include "Styles/Effect.h"
#include "Styles/PerformanceCost.h"
#include "Styles/Style.h"
#include "Visualizers/Visualizer.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace lumetra {

// A starting value that the catalogue fixes for one of a look's fields. The look's
// constructor without arguments sets it; the saved defaults are laid over it at build.
struct CatalogueValue {
    enum class Kind {
        number,
        // A PixelUnitValue of that many units, no legacy pixels.
        units,
        performanceCost,
        usesPersonMask,
    };

    std::string_view field;
    Kind kind = Kind::number;
    // The number or the units.
    double number = 0;
    PerformanceCost cost = PerformanceCost::medium;
    bool flag = false;
};

// Construction arguments of an effect; each names state that the effect gets for itself.
struct EffectArguments {
    // A Vision cadence gate of its own with this minimum interval, seconds, default clock.
    std::optional<double> cadenceInterval;
    std::optional<int> qualityLevel;
    // A frame history of its own with this many slots, no context and no colour space.
    std::optional<int> historySlots;

    friend bool operator==(const EffectArguments&, const EffectArguments&) = default;
};

// The visualizer groups, in the catalogue's order.
enum class VisualizerGroup {
    firstSingles,
    premiumReactivePack,
    silhouetteShowPack,
    stageShowPack,
    lastSingles,
};

using StyleFactory = std::function<std::shared_ptr<Style>()>;
using EffectFactory = std::function<std::shared_ptr<Effect>(const EffectArguments&)>;
using VisualizerFactory = std::function<std::shared_ptr<Visualizer>()>;
using VisualizerPackFactory = std::function<std::vector<std::shared_ptr<Visualizer>>()>;

struct StyleRow {
    std::string_view id;
    std::string_view type;
    std::string_view name;
    std::vector<CatalogueValue> builtWith;
    // None until the look's class exists: the look is then absent from the pipeline.
    StyleFactory make;
};

struct EffectRow {
    std::string_view id;
    std::string_view type;
    EffectArguments arguments;
    // Called with the row's arguments. None until the class exists.
    EffectFactory make;
};

// A pack member has no type or factory of its own: its pack makes it, and the pipeline puts
// it in the row with its identifier.
struct VisualizerRow {
    VisualizerGroup group = VisualizerGroup::firstSingles;
    std::string_view id;
    // The class of a single visualizer; empty for a pack member.
    std::string_view type;
    // A single's factory. None until the class exists.
    VisualizerFactory make;
};

struct VisualizerPackRow {
    VisualizerGroup group = VisualizerGroup::stageShowPack;
    // The type whose makeAll makes the pack.
    std::string_view type;
    // None until the pack exists.
    VisualizerPackFactory makeAll;
};

// Every look the application offers, in the one fixed order that is a behaviour: enabled
// styles run and enabled visualizers composite in this order, effects start in it.
// Identifiers are unique across the three kinds.
struct LookCatalogue {
    std::vector<StyleRow> styles;
    std::vector<EffectRow> effects;
    std::vector<VisualizerRow> visualizers;
    std::vector<VisualizerPackRow> packs;

    // The order in which the visualizer groups are made; the list keeps the catalogue order.
    static constexpr std::array<VisualizerGroup, 5> visualizerBuildOrder = {
        VisualizerGroup::stageShowPack, VisualizerGroup::silhouetteShowPack,
        VisualizerGroup::firstSingles, VisualizerGroup::premiumReactivePack,
        VisualizerGroup::lastSingles};
};

// The factory of a row whose look is built by its constructor without arguments:
// `made<BloomStyle>`. It ignores the row's arguments.
template <typename Look>
inline const auto made = [](const auto&...) { return std::make_shared<Look>(); };

}  // namespace lumetra
