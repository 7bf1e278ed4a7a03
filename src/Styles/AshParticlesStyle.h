#pragma once

#include "Styles/ParticleRecipe.h"
#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "ash-particles": dark flakes falling down and to the left.
class AshParticlesStyle final : public Style {
public:
    std::string_view id() const override { return "ash-particles"; }
    std::string_view name() const override { return "Ash"; }

    Image apply(const Image& image, const StyleContext& ctx) override {
        return ParticleRecipe::ash.apply(image, ctx);
    }
};

}  // namespace lumetra
