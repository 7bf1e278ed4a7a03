/*
 * Decides what the pipeline controls show and how they read input, without touching a widget or
 * changing the pipeline. Search functions reduce the query to one needle and keep the entries
 * containing it, in their given order. The active lists and the suggested name are read from the
 * pipeline's looks and its sets of enabled ids. Slider functions map a parameter's range onto
 * whole positions and back, and formatValue checks a parameter's format before printing with it.
 */
#include "UI/Controls/PipelineControlRules.h"

#include "Platform/Text/UnicodeText.h"
#include "Styles/Effect.h"
#include "Styles/Tunable.h"
#include "UI/Library/PipelineDisplayName.h"
#include "UI/Library/PipelineMatching.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumetra::PipelineControlRules {

namespace {

// One conversion of a floating-point kind, any flags, width and precision, and no other.
bool takesOneDouble(std::string_view format) {
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            continue;
        }
        // "%%" prints a percent sign and takes no argument, so both characters are skipped:
        // "%.0f%%" counts as one conversion.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        // Skips flags, width and precision. A "*" is not in the set and so ends in a refusal, as
        // it would make snprintf read an int argument that is not passed.
        std::size_t j = i + 1;
        while (j < format.size() &&
               std::string_view("-+ #0123456789.").find(format[j]) != std::string_view::npos) {
            ++j;
        }
        // A single "l" changes nothing for a floating-point conversion. "L" is refused below,
        // because it would expect a long double.
        if (j < format.size() && format[j] == 'l') {
            ++j;
        }
        // Refuses "%d", "%s" and a percent sign at the very end.
        if (j >= format.size() ||
            std::string_view("fFeEgGaA").find(format[j]) == std::string_view::npos) {
            return false;
        }
        ++conversions;
        // Stands on the conversion letter; the loop's own step moves past it.
        i = j;
    }
    // Zero is refused as well, since a format without a conversion would hide the value.
    return conversions == 1;
}

// The result follows the order of looks, not of the id set, and an enabled id without a look in
// the list is ignored.
template <typename Look>
std::vector<std::shared_ptr<Tunable>> enabledVisible(
    const std::vector<std::shared_ptr<Look>>& looks, const StylePipeline::IDSet& ids,
    bool skipPassthrough) {
    std::vector<std::shared_ptr<Tunable>> found;
    for (const auto& look : looks) {
        if (!ids.contains(look->id()) || !look->isVisibleInLibrary()) {
            continue;
        }
        if (skipPassthrough && look->id() == StylePipeline::passthroughID) {
            continue;
        }
        found.push_back(look);
    }
    return found;
}

}  // namespace

// containsNeedle lowers only the text it searches, so a needle has to pass through here first or
// capitals in it would not match.
std::string searchNeedle(std::string_view query) {
    return UnicodeText::lowercasedUTF8(UnicodeText::trimmedWhitespace(query));
}

bool containsNeedle(std::string_view text, std::string_view needle) {
    // An empty needle is found in every text; the filters below return early instead of relying on
    // that.
    return UnicodeText::lowercasedUTF8(text).find(needle) != std::string::npos;
}

std::vector<TunableBrowserGroup> filteredGroups(const std::vector<TunableBrowserGroup>& groups,
                                                std::string_view query) {
    const std::string needle = searchNeedle(query);
    // A blank query returns the groups untouched, empty ones included. With a needle, groups
    // without a match are dropped.
    if (needle.empty()) {
        return groups;
    }
    std::vector<TunableBrowserGroup> kept;
    for (const auto& group : groups) {
        TunableBrowserGroup filtered{group.title, {}};
        for (const auto& look : group.items) {
            // A look can be found by its display name, its own name or its id.
            if (containsNeedle(PipelineDisplayName::name(*look), needle) ||
                containsNeedle(look->name(), needle) || containsNeedle(look->id(), needle)) {
                filtered.items.push_back(look);
            }
        }
        if (!filtered.items.empty()) {
            kept.push_back(std::move(filtered));
        }
    }
    return kept;
}

std::size_t stackableActiveCount(const StylePipeline::IDSet& activeIDs) {
    // One is subtracted only when passthrough is in the set, so the unsigned size cannot wrap.
    // Passthrough plus one style gives 1.
    return activeIDs.size() - (activeIDs.contains(StylePipeline::passthroughID) ? 1 : 0);
}

