/*
 * Grades one pixel on the CPU: its luma picks a colour along shadow, mid and highlight, which is
 * scaled by brightness and energy and then blended with the input by amount.
 */
#include "TestSupport/PaletteGradeReference.h"

#include <algorithm>

namespace lumetra::testing {

namespace {

double smoothstep(double e0, double e1, double x) {
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

}  // namespace

PaletteColours paletteColours(std::size_t index) {
    const ConcertPalette& p = ConcertPalettes::all()[index];
    return {p.shadow, p.mid, p.highlight, p.accent};
}

GradePixel paletteGradeReference(const GradePixel& c, const PaletteColours& colours, double amount,
                                 double contrast, double brightness) {
    const auto& [shadow, mid, highlight, accent] = colours;
    double l = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    l = std::clamp((l - 0.5) * contrast + 0.5, 0.0, 1.0);
    double energy = std::max({c[0], c[1], c[2]});
    GradePixel out{0, 0, 0, c[3]};
    for (std::size_t i = 0; i < 3; ++i) {
        double ramp = shadow[i] + (mid[i] - shadow[i]) * smoothstep(0.02, 0.56, l);
        ramp += (highlight[i] - ramp) * smoothstep(0.48, 1.0, l);
        // The two steps make a band that is zero up to luma 0.68 and again at 1; at 0.84 the
        // accent's weight is about 0.085.
        ramp += accent[i] * smoothstep(0.68, 1.0, l) * (1 - smoothstep(0.72, 1.0, l)) * 0.28;
        ramp *= brightness * (0.72 + 0.62 * l + 0.18 * energy);
        double graded = std::clamp(c[i] + (ramp - c[i]) * amount, 0.0, 1.0);
        // A premultiplied channel may not exceed alpha: 0.8 at alpha 0.5 becomes 0.5.
        out[i] = std::min(graded, c[3]);
    }
    return out;
}

}  // namespace lumetra::testing
