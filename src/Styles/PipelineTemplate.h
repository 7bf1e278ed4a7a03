#pragma once

#include "Platform/Text/UUID.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// A saved snapshot of the live stack (shown as a preset): the enabled looks, the effect order,
// each enabled effect's amount and every parameter of every enabled look.
struct PipelineTemplate {
    using ParameterTable =
        std::map<std::string, std::map<std::string, double, std::less<>>, std::less<>>;

    UUID id;
    // The display name, trimmed.
    std::string name;
    // Look identifier to parameter identifier to value; only enabled looks have an entry. An
    // effect's "amount" is its mix amount when it is not 1. A key "media:" + a relative path is
    // the legacy form of a media visualizer's identifier.
    ParameterTable parameters;
    // In catalogue order (effects: not in effect order).
    std::vector<std::string> enabledStyleIDs;
    std::vector<std::string> enabledEffectIDs;
    // In the order of the pipeline's visualizer list; absent in older templates.
    std::optional<std::vector<std::string>> enabledVisualizerIDs;
    // Every effect, first runs first; absent in older templates.
    std::optional<std::vector<std::string>> effectOrder;

    bool operator==(const PipelineTemplate&) const = default;
};

// "id" (canonical UUID), "name", "enabledStyleIDs", "enabledEffectIDs", "parameters" required;
// "enabledVisualizerIDs" and "effectOrder" written only when present, absent or null read as
// none. A wrong type anywhere throws.
void to_json(nlohmann::json& json, const PipelineTemplate& pipelineTemplate);
void from_json(const nlohmann::json& json, PipelineTemplate& pipelineTemplate);

}  // namespace lumetra
