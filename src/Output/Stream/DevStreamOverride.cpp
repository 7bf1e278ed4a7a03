/*
 * Collects a developer's stream settings from environment variables through a lookup function
 * handed to read, which drops the result when neither address, key nor autostart came out of it.
 */
#include "Output/Stream/DevStreamOverride.h"

#include <cstdlib>

namespace lumetra {

std::optional<DevStreamOverride> DevStreamOverride::read(const Environment& environment) {
    const auto value = [&](const char* name) -> std::optional<std::string> {
        auto text = environment(name);
        if (!text || text->empty()) {
            return std::nullopt;
        }
        return text;
    };
    DevStreamOverride result;
    result.url = value("LUMETRA_DEV_STREAM_URL");
    result.key = value("LUMETRA_DEV_STREAM_KEY");
    // An unset variable compares unequal to the text, so autostart needs exactly 1; 01 or true
    // leave it off.
    result.autostart = value("LUMETRA_DEV_STREAM_AUTOSTART") == "1";
    if (const auto preset = value("LUMETRA_STREAM_PRESET")) {
        result.preset = streamPresetFromRaw(*preset);
    }
    if (!result.url && !result.key && !result.autostart) {
        return std::nullopt;
    }
    return result;
}

std::optional<DevStreamOverride> DevStreamOverride::fromProcessEnvironment() {
    return read([](const char* name) -> std::optional<std::string> {
        // Copied at once: later changes to the environment may overwrite getenv's text.
        const char* text = std::getenv(name);
        return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
    });
}

}  // namespace lumetra
