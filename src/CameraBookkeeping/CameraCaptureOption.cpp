/*
 * Writes a capture size as a JSON object and reads it back. Decoding checks all three fields
 * before it builds anything, so the caller gets either a complete option or an error text.
 */
#include "CameraBookkeeping/CameraCaptureOption.h"

#include <nlohmann/json.hpp>

namespace lumetra {

nlohmann::ordered_json CameraCaptureOption::encoded() const {
    // The ordered type keeps insertion order; plain json would sort the keys and put "height"
    // first.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["width"] = width;
    object["height"] = height;
    object["label"] = label;
    return object;
}

std::expected<CameraCaptureOption, std::string> CameraCaptureOption::decode(
    const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::unexpected("capture option is not an object");
    }
    for (const char* key : {"width", "height"}) {
        auto it = value.find(key);
        // A float such as 1920.0 is refused, and so is the text "1920".
        if (it == value.end() || !it->is_number_integer()) {
            return std::unexpected(std::string("capture option needs an integer \"") + key + "\"");
        }
    }
    auto label = value.find("label");
    if (label == value.end() || !label->is_string()) {
        return std::unexpected("capture option needs a text \"label\"");
    }
    return CameraCaptureOption{value["width"].get<std::int64_t>(),
                               value["height"].get<std::int64_t>(), label->get<std::string>()};
}

}  // namespace lumetra
