#include "Recording/RecordingTarget.h"

#include "Persistence/PersistedJSONCoding.h"

namespace lumetra {

void to_json(nlohmann::json& json, const RecordingTarget& target) {
    if (target.isOutput()) {
        json = {{"output", nlohmann::json::object()}};
        return;
    }
    json = {{"camera", {{"identity", target.identity()}}}};
}

void from_json(const nlohmann::json& json, RecordingTarget& target) {
    if (!json.is_object()) {
        throw JSONDecodingError::typeMismatch(
            std::string("Expected to decode an object but found ") + json.type_name());
    }
    const auto camera = json.find("camera");
    const auto output = json.find("output");
    if ((camera != json.end()) == (output != json.end())) {
        throw JSONDecodingError::typeMismatch("Invalid number of keys found, expected one.");
    }
    if (output != json.end()) {
        if (!output->is_object()) {
            throw JSONDecodingError::typeMismatch(
                std::string("Expected to decode an object but found ") + output->type_name(),
                {"output"});
        }
        target = RecordingTarget::output();
        return;
    }
    std::string identity;
    try {
        decodeMember(*camera, "identity", identity);
    } catch (...) {
        throw decodingErrorAt("camera", std::current_exception());
    }
    target = RecordingTarget::camera(std::move(identity));
}

}  // namespace lumetra
