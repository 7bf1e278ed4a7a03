/*
 * Bakes the whole key into a colour cube: each cell's distance from the key, in the Cb/Cr plane or
 * in luma, becomes its alpha, and chroma cells near the key also lose tint. apply takes a snapshot
 * of the settings, rebuilds the cube when they differ from the cached ones, and looks the frame up
 * in it. Only then, with slot placement and a provider that returns a picture, is the result laid
 * over that picture. Placement and slot are not part of the snapshot, so changing them costs no
 * rebuild.
 */
#include "Effects/KeyEffect.h"

#include "Effects/LockedParameter.h"
#include "Platform/Image/ImageFilters.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

// t²(3 − 2t) of (x − e0) / (e1 − e0) clamped; a step at e0 when e1 ≤ e0.
double smoothstep(double e0, double e1, double x) {
    // With softness 0 both edges coincide; the step gives a hard cut and avoids dividing by zero.
    if (e1 <= e0) {
        return x < e0 ? 0 : 1;
    }
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// The weights of cb, like those of cr, add up to 0, so greys give 0 in both and adding the same
// amount to r, g and b changes nothing.
double cb(double r, double g, double b) {
    return -0.168736 * r - 0.331264 * g + 0.5 * b;
}
double cr(double r, double g, double b) {
    return 0.5 * r - 0.418688 * g - 0.081312 * b;
}

bool usable(const Rect& r) {
    return r.width > 0 && r.height > 0 && std::isfinite(r.width);
}

}  // namespace

std::vector<TunableParameter> KeyEffect::parameters() {
    return {
        lockedParameter("mode", "Mode (0 chroma, 1 luma)", {0, 1}, 0, mode_, "%.0f"),
        lockedParameter("keyHue", "Key Hue", {0, 360}, 120, keyHue_, "%.0f"),
        lockedParameter("keySaturation", "Key Saturation", {0, 1}, 0.7, keySaturation_),
        lockedParameter("keyLuma", "Key Luma", {0, 1}, 0, keyLuma_),
        lockedParameter("tolerance", "Tolerance", {0, 1}, 0.2, tolerance_),
        lockedParameter("softness", "Softness", {0, 1}, 0.1, softness_),
        lockedParameter("spill", "Spill", {0, 1}, 0.5, spill_),
        lockedParameter("placement", "Placement (0 visualizer, 1 slot)", {0, 1}, 0, placement_,
                        "%.0f"),
        lockedParameter("backgroundSlot", "Background Slot", {1, 9}, 1, backgroundSlot_, "%.0f"),
    };
}

// The values are read one after another, so changes from another thread may be caught halfway; the
// next frame's snapshot then differs and the cube is built again.
KeyEffect::Settings KeyEffect::settings() const {
    return {
        .luma = mode_.get() >= 0.5,
        .hue = keyHue_.get(),
        .saturation = keySaturation_.get(),
        .keyLuma = keyLuma_.get(),
        .tolerance = tolerance_.get(),
        .softness = softness_.get(),
        .spill = spill_.get(),
    };
}

