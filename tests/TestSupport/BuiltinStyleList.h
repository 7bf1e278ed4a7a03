#pragma once

// The built-in styles in catalogue order with the factories the catalogue registers, and a
// camera-like test picture.
// Header-only: the styles benchmark includes it too. Stands in for the pipeline's catalogue in
// tests of the styles themselves.

#include "LiveStack/LookCatalogue.h"
#include "Platform/Image/Image.h"
#include "Styles/AshParticlesStyle.h"
#include "Styles/AtmosphericHazeStyle.h"
#include "Styles/BeatBlackoutDropStyle.h"
#include "Styles/BeatColorStrikeStyle.h"
#include "Styles/BeatInvertKickStyle.h"
#include "Styles/BeatSmearHitStyle.h"
#include "Styles/BeatZoomPunchStyle.h"
#include "Styles/BloomStyle.h"
#include "Styles/ChromaticThrobStyle.h"
#include "Styles/CinematicDustStyle.h"
#include "Styles/DesaturateStyle.h"
#include "Styles/EdgesStyle.h"
#include "Styles/EmbersStyle.h"
#include "Styles/FilmGrainStyle.h"
#include "Styles/FloatingDustStyle.h"
#include "Styles/HalftoneStyle.h"
#include "Styles/KaleidoscopeStyle.h"
#include "Styles/MirrorHStyle.h"
#include "Styles/MirrorVStyle.h"
#include "Styles/PassthroughStyle.h"
#include "Styles/PersonBlurStyle.h"
#include "Styles/PersonDarkenStyle.h"
#include "Styles/PosterizeStyle.h"
#include "Styles/PulsingThermalStyle.h"
#include "Styles/QuadMirrorStyle.h"
#include "Styles/RotatingKaleidoscopeStyle.h"
#include "Styles/StrobeStyle.h"
#include "Styles/ThermalStyle.h"
#include "Visualizers/PaletteMapStyle.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace lumetra::testing {

struct BuiltinStyle {
    std::string_view id;
    std::function<std::shared_ptr<Style>()> make;
};

inline const std::vector<BuiltinStyle>& builtinStyles() {
    static const std::vector<BuiltinStyle> list = {
        {"passthrough", made<PassthroughStyle>},
        {"palette-map", made<PaletteMapStyle>},
        {"desaturate", made<DesaturateStyle>},
        {"edges", made<EdgesStyle>},
        {"thermal", made<ThermalStyle>},
        {"kaleidoscope", made<KaleidoscopeStyle>},
        {"bloom", made<BloomStyle>},
        {"posterize", made<PosterizeStyle>},
        {"halftone", made<HalftoneStyle>},
        {"film-grain", made<FilmGrainStyle>},
        {"floating-dust", made<FloatingDustStyle>},
        {"cinematic-dust", made<CinematicDustStyle>},
        {"atmospheric-haze", made<AtmosphericHazeStyle>},
        {"ash-particles", made<AshParticlesStyle>},
        {"embers", made<EmbersStyle>},
        {"pulsing-thermal", made<PulsingThermalStyle>},
        {"rotating-kaleidoscope", made<RotatingKaleidoscopeStyle>},
        {"chromatic-throb", made<ChromaticThrobStyle>},
        {"person-darken", made<PersonDarkenStyle>},
        {"person-blur", made<PersonBlurStyle>},
        {"strobe", made<StrobeStyle>},
        {"beat-invert-kick", made<BeatInvertKickStyle>},
        {"beat-zoom-punch", made<BeatZoomPunchStyle>},
        {"beat-color-strike", made<BeatColorStrikeStyle>},
        {"beat-blackout-drop", made<BeatBlackoutDropStyle>},
        {"beat-smear-hit", made<BeatSmearHitStyle>},
        {"mirror-h", made<MirrorHStyle>},
        {"mirror-v", made<MirrorVStyle>},
        {"quad-mirror", made<QuadMirrorStyle>},
    };
    return list;
}

// A stage-like picture over (0, 0, width, height), drawn from generators in proportion to the
// width: a dark diagonal gradient, two soft lights, a hard-edged panel and a bright figure. The
// same picture at any size, so renders at two sizes can be compared.
inline Image cameraLikePicture(double width, double height) {
    double u = width / 1920;
    Rect frame{0, 0, width, height};
    Image picture = Image::smoothLinearGradient({0, 0}, {width, height}, {0.08f, 0.06f, 0.2f, 1},
                                                {0.55f, 0.4f, 0.3f, 1});
    auto light = [&](double x, double y, double r, Color c) {
        return Image::gaussianGradient({x * u, y * u}, c, Color::clear(), r * u);
    };
    picture =
        light(520, 700, 420, {1, 0.75f, 0.45f, 0.9f}).composited(CompositeMode::screen, picture);
    picture =
        light(1500, 300, 360, {0.3f, 0.5f, 1, 0.8f}).composited(CompositeMode::screen, picture);
    picture = Image::constantColor({0.9f, 0.9f, 0.85f, 1})
                  .cropped({1300 * u, 560 * u, 360 * u, 220 * u})
                  .composited(CompositeMode::sourceOver, picture);
    picture = light(900, 480, 260, {0.95f, 0.3f, 0.25f, 1})
                  .composited(CompositeMode::sourceOver, picture);
    return picture.cropped(frame);
}

// The person mask that goes with the figure of cameraLikePicture: white over it, black around.
inline Image cameraLikeMask(double width, double height) {
    double u = width / 1920;
    return Image::gaussianGradient({900 * u, 480 * u}, Color::white(), Color::black(), 300 * u)
        .cropped({0, 0, width, height});
}

}  // namespace lumetra::testing
