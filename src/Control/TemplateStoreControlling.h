#pragma once

#include "Styles/PipelineTemplate.h"

#include <vector>

namespace lumetra {

class StylePipeline;

// What the control hub uses of the template store. Main thread.
class TemplateStoreControlling {
public:
    virtual ~TemplateStoreControlling() = default;

    // In store order.
    virtual const std::vector<PipelineTemplate>& templates() const = 0;
    // Applies the template to the pipeline at once: the director relinquishes, then the enabled
    // sets, the effect order and amounts and every stored parameter value are set.
    virtual void apply(const PipelineTemplate& pipelineTemplate, StylePipeline& pipeline) = 0;
};

}  // namespace lumetra
