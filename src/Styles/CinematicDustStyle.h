#pragma once

#include "Styles/ParticleRecipe.h"
#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "cinematic-dust": larger golden motes, screened over the picture.
class CinematicDustStyle final : public Style {
public:
    std::string_view id() const override { return "cinematic-dust"; }
    std::string_view name() const override { return "Cinematic Dust"; }

    Image apply(const Image& image, const StyleContext& ctx) override {
        return ParticleRecipe::cinematicDust.apply(image, ctx);
    }
};

}  // namespace lumetra
