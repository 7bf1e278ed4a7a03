/*
 * Keeps the draft behind the look-pool sheet: two sets of ticked ids, the section shown and the
 * search text. The constructor fills the sets from the stored pools, the edits change them in
 * memory, and save() writes them back. The shown section decides which set toggle, select all and
 * clear work on. The search narrows visibleGroups() alone, so select all and clear still cover the
 * whole section.
 */
#include "UI/AutoSmart/AutoSmartLibrarySheetModel.h"

#include "LiveStack/AutoSmartModeLibrarySettings.h"
#include "LiveStack/StylePipeline.h"
#include "UI/AutoSmart/AutoSmartCardModel.h"
#include "UI/Library/PipelineDisplayName.h"

#include <algorithm>
#include <cctype>

namespace lumetra {

namespace {

// The id of a style that is kept out of the groups, out of select all and out of the saved
// filters.
constexpr std::string_view passthrough = "passthrough";

// Works byte by byte, so multi-byte UTF-8 letters are not folded as whole characters. The lambda
// takes unsigned char because std::tolower is undefined for negative values other than EOF.
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Narrows the view from both ends and copies once at the end. The empty checks guard front() and
// back(), so text of nothing but spaces ends as an empty string.
std::string trimmed(std::string_view text) {
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Turns styles or visualizers into pointers to their common base, so both sections can be handled
// alike. The results share ownership with the pipeline's lists.
template <typename Look>
std::vector<std::shared_ptr<Tunable>> visibleLooks(
    const std::vector<std::shared_ptr<Look>>& looks) {
    std::vector<std::shared_ptr<Tunable>> kept;
    for (const auto& look : looks) {
        if (look->isVisibleInLibrary()) {
            kept.push_back(look);
        }
    }
    return kept;
}

std::vector<TunableBrowserGroup> libraryGroups(const StylePipeline& pipeline,
                                               AutoSmartLibrarySection section) {
    return section == AutoSmartLibrarySection::filters
               ? PipelineCategoryClassifier::styleGroups(pipeline)
               : PipelineCategoryClassifier::visualizerGroups(pipeline);
}

}  // namespace

AutoSmartCostBadge costBadge(PerformanceCost cost) {
    switch (cost) {
        case PerformanceCost::low:
            return {"light",
                    "Light on CPU/GPU \u2014 safe to run alongside other looks and multiple "
                    "cameras."};
        case PerformanceCost::medium:
            // Medium shares the return after the switch, which also catches a value outside the
            // enumerators.
            break;
        case PerformanceCost::high:
            return {"heavy",
                    "Heavy on CPU/GPU \u2014 can affect frame rate, especially with multiple "
                    "cameras connected."};
    }
    return {"medium",
            "Moderate CPU/GPU cost \u2014 fine on its own, worth watching when stacking several "
            "looks."};
}

// An empty groups or displayName function selects the library's own. The pipeline is kept by
// reference and must outlive the model, while defaults is used during construction only.
AutoSmartLibrarySheetModel::AutoSmartLibrarySheetModel(const StylePipeline& pipeline,
                                                       UserDefaults& defaults, GroupSource groups,
                                                       DisplayName displayName)
    : pipeline_(pipeline),
      groups_(groups ? std::move(groups) : GroupSource(&libraryGroups)),
      displayName_(displayName ? std::move(displayName) : DisplayName(&PipelineDisplayName::name)) {
    const auto pools = AutoSmartModeLibrarySettings::load(defaults);
    // A set drops duplicates and the stored order; save() puts the ids back in library order.
    styles_ = IDSet(pools.styleIDs.begin(), pools.styleIDs.end());
    visualizers_ = IDSet(pools.visualizerIDs.begin(), pools.visualizerIDs.end());
}

const AutoSmartLibrarySheetModel::IDSet& AutoSmartLibrarySheetModel::selectedIDs() const {
    return section_ == AutoSmartLibrarySection::effects ? visualizers_ : styles_;
}

// The writable twin of selectedIDs(). Both must choose by the same test, or ticks would be shown
// from one set and changed in the other.
AutoSmartLibrarySheetModel::IDSet& AutoSmartLibrarySheetModel::selection() {
    return section_ == AutoSmartLibrarySection::effects ? visualizers_ : styles_;
}

void AutoSmartLibrarySheetModel::toggle(std::string_view id) {
    IDSet& ids = selection();
    // The set's transparent comparison finds a string_view without building a string; erasing
    // through the iterator saves a second search.
    if (auto found = ids.find(id); found != ids.end()) {
        ids.erase(found);
    } else {
        ids.emplace(id);
    }
}

AutoSmartLibrarySheetModel::IDSet AutoSmartLibrarySheetModel::currentSectionIDs() const {
    IDSet ids;
    if (section_ == AutoSmartLibrarySection::filters) {
        // Goes by library visibility alone and ignores the search text.
        for (const auto& look : visibleLooks(pipeline_.styles())) {
            if (look->id() != passthrough) {
                ids.emplace(look->id());
            }
        }
    } else {
        for (const auto& look : visibleLooks(pipeline_.visualizers())) {
            ids.emplace(look->id());
        }
    }
    return ids;
}

std::vector<TunableBrowserGroup> AutoSmartLibrarySheetModel::visibleGroups() const {
    auto groups = groups_(pipeline_, section_);
    if (section_ == AutoSmartLibrarySection::filters) {
        for (auto& group : groups) {
            std::erase_if(group.items, [](const auto& look) { return look->id() == passthrough; });
        }
        // Removing the pass-through style can empty a group. This runs before the early return
        // below, so an empty group is dropped without a search too.
        std::erase_if(groups, [](const auto& group) { return group.items.empty(); });
    }
    // Spaces around the query do not count: "  Blur " searches for "blur", and a query of spaces
    // shows everything.
    const std::string q = lowered(trimmed(query_));
    if (q.empty()) {
        return groups;
    }
    for (auto& group : groups) {
        // A look is removed when its display name, its own name and its id all lack the query, so
        // a hit in one of them keeps it.
        std::erase_if(group.items, [&](const auto& look) {
            return lowered(displayName_(*look)).find(q) == std::string::npos &&
                   lowered(look->name()).find(q) == std::string::npos &&
                   lowered(look->id()).find(q) == std::string::npos;
        });
    }
    std::erase_if(groups, [](const auto& group) { return group.items.empty(); });
    return groups;
}

std::size_t AutoSmartLibrarySheetModel::selectedCount(const TunableBrowserGroup& group) const {
    // Counts within the group it is given. For a group from visibleGroups() during a search, that
    // means the matching looks only.
    return std::count_if(group.items.begin(), group.items.end(),
                         [&](const auto& look) { return isSelected(look->id()); });
}

std::string AutoSmartLibrarySheetModel::countLine() const {
    // Counts whole sets, so a stored id whose look is not visible in the library is included.
    return AutoSmartCardText::countLine(styles_.size(), visualizers_.size());
}

const char* AutoSmartLibrarySheetModel::searchPlaceholder() const {
    return section_ == AutoSmartLibrarySection::filters ? "Search filters" : "Search effects";
}

void AutoSmartLibrarySheetModel::selectAllCurrentSection() {
    // Merging adds to what is ticked already; ids of looks that are not visible stay selected.
    selection().merge(currentSectionIDs());
}

void AutoSmartLibrarySheetModel::clearCurrentSection() {
    // The loop runs over a separate set, so erasing from the selection does not disturb it.
    // Selected ids of looks that are not visible survive, as they are not in that set.
    for (const auto& id : currentSectionIDs()) {
        selection().erase(id);
    }
}

void AutoSmartLibrarySheetModel::reset() {
    const auto& styles = AutoSmartModeLibrarySettings::defaultStyleIDs;
    const auto& visualizers = AutoSmartModeLibrarySettings::defaultVisualizerIDs;
    // Replaces both sets whichever section is shown, including ids of looks that are not visible.
    styles_ = IDSet(styles.begin(), styles.end());
    visualizers_ = IDSet(visualizers.begin(), visualizers.end());
}

void AutoSmartLibrarySheetModel::save(UserDefaults& defaults) const {
    // A stored pool may have brought the pass-through id in, so it is removed here from a copy;
    // the draft itself stays unchanged.
    IDSet styles = styles_;
    styles.erase(std::string(passthrough));
    AutoSmartModeLibrarySettings::save(
        defaults,
        {AutoSmartModeLibrarySettings::orderedIDs(styles, pipeline_.styles()),
         AutoSmartModeLibrarySettings::orderedIDs(visualizers_, pipeline_.visualizers())});
}

}  // namespace lumetra
