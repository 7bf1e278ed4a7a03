#pragma once

#include "Output/Stream/StreamMetadata.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lumetra {

// The stream's quality: all at 30 fps with 128 kb/s AAC.
enum class StreamPreset { p1080_30, p720_30, p720_30_light };

inline constexpr std::array<StreamPreset, 3> allStreamPresets{
    StreamPreset::p1080_30, StreamPreset::p720_30, StreamPreset::p720_30_light};

struct StreamPresetParameters {
    int width = 0;
    int height = 0;
    int fps = 30;
    std::int64_t videoBitrate = 0;
    std::int64_t audioBitrate = 128000;
};

// "1080p30", "720p30", "720p30-light".
std::string_view rawValue(StreamPreset preset);
// Exact, case-sensitive.
std::optional<StreamPreset> streamPresetFromRaw(std::string_view raw);
// Lenient: anything but one of the raw texts is p1080_30.
StreamPreset decodeStreamPreset(const nlohmann::json& value);
StreamPresetParameters parameters(StreamPreset preset);
// What the publisher announces for a preset.
StreamMetadata streamMetadata(StreamPreset preset);

}  // namespace lumetra
