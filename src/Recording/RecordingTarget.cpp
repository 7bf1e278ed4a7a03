/*
 * Turns a camera identity into a file-name component and carries a recording target to and from
 * JSON. One key, "camera" or "output", names the case, and the camera case holds the identity.
 * Reading assigns the target only after the whole value has been decoded, so a failed read leaves
 * the caller's target as it was.
 */
#include "Recording/RecordingTarget.h"

#include "Persistence/PersistedJSONCoding.h"
#include "Platform/Text/UnicodeText.h"

namespace lumetra {

// Replaces, cuts, trims and then lowers the case, in that order: "Cam #1 (Left)_" becomes
// "Cam-1-Left-_" in the loop, "Cam-1-Left" after the trim and "cam-1-left" at the end.
std::string RecordingTarget::sanitizedFileComponent(std::string_view identity) {
    std::u32string dashed;
    for (char32_t c : UnicodeText::codePoints(identity)) {
        const bool kept = c == U'-' || c == U'_' || UnicodeText::isLetterMarkOrNumber(c);
        const char32_t next = kept ? c : U'-';
        // Runs of "-" become one, and none leads.
        if (next == U'-' && (dashed.empty() || dashed.back() == U'-')) {
            continue;
        }
        dashed.push_back(next);
    }
    // The cut comes before the trim because it can leave a "-" or "_" as the last code point.
    if (dashed.size() > 64) {
        dashed.resize(64);
    }
    const auto isEdge = [](char32_t c) { return c == U'-' || c == U'_'; };
    std::size_t begin = 0;
    std::size_t end = dashed.size();
    while (begin < end && isEdge(dashed[begin])) {
        ++begin;
    }
    while (end > begin && isEdge(dashed[end - 1])) {
        --end;
    }
    const auto trimmed = std::u32string_view(dashed).substr(begin, end - begin);
    if (trimmed.empty()) {
        return "camera";
    }
    return UnicodeText::utf8(UnicodeText::lowercased(trimmed));
}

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
    // The two sides are equal when both keys are present and when both are missing, so one test
    // rejects both.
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
