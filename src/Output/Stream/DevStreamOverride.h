#pragma once

#include "Output/Stream/StreamPreset.h"

#include <functional>
#include <optional>
#include <string>

namespace lumetra {

// The developer's stream, from the environment: LUMETRA_DEV_STREAM_URL, LUMETRA_DEV_STREAM_KEY,
// LUMETRA_DEV_STREAM_AUTOSTART=1 and LUMETRA_STREAM_PRESET (a preset's exact raw text). Each
// present field stands in for the setting or the stored key.
struct DevStreamOverride {
    std::optional<std::string> url;
    std::optional<std::string> key;
    bool autostart = false;
    std::optional<StreamPreset> preset;

    // Reads one variable; none when unset.
    using Environment = std::function<std::optional<std::string>(const char* name)>;

    // None unless the address or the key is set or autostart is asked for, so a preset alone
    // does nothing. A variable set to the empty text counts as unset.
    static std::optional<DevStreamOverride> read(const Environment& environment);
    static std::optional<DevStreamOverride> fromProcessEnvironment();

    friend bool operator==(const DevStreamOverride&, const DevStreamOverride&) = default;
};

}  // namespace lumetra
