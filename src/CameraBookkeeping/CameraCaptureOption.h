#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <string>

namespace lumetra {

// One selectable capture size. The identity comes from the numbers, not the label.
struct CameraCaptureOption {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string label;

    std::string identity() const { return std::to_string(width) + "x" + std::to_string(height); }
    bool operator==(const CameraCaptureOption&) const = default;

    // {"width", "height", "label"} in that order.
    nlohmann::ordered_json encoded() const;
    // Needs all three keys: integers, then a text.
    static std::expected<CameraCaptureOption, std::string> decode(const nlohmann::json& value);
};

}  // namespace lumetra
