#pragma once

#include "Styles/ParticleRecipe.h"
#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "embers": glowing orange sparks rising fast, screened over the picture.
class EmbersStyle final : public Style {
public:
    std::string_view id() const override { return "embers"; }
    std::string_view name() const override { return "Embers"; }
    PerformanceCost performanceCost() const override { return PerformanceCost::medium; }
    Image apply(const Image& image, const StyleContext& ctx) override {
        return ParticleRecipe::embers.apply(image, ctx);
    }
};

}  // namespace lumetra