// The count is expected without passthrough, as stackableActiveCount gives it, so the hint shows
// only while this look is the single active one.
bool showsStackHint(bool active, std::string_view id, bool supportsStacking,
                    std::size_t stackableActiveCount) {
    return active && id != StylePipeline::passthroughID && supportsStacking &&
           stackableActiveCount == 1;
}

bool showsAdjustButton(Tunable& look) {
    // An effect gets the button even without parameters of its own, because stageParameters can
    // still offer its amount.
    return !look.parameters().empty() || dynamic_cast<Effect*>(&look) != nullptr;
}

bool showsConfigureButton(Tunable& look) {
    return !look.parameters().empty();
}

ClickAction clickAction(bool controlHeld, bool hasCommandAction) {
    // A control click on something without a command action stays an ordinary tap.
    return controlHeld && hasCommandAction ? ClickAction::commandTap : ClickAction::tap;
}

CostLabel costLabel(PerformanceCost cost) {
    switch (cost) {
        case PerformanceCost::low:
            return {"light",
                    "Light on CPU/GPU \u2014 safe to run alongside other looks and multiple "
                    "cameras."};
        case PerformanceCost::high:
            return {"heavy",
                    "Heavy on CPU/GPU \u2014 can affect frame rate, especially with multiple "
                    "cameras connected."};
        case PerformanceCost::medium:
            // Medium shares the return below with any value outside the cases, so the function
            // always has a label to give.
            break;
    }
    return {"medium",
            "Moderate CPU/GPU cost \u2014 fine on its own, worth watching when stacking several "
            "looks."};
}

double panelHeight(std::size_t visibleParameters, std::size_t stageParameters) {
    // Height grows by one row per parameter of either kind and stops at panelMaxHeight.
    return std::min(panelRowHeight * double(visibleParameters + stageParameters) + panelBaseHeight,
                    panelMaxHeight);
}

std::vector<TunableParameter> visibleParameters(Tunable& look) {
    // This is a local copy, so erasing from it leaves the look's own list alone.
    auto parameters = look.parameters();
    std::erase_if(parameters, [](const TunableParameter& p) { return !p.isVisibleInLibrary; });
    return parameters;
}

std::vector<TunableParameter> stageParameters(Tunable& look, StylePipeline& pipeline) {
    if (dynamic_cast<Effect*>(&look) == nullptr) {
        return {};
    }
    auto parameters = pipeline.effectStageParameters(look.id());
    // Of the pipeline's stage parameters only "amount" is kept; others, such as "order", get no
    // slider here.
    std::erase_if(parameters, [](const TunableParameter& p) { return p.id != "amount"; });
    return parameters;
}

std::string formatValue(std::string_view format, double value) {
    // snprintf trusts its format, and a mismatch with the double is undefined behaviour, so an
    // unfit one is replaced: "%d" with 3.14159 prints "3.14". The copy into a string also supplies
    // the terminator that a string_view need not have.
    const std::string chosen = takesOneDouble(format) ? std::string(format) : std::string("%.2f");
    char text[64];
    const int written = std::snprintf(text, sizeof text, chosen.c_str(), value);
    // A negative count means the conversion failed and the buffer must not be read. Longer texts
    // are cut to 63 characters.
    return written < 0 ? std::string() : std::string(text);
}

int sliderPosition(const ParameterRange& range, double value) {
    const double span = range.upperBound - range.lowerBound;
    // Written as a negation so that a NaN span is caught along with an empty or reversed range,
    // before the division below.
    if (!(span > 0) || !std::isfinite(value)) {
        return 0;
    }
    // In a range of 2 to 10, the value 4 gives (4 - 2) / 8 = 0.25, a quarter of sliderSteps.
    const double share = (range.clamp(value) - range.lowerBound) / span;
    return int(std::lround(share * sliderSteps));
}

double sliderValue(const ParameterRange& range, int position) {
    // A position beyond either end counts as that end. A quarter of the steps in a range of 2 to
    // 10 gives 2 + 0.25 * 8 = 4.
    const double share = double(std::clamp(position, 0, sliderSteps)) / sliderSteps;
    return range.lowerBound + share * (range.upperBound - range.lowerBound);
}

