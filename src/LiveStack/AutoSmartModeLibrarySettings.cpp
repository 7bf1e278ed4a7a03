/*
 * Reads and writes the two look pools as JSON string arrays and repairs them on the way in.
 * Loading takes each list from the stored value or the built-in defaults, drops or rewrites single
 * entries, and keeps the rest in order.
 */
#include "LiveStack/AutoSmartModeLibrarySettings.h"

#include "Media/MediaItem.h"
#include "Platform/Files/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace lumetra {

namespace {

std::optional<std::vector<std::string>> storedStrings(const UserDefaults& defaults,
                                                      std::string_view key) {
    const auto value = defaults.json(std::string(key));
    if (!value || !value->is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> strings;
    strings.reserve(value->size());
    for (const auto& entry : *value) {
        // One entry that is not a string rejects the whole list, so the caller falls back to its
        // defaults, not to a partial pool. An empty array passes and gives an empty pool.
        if (!entry.is_string()) {
            return std::nullopt;
        }
        strings.push_back(entry.get<std::string>());
    }
    return strings;
}

constexpr std::string_view mediaPrefix = "media:";

}  // namespace

AutoSmartModeLibrarySettings::Selection AutoSmartModeLibrarySettings::load(
    const UserDefaults& defaults) {
    Selection selection;
    // value_or returns a copy, so moving the strings out leaves defaultStyleIDs intact for the
    // next load.
    for (auto& id : storedStrings(defaults, styleIDsKey).value_or(defaultStyleIDs)) {
        if (id != "passthrough") {
            selection.styleIDs.push_back(std::move(id));
        }
    }
    for (auto& id : storedStrings(defaults, visualizerIDsKey).value_or(defaultVisualizerIDs)) {
        if (std::string_view(id).starts_with(mediaPrefix)) {
            id = MediaItem::stableID(std::string_view(id).substr(mediaPrefix.size()));
        }
        selection.visualizerIDs.push_back(std::move(id));
    }
    return selection;
}

void AutoSmartModeLibrarySettings::save(UserDefaults& defaults, const Selection& selection) {
    defaults.setJSON(std::string(styleIDsKey), nlohmann::json(selection.styleIDs));
    defaults.setJSON(std::string(visualizerIDsKey), nlohmann::json(selection.visualizerIDs));
}

}  // namespace lumetra
