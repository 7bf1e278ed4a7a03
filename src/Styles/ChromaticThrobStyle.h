#pragma once

#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "chromatic-throb": red and blue drift apart from green between beats (7 units each way
// half-way between beats) and meet again on the beat.
class ChromaticThrobStyle final : public Style {
public:
    std::string_view id() const override { return "chromatic-throb"; }
    std::string_view name() const override { return "Chromatic Throb"; }
    Image apply(const Image& image, const StyleContext& ctx) override;
};

}  // namespace lumetra
