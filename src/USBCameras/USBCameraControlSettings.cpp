/*
 * Converts one camera's settings to and from JSON; a record with only a gain of 12 becomes
 * {"autoExposure":true,"gain":12}.
 */
#include "USBCameras/USBCameraControlSettings.h"

namespace lumetra {

namespace {

void putOptional(nlohmann::json& json, const char* key, const std::optional<std::int64_t>& value) {
    if (value) {
        json[key] = *value;
    }
}

// A string or other value that is no number makes get() throw, and from_json() lets that through.
std::optional<std::int64_t> getOptional(const nlohmann::json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return std::nullopt;
    }
    return it->get<std::int64_t>();
}

}  // namespace

void to_json(nlohmann::json& json, const USBCameraControlSettings& settings) {
    json = nlohmann::json::object();
    json["autoExposure"] = settings.autoExposure;
    putOptional(json, "exposureTime", settings.exposureTime);
    putOptional(json, "gain", settings.gain);
    putOptional(json, "brightness", settings.brightness);
    putOptional(json, "backlightCompensation", settings.backlightCompensation);
}

// at() throws when "autoExposure" is missing. The optional fields are assigned even when absent,
// so no earlier value stays behind in the target.
void from_json(const nlohmann::json& json, USBCameraControlSettings& settings) {
    settings.autoExposure = json.at("autoExposure").get<bool>();
    settings.exposureTime = getOptional(json, "exposureTime");
    settings.gain = getOptional(json, "gain");
    settings.brightness = getOptional(json, "brightness");
    settings.backlightCompensation = getOptional(json, "backlightCompensation");
}

}  // namespace lumetra
