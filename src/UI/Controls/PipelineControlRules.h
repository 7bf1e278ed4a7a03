#pragma once

#include "LiveStack/StylePipeline.h"
#include "Styles/PerformanceCost.h"
#include "Styles/PipelineTemplate.h"
#include "Styles/TunableParameter.h"
#include "UI/Library/PipelineCategoryClassifier.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class Tunable;

// The rules of the styles bar, its pills, the parameter panel and the browsers, apart from any
// widget: what is shown, what is enabled, what a click or a drop means. Stateless; main thread
// where they read the pipeline.
namespace PipelineControlRules {

// --- Search ---

// Trimmed of white space and line breaks at both ends and lower-cased (ASCII and Unicode).
std::string searchNeedle(std::string_view query);
// The text, lower-cased, holds the needle (searchNeedle's form).
bool containsNeedle(std::string_view text, std::string_view needle);
// The groups with only the looks whose display name, own name or id contains the needle; groups
// left empty are dropped. An empty needle keeps the groups as they are.
std::vector<TunableBrowserGroup> filteredGroups(const std::vector<TunableBrowserGroup>& groups,
                                                std::string_view query);
// The index of the group titled selectedID, else the first; none when there are no groups.
template <typename Group>
std::optional<std::size_t> selectedGroup(const std::vector<Group>& groups,
                                         const std::optional<std::string>& selectedID) {
    if (groups.empty()) {
        return std::nullopt;
    }
    if (selectedID) {
        for (std::size_t i = 0; i < groups.size(); ++i) {
            if (groups[i].title == *selectedID) {
                return i;
            }
        }
    }
    return 0;
}

// --- Looks ---

// Identifiers other than "passthrough".
std::size_t stackableActiveCount(const StylePipeline::IDSet& activeIDs);
// The "Ctrl stack" hint marks the single active filter of a browser that stacks.
bool showsStackHint(bool active, std::string_view id, bool supportsStacking,
                    std::size_t stackableActiveCount);
// A pill's adjust button: the look has any parameter, visible or not, or is an effect.
bool showsAdjustButton(Tunable& look);
// A browser row's configure button: the look has any parameter.
bool showsConfigureButton(Tunable& look);

enum class ClickAction { tap, commandTap };
// Ctrl (standing for Command) runs the command action when there is one; anything else taps.
ClickAction clickAction(bool controlHeld, bool hasCommandAction);

struct CostLabel {
    std::string_view text;
    std::string_view tooltip;
};
CostLabel costLabel(PerformanceCost cost);

// --- Parameter panel ---

inline constexpr double panelWidth = 320;
inline constexpr double panelRowHeight = 48;
inline constexpr double panelBaseHeight = 110;
inline constexpr double panelMaxHeight = 540;
// 48 a row plus 110, at most 540.
double panelHeight(std::size_t visibleParameters, std::size_t stageParameters);
// The parameters shown as sliders, in order.
std::vector<TunableParameter> visibleParameters(Tunable& look);
// An effect's "amount" stage parameter; empty for any other look.
std::vector<TunableParameter> stageParameters(Tunable& look, StylePipeline& pipeline);
// The value printed with the parameter's printf format; a format that does not take exactly one
// floating-point conversion falls back to "%.2f".
std::string formatValue(std::string_view format, double value);
// Slider steps across a range: continuous enough that every movement reaches the look.
inline constexpr int sliderSteps = 10000;
int sliderPosition(const ParameterRange& range, double value);
double sliderValue(const ParameterRange& range, int position);

// --- Stack ---

// Enabled styles in catalogue order without "passthrough".
std::vector<std::shared_ptr<Tunable>> activeFilters(const StylePipeline& pipeline);
// Enabled effects in running order that the library shows.
std::vector<std::shared_ptr<Tunable>> activeCameraTools(const StylePipeline& pipeline);
// Enabled visualizers in list order that the library shows.
std::vector<std::shared_ptr<Tunable>> activeEffects(const StylePipeline& pipeline);
// Any filter other than "passthrough", camera tool or effect is on: RESET is enabled.
bool hasActiveLiveStack(const StylePipeline& pipeline);
// The active filters' labels joined by " + ", or "Untitled".
std::string suggestTemplateName(const StylePipeline& pipeline);

// Where a dropped camera tool goes: the index of the target in the effect order, or none when
// the drop is refused (nothing dropped, dropped on itself, target not in the order).
std::optional<std::int64_t> dropIndex(const std::vector<std::string>& droppedTexts,
                                      std::string_view targetID,
                                      const std::vector<std::string>& effectOrder);

// --- Presets ---

struct TemplateBrowserGroup {
    std::string title;
    std::vector<PipelineTemplate> templates;
};
inline constexpr std::string_view currentGroupTitle = "Current";
inline constexpr std::string_view allGroupTitle = "All Presets";
// The presets whose name holds the query, in their order; an empty query keeps them all.
std::vector<PipelineTemplate> filteredTemplates(const std::vector<PipelineTemplate>& templates,
                                                std::string_view query);
// "Current" (the matching presets equal to the stack) then "All Presets"; empty groups left out.
// Only names are searched.
std::vector<TemplateBrowserGroup> templateGroups(
    const std::vector<PipelineTemplate>& templates, std::string_view query,
    const std::function<bool(const PipelineTemplate&)>& matchesCurrent);
// The PRESETS menu opens only with presets.
bool presetMenuEnabled(const std::vector<PipelineTemplate>& templates);

// --- Texts ---

inline constexpr std::string_view stylesFooter =
    "Click selects one filter. Ctrl-click stacks filters.";
inline constexpr std::string_view effectsFooter =
    "Camera tools prepare framing and person cutouts before filters run.";
inline constexpr std::string_view visualsFooter =
    "Effects sit on top of the camera image and filters.";
inline constexpr std::string_view stackHintText = "Ctrl stack";
inline constexpr std::string_view stackHintTooltip =
    "Ctrl-click another filter to stack it on top instead of switching.";
inline constexpr std::string_view dragTooltip = "Drag onto another effect to change the order";
inline constexpr std::string_view amountTooltip =
    "How much of this effect is mixed in. 0 is the same as off.";
inline constexpr std::string_view noParametersText = "No parameters.";
inline constexpr std::string_view personMaskLabel = "Uses person detection";
inline constexpr std::string_view personMaskTooltip =
    "Uses person detection to separate the performer from the background. This may use more CPU "
    "while the effect is active.";
inline constexpr std::string_view templatePillTooltip =
    "Click to apply \u00b7 right-click for options";
inline constexpr std::string_view presetsMenuTooltip = "Apply a saved preset";
inline constexpr std::string_view noPresetsMenuText = "No presets";
inline constexpr std::string_view saveTooltip =
    "Save current filters, camera tools, effects, and parameters as a preset";
inline constexpr std::string_view resetTooltip = "Clear active filters, camera tools, and effects";
inline constexpr std::string_view saveDialogMessage =
    "Saves the current filters, camera settings, effects, and parameter values.";
inline constexpr std::string_view currentRowTooltip =
    "Your current pipeline is identical to this preset. Presets are snapshots, not switches \u2014 "
    "there's nothing to turn off. Change any look or parameter to diverge.";
inline constexpr std::string_view applyRowTooltip =
    "Apply this preset \u2014 replaces the enabled filters, effects, visualizers and their "
    "parameters with this snapshot.";
// "Configure " + the display name.
std::string configureLabel(const Tunable& look);
// The display name and ", on" or ", off".
std::string pillAccessibleName(const Tunable& look, bool isOn);

}  // namespace PipelineControlRules

}  // namespace lumetra