std::vector<std::shared_ptr<Tunable>> activeFilters(const StylePipeline& pipeline) {
    return enabledVisible(pipeline.styles(), pipeline.enabledStyleIDs(), true);
}

// Reads orderedEffects() rather than effects(), so the result follows the pipeline's effect order,
// the one a drop rearranges.
std::vector<std::shared_ptr<Tunable>> activeCameraTools(const StylePipeline& pipeline) {
    return enabledVisible(pipeline.orderedEffects(), pipeline.enabledEffectIDs(), false);
}

std::vector<std::shared_ptr<Tunable>> activeEffects(const StylePipeline& pipeline) {
    return enabledVisible(pipeline.visualizers(), pipeline.enabledVisualizerIDs(), false);
}

bool hasActiveLiveStack(const StylePipeline& pipeline) {
    return PipelineMatching::activeStyleCount(pipeline) > 0 ||
           PipelineMatching::activeEffectCount(pipeline) > 0 ||
           PipelineMatching::activeVisualizerCount(pipeline) > 0;
}

// Names are joined in the order of the pipeline's styles, not in the order they were switched on:
// two enabled styles A and B give "A + B". With only passthrough on, the name is "Untitled".
std::string suggestTemplateName(const StylePipeline& pipeline) {
    std::string joined;
    for (const auto& style : pipeline.styles()) {
        if (style->id() == StylePipeline::passthroughID ||
            !pipeline.enabledStyleIDs().contains(style->id())) {
            continue;
        }
        if (!joined.empty()) {
            joined += " + ";
        }
        joined += PipelineDisplayName::name(*style);
    }
    return joined.empty() ? std::string("Untitled") : joined;
}

std::optional<std::int64_t> dropIndex(const std::vector<std::string>& droppedTexts,
                                      std::string_view targetID,
                                      const std::vector<std::string>& effectOrder) {
    if (droppedTexts.empty()) {
        return std::nullopt;
    }
    // Only the first dropped text counts, and a look dropped onto itself asks for no move.
    if (droppedTexts.front() == targetID) {
        return std::nullopt;
    }
    const auto at = std::find(effectOrder.begin(), effectOrder.end(), targetID);
    if (at == effectOrder.end()) {
        return std::nullopt;
    }
    // The dropped effect takes the target's present position: with the order a, b, c, dropping a
    // onto c gives 2. Whether the dropped text names an effect is not checked here.
    return std::int64_t(at - effectOrder.begin());
}

std::vector<PipelineTemplate> filteredTemplates(const std::vector<PipelineTemplate>& templates,
                                                std::string_view query) {
    const std::string needle = searchNeedle(query);
    if (needle.empty()) {
        return templates;
    }
    std::vector<PipelineTemplate> kept;
    for (const auto& preset : templates) {
        if (containsNeedle(preset.name, needle)) {
            kept.push_back(preset);
        }
    }
    return kept;
}

// A preset that matches the current stack is listed twice, in the current group and again among
// all. An empty matchesCurrent is allowed and leaves the current group out.
std::vector<TemplateBrowserGroup> templateGroups(
    const std::vector<PipelineTemplate>& templates, std::string_view query,
    const std::function<bool(const PipelineTemplate&)>& matchesCurrent) {
    TemplateBrowserGroup current{std::string(currentGroupTitle), {}};
    TemplateBrowserGroup all{std::string(allGroupTitle), {}};
    for (const auto& preset : filteredTemplates(templates, query)) {
        if (matchesCurrent && matchesCurrent(preset)) {
            current.templates.push_back(preset);
        }
        all.templates.push_back(preset);
    }
    // Empty groups are left out, so a search without a hit returns no groups at all.
    std::vector<TemplateBrowserGroup> groups;
    if (!current.templates.empty()) {
        groups.push_back(std::move(current));
    }
    if (!all.templates.empty()) {
        groups.push_back(std::move(all));
    }
    return groups;
}

bool presetMenuEnabled(const std::vector<PipelineTemplate>& templates) {
    return !templates.empty();
}

std::string configureLabel(const Tunable& look) {
    return "Configure " + PipelineDisplayName::name(look);
}

// The state is part of the text, so it can be told without seeing the pill.
std::string pillAccessibleName(const Tunable& look, bool isOn) {
    return PipelineDisplayName::name(look) + (isOn ? ", on" : ", off");
}

}  // namespace lumetra::PipelineControlRules
