#pragma once

#include "Styles/ParticleRecipe.h"
#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "floating-dust": faint warm dust drifting up and to the right.
class FloatingDustStyle final : public Style {
public:
    std::string_view id() const override { return "floating-dust"; }
    std::string_view name() const override { return "Floating Dust"; }

    Image apply(const Image& image, const StyleContext& ctx) override {
        return ParticleRecipe::floatingDust.apply(image, ctx);
    }
};

}  // namespace lumetra
