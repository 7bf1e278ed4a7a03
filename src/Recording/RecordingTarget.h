#pragma once

#include <nlohmann/json.hpp>

#include <compare>
#include <functional>
#include <string>
#include <string_view>

namespace lumetra {

// What one recording file records: one camera, by the identity the camera receiver knows it
// under, or the program output with the program audio.
class RecordingTarget {
public:
    enum class Kind { camera, output };

    // The output.
    RecordingTarget() = default;

    static RecordingTarget camera(std::string identity) {
        return RecordingTarget(Kind::camera, std::move(identity));
    }
    static RecordingTarget output() { return RecordingTarget(Kind::output, {}); }

    Kind kind() const { return kind_; }
    bool isOutput() const { return kind_ == Kind::output; }
    // Empty for the output.
    const std::string& identity() const { return identity_; }

    // "camera:" followed by the identity, or "output": the target's text identifier and sort
    // key.
    std::string key() const { return isOutput() ? "output" : "camera:" + identity_; }
    // The camera identity, or "Output": how operator texts name a target.
    std::string name() const { return isOutput() ? "Output" : identity_; }

    // A camera identity made safe for a file name: every code point but a Unicode letter, mark
    // or number, "-" and "_" becomes "-"; runs of "-" become one; at most 64 code points; no
    // "-" or "_" at either end; lower case; "camera" when nothing is left.
    static std::string sanitizedFileComponent(std::string_view identity);

    auto operator<=>(const RecordingTarget&) const = default;

private:
    RecordingTarget(Kind kind, std::string identity)
        : kind_(kind), identity_(std::move(identity)) {}

    Kind kind_ = Kind::output;
    std::string identity_;
};

// {"camera": {"identity": "..."}} or {"output": {}}. Reading counts only those two keys and
// fails unless exactly one is present.
void to_json(nlohmann::json& json, const RecordingTarget& target);
void from_json(const nlohmann::json& json, RecordingTarget& target);

}  // namespace lumetra

template <>
struct std::hash<lumetra::RecordingTarget> {
    std::size_t operator()(const lumetra::RecordingTarget& target) const noexcept {
        return std::hash<std::string>()(target.key());
    }
};
