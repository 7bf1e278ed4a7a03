/*
 * Computes the library card's titles, counts and folder message from the values passed in, holding
 * no state. stableIDs turns media items into the identifiers that sectionCounts takes;
 * sectionCounts hands them to enabledMediaCount with the pipeline's enabled set, and gets the
 * other counts from PipelineMatching and its caller.
 */
#include "UI/Library/LibraryCardModel.h"

#include "Library/TemplateStore.h"
#include "Media/MediaItem.h"
#include "UI/Library/PipelineMatching.h"

#include <algorithm>

namespace lumetra::LibraryCardModel {

std::string_view sectionTitle(PipelineSection section) {
    switch (section) {
        case PipelineSection::styles:
            return "Filters";
        case PipelineSection::effects:
            return "Camera";
        case PipelineSection::visuals:
            return "Effects";
        case PipelineSection::media:
            return "Media";
        case PipelineSection::templates:
            return "Presets";
        case PipelineSection::recordings:
            return "Recordings";
    }
    // Reached only with a value outside the enumerators, such as one cast from an integer; the
    // title is then empty.
    return {};
}

std::size_t enabledMediaCount(const std::vector<std::string>& mediaIDs,
                              const StylePipeline::IDSet& enabledVisualizerIDs) {
    // The set collapses repeated identifiers: {a, a, b} with a enabled counts 1, not 2.
    const StylePipeline::IDSet present(mediaIDs.begin(), mediaIDs.end());
    return std::size_t(std::count_if(present.begin(), present.end(), [&](const std::string& id) {
        return enabledVisualizerIDs.contains(id);
    }));
}

std::vector<std::string> stableIDs(const std::vector<MediaItem>& items) {
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (const auto& item : items) {
        ids.push_back(item.stableID());
    }
    return ids;
}

SectionCounts sectionCounts(const StylePipeline& pipeline, const TemplateStore& templates,
                            const std::vector<std::string>& mediaIDs, std::size_t recordings) {
    SectionCounts counts;
    // The section converts to the array index, so its values must stay within 0 to 5.
    counts.values[PipelineSection::styles] =
        (long long)PipelineMatching::activeStyleCount(pipeline);
    counts.values[PipelineSection::effects] =
        (long long)PipelineMatching::activeEffectCount(pipeline);
    counts.values[PipelineSection::visuals] =
        (long long)PipelineMatching::activeVisualizerCount(pipeline);
    counts.values[PipelineSection::media] =
        (long long)enabledMediaCount(mediaIDs, pipeline.enabledVisualizerIDs());
    counts.values[PipelineSection::templates] =
        PipelineMatching::currentTemplate(pipeline, templates) ? 1 : 0;
    counts.values[PipelineSection::recordings] = (long long)recordings;
    return counts;
}

std::string newFolderMessage(const std::filesystem::path& mediaDirectory,
                             const std::optional<std::filesystem::path>& home) {
    std::string shown = mediaDirectory.lexically_normal().string();
    // Normalizing keeps a trailing slash, which would upset the comparison with the home folder;
    // the size test leaves a lone "/" alone.
    while (shown.size() > 1 && shown.back() == '/') {
        shown.pop_back();
    }
    if (home && !home->empty()) {
        std::string homeText = home->lexically_normal().string();
        while (homeText.size() > 1 && homeText.back() == '/') {
            homeText.pop_back();
        }
        // A home of "/" is passed over, as it would prefix every absolute path. The character
        // after the prefix must be a slash: with home /home/u, /home/u/Media becomes ~/Media,
        // while /home/u2/Media stays whole.
        if (homeText != "/" && shown.starts_with(homeText) &&
            (shown.size() == homeText.size() || shown[homeText.size()] == '/')) {
            shown = "~" + shown.substr(homeText.size());
        }
    }
    if (shown.empty() || shown.back() != '/') {
        shown += '/';
    }
    return "Created under " + shown;
}

}  // namespace lumetra::LibraryCardModel