std::vector<float> KeyEffect::cubeData(const Settings& s) {
    constexpr int n = cubeDimension;
    std::vector<float> cells(std::size_t(n) * n * n * 4);
    // The key colour: hue, saturation and value 1.
    const double h = std::fmod(std::fmod(s.hue, 360.0) + 360.0, 360.0);
    const double sector = h / 60;
    const double c = s.saturation;
    const double x = c * (1 - std::abs(std::fmod(sector, 2.0) - 1));
    // These starting values are the ones for sector 5 (hues from 300 to below 360), which the
    // switch leaves to its default.
    double r1 = c, g1 = 0, b1 = x;
    switch (int(sector)) {
        case 0:
            r1 = c, g1 = x, b1 = 0;
            break;
        case 1:
            r1 = x, g1 = c, b1 = 0;
            break;
        case 2:
            r1 = 0, g1 = c, b1 = x;
            break;
        case 3:
            r1 = 0, g1 = x, b1 = c;
            break;
        case 4:
            r1 = x, g1 = 0, b1 = c;
            break;
        default:
            break;
    }
    // Adding 1 − c lifts the largest channel to 1. Hue 120 with saturation 0.7 is sector 2 with x
    // = 0, so (0, 0.7, 0) becomes (0.3, 1, 0.3).
    const double kr = r1 + (1 - c), kg = g1 + (1 - c), kb = b1 + (1 - c);
    const double keyCb = cb(kr, kg, kb), keyCr = cr(kr, kg, kb);
    const double edge = s.tolerance + s.softness;
    std::size_t at = 0;
    for (int bi = 0; bi < n; ++bi) {
        for (int gi = 0; gi < n; ++gi) {
            for (int ri = 0; ri < n; ++ri) {
                const double r = ri / double(n - 1), g = gi / double(n - 1), b = bi / double(n - 1);
                const double y = 0.299 * r + 0.587 * g + 0.114 * b;
                const double d = s.luma ? std::abs(y - s.keyLuma)
                                        : std::hypot(cb(r, g, b) - keyCb, cr(r, g, b) - keyCr);
                // With tolerance 0.2 and softness 0.1, a distance up to 0.2 is transparent, 0.25
                // gives alpha 0.5, and 0.3 or more is opaque.
                const double a = smoothstep(s.tolerance, edge, d);
                double outR = r, outG = g, outB = b;
                if (!s.luma) {
                    // Colours near the key lose their tint toward the luma.
                    const double w = s.spill * (1 - smoothstep(edge, edge + 0.25, d));
                    // The weight is the full spill up to the edge and reaches 0 at 0.25 beyond it;
                    // with spill 0.5 it is 0.25 halfway. Moving all three channels toward y by the
                    // same share keeps the luma.
                    outR = r + (y - r) * w;
                    outG = g + (y - g) * w;
                    outB = b + (y - b) * w;
                }
                cells[at++] = float(outR);
                cells[at++] = float(outG);
                cells[at++] = float(outB);
                cells[at++] = float(a);
            }
        }
    }
    return cells;
}

Image KeyEffect::key(const Image& image, const ColorCubeTable& table) {
    return ImageFilters::colorCube(image, table).cropped(image.extent());
}

Image KeyEffect::place(const Image& keyed, const Image& background) {
    const Rect f = keyed.extent(), b = background.extent();
    if (!usable(f) || !usable(b)) {
        return keyed;
    }
    const double s = std::max(f.width / b.width, f.height / b.height);
    // The background goes to the origin first, so that scaling does not shift it. A 640×480
    // picture behind a 1920×1080 frame is scaled by 3 to 1920×1440 and moved up or down by 180 to
    // centre it.
    const Image filled = background.transformed(
        AffineTransform::translation(-b.x, -b.y)
            .then(AffineTransform::scale(s, s))
            .then(AffineTransform::translation(f.x + (f.width - s * b.width) / 2,
                                               f.y + (f.height - s * b.height) / 2)));
    return keyed.composited(CompositeMode::sourceOver, filled).cropped(f);
}

void KeyEffect::apply(EffectFrame& frame, const StyleContext&) {
    const Settings current = settings();
    // An empty cube counts as stale even when the settings are unchanged, so an upload that left
    // it empty is tried again on the next frame.
    if (!cachedSettings_ || *cachedSettings_ != current || cachedCube_.isEmpty()) {
        cachedCube_.upload(cubeDimension, cubeData(current));
        cachedSettings_ = current;
        ++cubeBuilds_;
    }
    Image result = key(frame.image, cachedCube_);
    const double slot = backgroundSlot_.get();
    // The finite check and the clamp keep the rounded slot within int. When the provider has no
    // picture, the keyed image keeps its transparency.
    if (placement_.get() >= 0.5 && backgroundProvider_ && std::isfinite(slot)) {
        if (std::optional<Image> background =
                backgroundProvider_(int(std::lround(std::clamp(slot, -1e6, 1e6))))) {
            result = place(result, *background);
        }
    }
    frame.image = result;
}

}  // namespace lumetra
