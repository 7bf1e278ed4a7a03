#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace lumetra {

// The JSON text of the telemetry files: keys sorted (nlohmann's object keeps them so), every
// real number in the shortest form that reads back to the same double and a whole one without a
// fraction. Pretty-printed with two spaces per level when indent is set, compact otherwise.
// Nothing when a number is not finite: such a document has no faithful JSON form.
std::optional<std::string> telemetryJSON(const nlohmann::json& value, bool indent);

}  // namespace lumetra
