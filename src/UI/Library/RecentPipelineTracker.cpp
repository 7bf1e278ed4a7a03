/*
 * Keeps four lists of recently picked ids in memory and mirrors them to the user defaults. A pick
 * goes through remember(), which builds the new list with remembered(), announces a difference,
 * takes the list over and writes it out. The recent queries go the other way: they resolve the
 * stored ids against the pipeline or the template store they are given. Because ids are resolved
 * only then, a list may hold ids that match nothing at the moment.
 */
#include "UI/Library/RecentPipelineTracker.h"

#include "Library/TemplateStore.h"
#include "LiveStack/StylePipeline.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Text/UUID.h"

#include <algorithm>

namespace lumetra {

namespace {

// One entry that is not a string discards the whole list, not just that entry: ["a", 3, "b"] reads
// as empty. The length is not cut here; a longer stored list shrinks to maxEntries at the next
// pick.
std::vector<std::string> readList(const UserDefaults& defaults, const std::string& key) {
    const std::optional<nlohmann::json> value = defaults.json(key);
    if (!value || !value->is_array()) {
        return {};
    }
    std::vector<std::string> list;
    for (const auto& entry : *value) {
        if (!entry.is_string()) {
            return {};
        }
        list.push_back(entry.get<std::string>());
    }
    return list;
}

// Walks the ids, not the looks, so the result keeps the list's newest-first order. Skipped ids
// leave no gap: b, a, c with a excluded gives b, c.
template <typename Look>
std::vector<std::shared_ptr<Tunable>> filterRecent(const std::vector<std::shared_ptr<Look>>& looks,
                                                   const std::vector<std::string>& ids,
                                                   const StylePipeline::IDSet& excluding) {
    std::vector<std::shared_ptr<Tunable>> result;
    for (const std::string& id : ids) {
        const auto found = std::find_if(looks.begin(), looks.end(), [&](const auto& look) {
            return look->isVisibleInLibrary() && look->id() == id;
        });
        if (found != looks.end() && !excluding.contains(id)) {
            result.push_back(*found);
        }
    }
    return result;
}

}  // namespace

RecentPipelineTracker::RecentPipelineTracker(UserDefaults& defaults)
    : defaults_(defaults),
      recentStyleIDs_(readList(defaults, key(PipelineSection::styles))),
      recentEffectIDs_(readList(defaults, key(PipelineSection::effects))),
      recentVisualizerIDs_(readList(defaults, key(PipelineSection::visuals))),
      recentTemplateIDs_(readList(defaults, key(PipelineSection::templates))) {}

std::string RecentPipelineTracker::key(PipelineSection section) {
    return "lumetra.recent." + std::string(section.rawValue());
}

// Works on a copy, so an id that views into the caller's list stays valid while entries move.
// Picking c from a, b, c gives c, a, b; a new id in a full list makes 15 entries and the oldest
// drops off.
std::vector<std::string> RecentPipelineTracker::remembered(std::vector<std::string> list,
                                                           std::string_view id) {
    // Erased before the insert, so an id stands in the list only once.
    std::erase(list, id);
    list.insert(list.begin(), std::string(id));
    if (list.size() > maxEntries) {
        list.resize(maxEntries);
    }
    return list;
}

void RecentPipelineTracker::remember(std::vector<std::string>& list, std::string_view id,
                                     PipelineSection section) {
    std::vector<std::string> next = remembered(list, id);
    if (next != list) {
        // Picking the id that is already in front changes nothing and is not announced.
        publishChange();
        list = std::move(next);
    }
    defaults_.setJSON(key(section), nlohmann::json(list));
}

void RecentPipelineTracker::rememberStyle(std::string_view id) {
    if (id == StylePipeline::passthroughID) {
        return;
    }
    remember(recentStyleIDs_, id, PipelineSection::styles);
}

void RecentPipelineTracker::rememberEffect(std::string_view id) {
    remember(recentEffectIDs_, id, PipelineSection::effects);
}

void RecentPipelineTracker::rememberVisualizer(std::string_view id) {
    remember(recentVisualizerIDs_, id, PipelineSection::visuals);
}

void RecentPipelineTracker::rememberTemplate(const UUID& id) {
    remember(recentTemplateIDs_, id.string(), PipelineSection::templates);
}

std::vector<std::shared_ptr<Tunable>> RecentPipelineTracker::recentStyles(
    const StylePipeline& pipeline) const {
    StylePipeline::IDSet excluding = pipeline.enabledStyleIDs();
    // The constructor does not filter the stored list, so passthrough is excluded here as well.
    excluding.emplace(StylePipeline::passthroughID);
    return filterRecent(pipeline.styles(), recentStyleIDs_, excluding);
}

std::vector<std::shared_ptr<Tunable>> RecentPipelineTracker::recentEffects(
    const StylePipeline& pipeline) const {
    return filterRecent(pipeline.effects(), recentEffectIDs_, pipeline.enabledEffectIDs());
}

std::vector<std::shared_ptr<Tunable>> RecentPipelineTracker::recentVisualizers(
    const StylePipeline& pipeline) const {
    return filterRecent(pipeline.visualizers(), recentVisualizerIDs_,
                        pipeline.enabledVisualizerIDs());
}

std::vector<PipelineTemplate> RecentPipelineTracker::recentTemplates(
    const TemplateStore& store, const std::optional<UUID>& currentID) const {
    // Stays empty without a current template; an empty optional equals no string, so the loop then
    // skips nothing.
    const std::optional<std::string> current =
        currentID ? std::optional(currentID->string()) : std::nullopt;
    std::vector<PipelineTemplate> result;
    for (const std::string& id : recentTemplateIDs_) {
        if (id == current) {
            continue;
        }
        const auto& templates = store.templates();
        const auto found = std::find_if(templates.begin(), templates.end(),
                                        [&](const auto& t) { return t.id.string() == id; });
        if (found != templates.end()) {
            result.push_back(*found);
        }
    }
    return result;
}

}  // namespace lumetra
