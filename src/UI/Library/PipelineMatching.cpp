/*
 * Compares saved templates with the live pipeline and condenses the enabled looks into counts and
 * one line of text. currentTemplate() walks the store and asks templateMatches() about each
 * candidate; that compares the enabled lists first, then resolves each stored look through
 * findTunable() and compares its live values. The counts read the same enabled sets but do not
 * involve templates.
 */
#include "UI/Library/PipelineMatching.h"

#include "Library/TemplateStore.h"

#include <algorithm>
#include <cmath>

namespace lumetra::PipelineMatching {

namespace {

template <typename Look>
std::size_t visibleEnabledCount(const std::vector<std::shared_ptr<Look>>& looks,
                                const StylePipeline::IDSet& enabled) {
    // Counts identifiers rather than looks: one that two looks share adds 1, and one that no look
    // has adds 0.
    return std::size_t(std::count_if(enabled.begin(), enabled.end(), [&](const std::string& id) {
        return std::any_of(looks.begin(), looks.end(), [&](const auto& look) {
            return look->id() == id && look->isVisibleInLibrary();
        });
    }));
}

}  // namespace

bool templateMatches(const PipelineTemplate& pipelineTemplate, const StylePipeline& pipeline) {
    // A template that stores no visualizer list is compared as if it had an empty one.
    if (pipelineTemplate.enabledStyleIDs !=
            orderedEnabled(pipeline.styles(), pipeline.enabledStyleIDs()) ||
        pipelineTemplate.enabledEffectIDs !=
            orderedEnabled(pipeline.effects(), pipeline.enabledEffectIDs()) ||
        pipelineTemplate.enabledVisualizerIDs.value_or(std::vector<std::string>{}) !=
            orderedEnabled(pipeline.visualizers(), pipeline.enabledVisualizerIDs())) {
        return false;
    }
    for (const auto& [lookID, values] : pipelineTemplate.parameters) {
        // A stored look that the pipeline lacks fails the match, even when no values are stored
        // for it.
        const std::shared_ptr<Tunable> look = findTunable(lookID, pipeline);
        if (!look) {
            return false;
        }
        for (const TunableParameter& parameter : look->parameters()) {
            const auto stored = values.find(parameter.id);
            // The extra 1e-12 absorbs rounding: 0.501 - 0.5 may come out just above 0.001 and
            // still matches. The negated <= makes a NaN difference a mismatch, where a plain >
            // would let it pass. Parameters the template does not store are skipped.
            if (stored != values.end() &&
                !(std::abs(parameter.get() - stored->second) <= tolerance + 1e-12)) {
                return false;
            }
        }
    }
    return true;
}

std::optional<PipelineTemplate> currentTemplate(const StylePipeline& pipeline,
                                                const TemplateStore& templates) {
    for (const PipelineTemplate& candidate : templates.templates()) {
        if (templateMatches(candidate, pipeline)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::size_t activeStyleCount(const StylePipeline& pipeline) {
    const auto& enabled = pipeline.enabledStyleIDs();
    // With "passthrough" and one other style enabled this is 2 - 1 = 1.
    return enabled.size() - (enabled.contains(StylePipeline::passthroughID) ? 1 : 0);
}

std::size_t activeEffectCount(const StylePipeline& pipeline) {
    return visibleEnabledCount(pipeline.effects(), pipeline.enabledEffectIDs());
}

std::size_t activeVisualizerCount(const StylePipeline& pipeline) {
    return visibleEnabledCount(pipeline.visualizers(), pipeline.enabledVisualizerIDs());
}

std::string summary(const std::vector<std::string>& labels, std::string_view empty) {
    if (labels.empty()) {
        return std::string(empty);
    }
    if (labels.size() <= 2) {
        return labels.size() == 1 ? labels[0] : labels[0] + " + " + labels[1];
    }
    return labels[0] + " + " + labels[1] + " + " + std::to_string(labels.size() - 2) + " more";
}

std::shared_ptr<Tunable> findTunable(std::string_view id, const StylePipeline& pipeline) {
    const auto first = [id](const auto& looks) -> std::shared_ptr<Tunable> {
        const auto found = std::find_if(looks.begin(), looks.end(),
                                        [id](const auto& look) { return look->id() == id; });
        // The result shares ownership, so the look lives as long as the caller holds it.
        return found == looks.end() ? nullptr : *found;
    };
    if (auto style = first(pipeline.styles())) {
        return style;
    }
    if (auto effect = first(pipeline.effects())) {
        return effect;
    }
    return first(pipeline.visualizers());
}

}  // namespace lumetra::PipelineMatching
