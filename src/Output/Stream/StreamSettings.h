#pragma once

#include "Output/Stream/StreamPreset.h"
#include "Output/Stream/StreamService.h"

#include <string>

namespace lumetra {

class UserDefaults;

// What the operator chose for streaming, kept in the user defaults.
struct StreamSettings {
    static constexpr const char* serviceKey = "lumetra.output.stream.service";
    static constexpr const char* urlKey = "lumetra.output.stream.url";
    static constexpr const char* presetKey = "lumetra.output.stream.preset";

    StreamService service = StreamService::youtube;
    // The custom server's address as typed; kept, unused, while a platform is chosen.
    std::string url;
    StreamPreset preset = StreamPreset::p1080_30;

    // Missing or unrecognised values fall back to youtube, "" and p1080_30.
    static StreamSettings load(const UserDefaults& defaults);
    // All three keys, every call; the address untrimmed.
    void save(UserDefaults& defaults) const;

    friend bool operator==(const StreamSettings&, const StreamSettings&) = default;
};

}  // namespace lumetra
