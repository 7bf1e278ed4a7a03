#pragma once

#include <optional>
#include <string_view>

namespace lumetra {

// The sections of the library. Used like an enumeration (PipelineSection::media); the raw value
// also ends the key of the section's recent list.
class PipelineSection {
public:
    enum Value : unsigned char { styles, effects, visuals, media, templates, recordings };

    constexpr PipelineSection(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // None for any text but the six raw values (case matters).
    static std::optional<PipelineSection> from(std::string_view rawValue);
    std::string_view rawValue() const;

private:
    Value value_;
};

}  // namespace lumetra
