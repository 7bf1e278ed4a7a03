/*
 * Moves the streaming choices between a StreamSettings value and the user defaults; the two enums
 * are stored as their rawValue texts, so changing such a text makes earlier saves fall back on
 * load.
 */
#include "Output/Stream/StreamSettings.h"

#include "Platform/Files/UserDefaults.h"

namespace lumetra {

StreamSettings StreamSettings::load(const UserDefaults& defaults) {
    StreamSettings settings;
    if (const auto raw = defaults.string(serviceKey)) {
        // A new default service has to be changed here and in the member initialiser.
        settings.service = streamServiceFromRaw(*raw).value_or(StreamService::youtube);
    }
    settings.url = defaults.string(urlKey).value_or("");
    if (const auto raw = defaults.string(presetKey)) {
        settings.preset = streamPresetFromRaw(*raw).value_or(StreamPreset::p1080_30);
    }
    return settings;
}

void StreamSettings::save(UserDefaults& defaults) const {
    defaults.setString(serviceKey, std::string(rawValue(service)));
    defaults.setString(urlKey, url);
    defaults.setString(presetKey, std::string(rawValue(preset)));
}

}  // namespace lumetra
