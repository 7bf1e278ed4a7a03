/*
 * Enlarges the picture about its centre and lays it over the original on each hit, with both scale
 * and opacity following the envelope. transformMask() runs the person mask through the same
 * apply(), so a change here moves the mask as well and keeps the two aligned.
 */
#include "Styles/BeatZoomPunchStyle.h"

#include "Render/ImageExtensions.h"
#include "Styles/BeatHitEnvelope.h"
#include "Styles/PlainParameter.h"
#include "Styles/StyleSupport.h"

namespace lumetra {

std::vector<TunableParameter> BeatZoomPunchStyle::parameters() {
    return {
        plainParameter("everyBeats", "Every Beats", {0.125, 8}, 1, everyBeats),
        plainParameter("duty", "Hold", {0.03, 0.85}, 0.24, duty),
        plainParameter("zoom", "Zoom", {0, 0.35}, 0.1, zoom),
        plainParameter("mix", "Mix", {0, 1}, 0.7, mix),
        plainParameter("curve", "Decay Curve", {0.35, 5}, 1.65, curve),
    };
}

Image BeatZoomPunchStyle::apply(const Image& image, const StyleContext& ctx) {
    if (!StyleSupport::finite({zoom, mix})) {
        return image;
    }
    double hit = BeatHitEnvelope::at(ctx, everyBeats, duty, curve);
    if (!(hit > 0.001)) {
        return image;
    }
    Rect e = image.extent();
    Point c = StyleSupport::center(e);
    // A hit of 0.5 with zoom 0.1 scales by 1.05.
    double scale = 1 + hit * zoom;
    // The centre is moved to the origin, scaled and moved back; without the two shifts the picture
    // would grow away from the origin and slide off centre. The crop cuts what grew past the
    // frame.
    Image zoomed = image
                       .transformed(AffineTransform::translation(-c.x, -c.y)
                                        .then(AffineTransform::scale(scale, scale))
                                        .then(AffineTransform::translation(c.x, c.y)))
                       .cropped(e);
    // The same hit of 0.5 with mix 0.7 gives opacity 0.35.
    Image layer = lumetraApplyingAlpha(zoomed, hit * mix);
    return StyleSupport::finish(layer.composited(CompositeMode::sourceOver, image), image);
}

}  // namespace lumetra
