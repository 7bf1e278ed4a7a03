#pragma once

#include "Styles/Tunable.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class UserDefaults;

// The operator's Auto Smart look pools ("filters" are styles, "effects" visualizers), kept in
// the user defaults as JSON arrays of identifiers in library order.
namespace AutoSmartModeLibrarySettings {

inline constexpr std::string_view styleIDsKey = "lumetra.autoSmart.styleIDs";
inline constexpr std::string_view visualizerIDsKey = "lumetra.autoSmart.visualizerIDs";

inline const std::vector<std::string> defaultStyleIDs = {
    "bloom",    "film-grain",       "desaturate", "palette-map",     "posterize",
    "halftone", "atmospheric-haze", "thermal",    "chromatic-throb", "floating-dust"};
inline const std::vector<std::string> defaultVisualizerIDs = {
    "viz-ghost-echo-wall", "viz-vortex-scanner", "viz-wireframe-pressure"};

struct Selection {
    std::vector<std::string> styleIDs;
    std::vector<std::string> visualizerIDs;

    friend bool operator==(const Selection&, const Selection&) = default;
};

// A key that is absent or not an array of strings gives its defaults; "passthrough" is never a
// pool style; "media:<relative path>" becomes that file's stable identifier.
Selection load(const UserDefaults& defaults);
// Replaces both stored pools.
void save(UserDefaults& defaults, const Selection& selection);

// The identifiers of looks, in list order, that are members of ids.
template <typename Look>
std::vector<std::string> orderedIDs(const std::set<std::string, std::less<>>& ids,
                                    const std::vector<std::shared_ptr<Look>>& looks) {
    std::vector<std::string> ordered;
    for (const auto& look : looks) {
        if (ids.contains(look->id())) {
            ordered.emplace_back(look->id());
        }
    }
    return ordered;
}

}  // namespace AutoSmartModeLibrarySettings

}  // namespace lumetra
