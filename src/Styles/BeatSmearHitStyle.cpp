/*
 * Blurs the picture along one direction and lays the result over the original on each hit. The
 * envelope drives both the blur's reach and the layer's opacity, so the smear shrinks and fades at
 * once.
 */
#include "Styles/BeatSmearHitStyle.h"

#include "Platform/Image/ImageFilters.h"
#include "Render/ImageExtensions.h"
#include "Styles/BeatHitEnvelope.h"
#include "Styles/PlainParameter.h"
#include "Styles/StyleSupport.h"

namespace lumetra {

std::vector<TunableParameter> BeatSmearHitStyle::parameters() {
    std::vector<TunableParameter> list{
        plainParameter("everyBeats", "Every Beats", {0.125, 8}, 1, everyBeats),
        plainParameter("duty", "Hold", {0.02, 0.8}, 0.18, duty),
    };
    // The radius value supplies its own parameters; they are added here to keep the list in
    // display order.
    for (auto& p : radiusValue.parameters("radius", "Smear", {0, 90}, "%.2f")) {
        list.push_back(std::move(p));
    }
    list.push_back(plainParameter("angle", "Angle", {-3.14159, 3.14159}, 0, angle));
    list.push_back(plainParameter("mix", "Mix", {0, 1}, 0.4, mix));
    list.push_back(plainParameter("curve", "Decay Curve", {0.35, 5}, 1.8, curve));
    return list;
}

Image BeatSmearHitStyle::apply(const Image& image, const StyleContext& ctx) {
    // Converted before the check, so that the check covers the pixel value in use.
    double radius = radiusValue.pixels(ctx.unitScale);
    if (!StyleSupport::finite({radius, angle, mix})) {
        return image;
    }
    double hit = BeatHitEnvelope::at(ctx, everyBeats, duty, curve);
    if (!(hit > 0.001)) {
        return image;
    }
    // Clamping extends the edge pixels outward so that the blur does not mix in emptiness at the
    // border; the crop then restores the picture's size.
    Image smeared = ImageFilters::motionBlur(image.clampedToExtent(), hit * radius, angle)
                        .cropped(image.extent());
    // The hit counts twice: at 0.5, a radius of 18 pixels smears by 9, and mix 0.4 gives opacity
    // 0.2.
    Image layer = lumetraApplyingAlpha(smeared, hit * mix);
    return StyleSupport::finish(layer.composited(CompositeMode::sourceOver, image), image);
}

}  // namespace lumetra
