#pragma once

#include "Platform/UUID.h"

#include <map>
#include <string>

namespace lumetra {

// A saved snapshot of the live stack. Here the fields the control hub reads; the template store
// adds the enabled sets, order and amounts it applies.
struct PipelineTemplate {
    using ParameterTable =
        std::map<std::string, std::map<std::string, double, std::less<>>, std::less<>>;

    UUID id;
    // The display name.
    std::string name;
    // Look identifier to parameter identifier to value; a key "media:" + a relative path is
    // the legacy form of a media visualizer's identifier.
    ParameterTable parameters;

    bool operator==(const PipelineTemplate&) const = default;
};

}  // namespace lumetra
