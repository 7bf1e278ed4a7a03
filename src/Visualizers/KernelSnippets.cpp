/*
 * Returns a view of a string literal, which lives as long as the program, so callers may keep it.
 */
#include "Visualizers/KernelSnippets.h"

namespace lumetra {

std::string_view KernelSnippets::helpers() {
    // With falling edges, sstep(1, 0, 0.25) gets k = 0.75 and returns 0.84375.
    return R"(
float luma(vec3 c) {
    return dot(c, vec3(0.2126, 0.7152, 0.0722));
}

float sat(float x) {
    return clamp(x, 0.0, 1.0);
}

vec3 sat(vec3 x) {
    return clamp(x, 0.0, 1.0);
}

// Smoothstep for either order of edges (falling from 1 to 0 when e0 > e1); a step where the
// edges meet, where the division would give no number.
float sstep(float e0, float e1, float x) {
    if (e0 == e1) {
        return x < e0 ? 0.0 : 1.0;
    }
    float k = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return k * k * (3.0 - 2.0 * k);
}
)";
}

}  // namespace lumetra
