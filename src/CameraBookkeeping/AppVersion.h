#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lumetra {

// Camera app version texts: well-formedness and order. Pure; any thread.
namespace AppVersion {

// At most 11 UTF-8 bytes, then two to four groups of 1 to 4 digits and an optional suffix of
// a hyphen and 1 to 6 ASCII letters or digits.
bool isValid(std::string_view version);
// The numeric groups before the first hyphen; none when one is empty, too long or not a number.
std::optional<std::vector<std::int64_t>> components(std::string_view version);
// Strictly lower, the shorter list padded with zeros; false when either has no components.
bool isOlder(std::string_view version, std::string_view than);

}  // namespace AppVersion

}  // namespace lumetra
