#pragma once

#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "film-grain": a faint sepia wash and moving grain soft-lit over the picture. The grain keeps
// its pixel size and speed at every output size.
class FilmGrainStyle final : public Style {
public:
    std::string_view id() const override { return "film-grain"; }
    std::string_view name() const override { return "Film Grain"; }
    Image apply(const Image& image, const StyleContext& ctx) override;

    double sepiaAlpha = 0.04;
    double grainAlpha = 0.018;
};

}  // namespace lumetra
