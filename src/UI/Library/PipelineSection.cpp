/*
 * Maps sections to their raw texts and back through one table.
 */
#include "UI/Library/PipelineSection.h"

#include <array>

namespace lumetra {

namespace {

// Must keep the order of the Value enumerators, because both directions use the position: "media"
// is at index 3, the value of PipelineSection::media.
constexpr std::array<std::string_view, 6> rawValues = {"styles", "effects",   "visuals",
                                                       "media",  "templates", "recordings"};

}  // namespace

std::optional<PipelineSection> PipelineSection::from(std::string_view rawValue) {
    for (std::size_t i = 0; i < rawValues.size(); ++i) {
        if (rawValues[i] == rawValue) {
            return PipelineSection(static_cast<Value>(i));
        }
    }
    return std::nullopt;
}

std::string_view PipelineSection::rawValue() const {
    return rawValues[value_];
}

}  // namespace lumetra
