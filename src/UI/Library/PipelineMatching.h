#pragma once

#include "LiveStack/StylePipeline.h"
#include "Styles/EnabledLookIDs.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class TemplateStore;
class Tunable;
struct PipelineTemplate;

// Which saved template the live stack equals, how many looks are on, and the one-line summary
// of the looks on. Stateless; main thread (it reads the pipeline).
namespace PipelineMatching {

// The largest difference of a parameter that still matches.
inline constexpr double tolerance = 0.001;

// The same enabled looks (as ordered lists) and every stored parameter within the tolerance.
// The effect order and "amount" are not compared; "media:" identifiers are not translated.
bool templateMatches(const PipelineTemplate& pipelineTemplate, const StylePipeline& pipeline);
// The first matching template in the store's order.
std::optional<PipelineTemplate> currentTemplate(const StylePipeline& pipeline,
                                                const TemplateStore& templates);

// Enabled style identifiers other than "passthrough", known or not.
std::size_t activeStyleCount(const StylePipeline& pipeline);
// Enabled identifiers of effects (visualizers) the library shows.
std::size_t activeEffectCount(const StylePipeline& pipeline);
std::size_t activeVisualizerCount(const StylePipeline& pipeline);

// "A", "A + B", "A + B + 3 more" of the enabled looks' labels in list order; empty when none.
template <typename Look>
std::string summary(const std::vector<std::shared_ptr<Look>>& looks,
                    const StylePipeline::IDSet& enabledIDs, std::string_view empty);
std::string summary(const std::vector<std::string>& labels, std::string_view empty);

// The identifiers of the looks in the set, in the looks' order.
template <typename Look>
std::vector<std::string> orderedEnabled(const std::vector<std::shared_ptr<Look>>& looks,
                                        const StylePipeline::IDSet& ids) {
    return enabledLookIDs(looks, ids);
}

// The first look with the id among the styles, the effects, then the current visualizers.
std::shared_ptr<Tunable> findTunable(std::string_view id, const StylePipeline& pipeline);

}  // namespace PipelineMatching

}  // namespace lumetra

#include "UI/Library/PipelineDisplayName.h"

template <typename Look>
std::string lumetra::PipelineMatching::summary(const std::vector<std::shared_ptr<Look>>& looks,
                                               const StylePipeline::IDSet& enabledIDs,
                                               std::string_view empty) {
    std::vector<std::string> labels;
    for (const auto& look : looks) {
        if (enabledIDs.contains(look->id())) {
            labels.push_back(PipelineDisplayName::name(*look));
        }
    }
    return summary(labels, empty);
}
