#pragma once

namespace lumetra {

// The status dot's halo: from the dot's appearance it grows from 1 to 1.6 times and fades from
// full to nothing, easing out over 1.2 s, then starts again small and opaque. With reduced
// motion it stays still at scale 1, fully opaque.
struct PulseDotAnimation {
    static constexpr double period = 1.2;
    static constexpr double grownScale = 1.6;

    struct Halo {
        double scale = 1;
        double opacity = 1;
        friend bool operator==(const Halo&, const Halo&) = default;
    };

    // elapsed: seconds since the dot appeared.
    static Halo halo(double elapsed, bool reduceMotion);
    // The ease-out curve (the cubic Bézier 0, 0, 0.58, 1) at progress t in [0, 1].
    static double easeOut(double t);
};

}  // namespace lumetra
