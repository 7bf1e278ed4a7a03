/*
 * Maps each stream preset to its raw text and its encoding numbers, and reads the text back by
 * comparing it with what rawValue gives. A new preset needs a case in both switches and a place in
 * allStreamPresets, or lookup never finds it.
 */
#include "Output/Stream/StreamPreset.h"

#include <nlohmann/json.hpp>

namespace lumetra {

std::string_view rawValue(StreamPreset preset) {
    switch (preset) {
        case StreamPreset::p1080_30:
            return "1080p30";
        case StreamPreset::p720_30:
            return "720p30";
        case StreamPreset::p720_30_light:
            return "720p30-light";
    }
    return "1080p30";
}

std::optional<StreamPreset> streamPresetFromRaw(std::string_view raw) {
    for (const auto preset : allStreamPresets) {
        if (rawValue(preset) == raw) {
            return preset;
        }
    }
    return std::nullopt;
}

StreamPreset decodeStreamPreset(const nlohmann::json& value) {
    // The type check comes first because get<std::string> throws on a non-string. So 42 gives
    // p1080_30 here, and "720P30" gives it below through value_or.
    if (!value.is_string()) {
        return StreamPreset::p1080_30;
    }
    return streamPresetFromRaw(value.get<std::string>()).value_or(StreamPreset::p1080_30);
}

StreamPresetParameters parameters(StreamPreset preset) {
    switch (preset) {
        case StreamPreset::p1080_30:
            return {1920, 1080, 30, 4'500'000, 128000};
        case StreamPreset::p720_30:
            return {1280, 720, 30, 3'000'000, 128000};
        case StreamPreset::p720_30_light:
            return {1280, 720, 30, 1'500'000, 128000};
    }
    return {1920, 1080, 30, 4'500'000, 128000};
}

StreamMetadata streamMetadata(StreamPreset preset) {
    const auto p = parameters(preset);
    return {p.width, p.height, double(p.fps), p.videoBitrate, p.audioBitrate};
}

}  // namespace lumetra
