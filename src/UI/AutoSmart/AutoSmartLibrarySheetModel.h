#pragma once

#include "Styles/Tunable.h"
#include "UI/Library/PipelineCategoryClassifier.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class StylePipeline;
class UserDefaults;

enum class AutoSmartLibrarySection { filters, effects };

// The cost badge of a look and its help text.
struct AutoSmartCostBadge {
    const char* text;
    const char* help;
};
AutoSmartCostBadge costBadge(PerformanceCost cost);

// The look-pool sheet's state: the section shown, the search, the ticked filters and effects.
// Nothing is stored until save. Main thread.
class AutoSmartLibrarySheetModel {
public:
    using IDSet = std::set<std::string, std::less<>>;
    // The visible looks of a section, grouped by category.
    using GroupSource = std::function<std::vector<TunableBrowserGroup>(const StylePipeline&,
                                                                       AutoSmartLibrarySection)>;
    using DisplayName = std::function<std::string(const Tunable&)>;

    // Starts from the stored pools; the groups and names are the library's unless given.
    AutoSmartLibrarySheetModel(const StylePipeline& pipeline, UserDefaults& defaults,
                               GroupSource groups = {}, DisplayName displayName = {});

    AutoSmartLibrarySection section() const { return section_; }
    void setSection(AutoSmartLibrarySection section) { section_ = section; }
    const std::string& query() const { return query_; }
    void setQuery(std::string query) { query_ = std::move(query); }
    const IDSet& selectedStyleIDs() const { return styles_; }
    const IDSet& selectedVisualizerIDs() const { return visualizers_; }
    // The selection of the shown section.
    const IDSet& selectedIDs() const;
    bool isSelected(std::string_view id) const { return selectedIDs().contains(id); }
    void toggle(std::string_view id);

    // Every visible look of the shown section ("passthrough" is never a filter).
    IDSet currentSectionIDs() const;
    std::vector<TunableBrowserGroup> visibleGroups() const;
    std::size_t selectedCount(const TunableBrowserGroup& group) const;
    std::string displayName(const Tunable& look) const { return displayName_(look); }
    std::string countLine() const;
    const char* searchPlaceholder() const;

    void selectAllCurrentSection();
    void clearCurrentSection();
    // Both sections back to the default pools, without saving.
    void reset();
    // Writes both pools in library order.
    void save(UserDefaults& defaults) const;

private:
    IDSet& selection();

    const StylePipeline& pipeline_;
    GroupSource groups_;
    DisplayName displayName_;
    AutoSmartLibrarySection section_ = AutoSmartLibrarySection::filters;
    std::string query_;
    IDSet styles_;
    IDSet visualizers_;
};

}  // namespace lumetra
