#pragma once

#include <array>

namespace lumetra {

// A colour with straight (not premultiplied) components in device RGB, 0 to 1.
struct Color {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 1;

    static Color clear() { return {0, 0, 0, 0}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color white() { return {1, 1, 1, 1}; }

    std::array<float, 4> premultiplied() const {
        return {red * alpha, green * alpha, blue * alpha, alpha};
    }

    friend bool operator==(const Color&, const Color&) = default;
};

// out = (r·c, g·c, b·c, a·c) + bias for the straight colour c = (R, G, B, A); each vector holds
// the weights of R, G, B and A. The default is the identity.
struct ColorMatrix {
    std::array<float, 4> r{1, 0, 0, 0};
    std::array<float, 4> g{0, 1, 0, 0};
    std::array<float, 4> b{0, 0, 1, 0};
    std::array<float, 4> a{0, 0, 0, 1};
    std::array<float, 4> bias{0, 0, 0, 0};

    // Alpha scaled by amount, colour left alone.
    static ColorMatrix alphaScale(float amount) {
        ColorMatrix m;
        m.a = {0, 0, 0, amount};
        return m;
    }

    bool isIdentity() const { return *this == ColorMatrix{}; }
    // The matrix that applies this one, then next.
    ColorMatrix then(const ColorMatrix& next) const;

    friend bool operator==(const ColorMatrix&, const ColorMatrix&) = default;
};

inline ColorMatrix ColorMatrix::then(const ColorMatrix& n) const {
    const std::array<float, 4>* mine[4] = {&r, &g, &b, &a};
    const std::array<float, 4>* theirs[4] = {&n.r, &n.g, &n.b, &n.a};
    ColorMatrix out;
    std::array<float, 4>* rows[4] = {&out.r, &out.g, &out.b, &out.a};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += (*theirs[i])[k] * (*mine[k])[j];
            }
            (*rows[i])[j] = sum;
        }
        float bias = n.bias[i];
        for (int k = 0; k < 4; ++k) {
            bias += (*theirs[i])[k] * this->bias[k];
        }
        out.bias[i] = bias;
    }
    return out;
}

}  // namespace lumetra
