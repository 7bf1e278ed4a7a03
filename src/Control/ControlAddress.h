#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace lumetra {

// A parameter address of the control protocol, parsed: a switch of the pipeline, a look's
// enabled flag or parameter, a camera's pause, the tempo. Parsing is strict and total; every
// address has one canonical text, `wire()`, which keys ramps, limits and shadow values. Nothing
// here checks that the thing named exists. A value type; any thread.
class ControlAddress {
public:
    enum class Kind {
        pipelineKey,
        styleEnabled,
        styleParam,
        effectEnabled,
        effectParam,
        visualEnabled,
        visualParam,
        cameraPaused,
        template_,
        pipelineBpm,
        cameraActive,
        cameraProgram,
    };

    // The longest text, in UTF-8 bytes after trimming, that can be an address.
    static constexpr std::size_t maxBytes = 256;

    static ControlAddress pipelineKey(std::string key) {
        return {Kind::pipelineKey, std::move(key)};
    }
    static ControlAddress styleEnabled(std::string id) {
        return {Kind::styleEnabled, std::move(id)};
    }
    static ControlAddress styleParam(std::string id, std::string paramId) {
        return {Kind::styleParam, std::move(id), std::move(paramId)};
    }
    static ControlAddress effectEnabled(std::string id) {
        return {Kind::effectEnabled, std::move(id)};
    }
    static ControlAddress effectParam(std::string id, std::string paramId) {
        return {Kind::effectParam, std::move(id), std::move(paramId)};
    }
    static ControlAddress visualEnabled(std::string id) {
        return {Kind::visualEnabled, std::move(id)};
    }
    static ControlAddress visualParam(std::string id, std::string paramId) {
        return {Kind::visualParam, std::move(id), std::move(paramId)};
    }
    static ControlAddress cameraPaused(std::string identity) {
        return {Kind::cameraPaused, std::move(identity)};
    }
    static ControlAddress template_(std::string uuid) { return {Kind::template_, std::move(uuid)}; }
    static ControlAddress pipelineBpm() { return {Kind::pipelineBpm}; }
    static ControlAddress cameraActive() { return {Kind::cameraActive}; }
    static ControlAddress cameraProgram() { return {Kind::cameraProgram}; }

    // Trimmed of white space and line breaks, at most 256 bytes, two or more dot-separated
    // segments, and one of the forms of Kind; else none.
    static std::optional<ControlAddress> parse(std::string_view text);
    // A non-empty run of ASCII letters, digits, "-" and "_".
    static bool isValidSegment(std::string_view text);
    // Without the white space and line breaks (ASCII and Unicode) at both ends; for a text
    // that parses, its wire form.
    static std::string_view trimmed(std::string_view text);

    Kind kind() const { return kind_; }
    // The key of pipelineKey, the look id of the style, effect and visual cases, the identity
    // of cameraPaused, the uuid text of template_; empty for the others.
    const std::string& first() const { return first_; }
    // The parameter id of the *Param cases; empty for the others.
    const std::string& paramId() const { return second_; }

    std::string wire() const;

    bool operator==(const ControlAddress&) const = default;

private:
    ControlAddress(Kind kind, std::string first = {}, std::string second = {})
        : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

    Kind kind_;
    std::string first_;
    std::string second_;
};

}  // namespace lumetra

template <>
struct std::hash<lumetra::ControlAddress> {
    std::size_t operator()(const lumetra::ControlAddress& address) const noexcept;
};
