/*
 * Supplies GLSL text for moving agents: sine hashes, value noise, a curl flow built on that noise
 * and a force taken from a mask. metalSource joins the three pieces once and hands out a view of
 * the result.
 */
#include "Visualizers/SwarmFlowShader.h"

#include "Visualizers/ComputeHashPrelude.h"

#include <string>

namespace lumetra::SwarmFlowShader {

namespace {

constexpr std::string_view hashes = R"(
float hash11(float x) { return fract(sin(x * 1273.123) * 43758.5453); }

float hash21(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
)";

constexpr std::string_view flow = R"(
vec2 curlNoise(vec2 p) {
    const float e = 0.5;
    float dnx = (vnoise(p + vec2(e, 0.0)) - vnoise(p - vec2(e, 0.0))) / (2.0 * e);
    float dny = (vnoise(p + vec2(0.0, e)) - vnoise(p - vec2(0.0, e))) / (2.0 * e);
    return vec2(dny, -dnx);
}

vec2 maskForce(sampler2D mask, vec2 pos, vec2 frameSize, float attract, float gain,
               float influence) {
    float right = texture(mask, (pos + vec2(12.0, 0.0)) / frameSize).r;
    float left = texture(mask, (pos - vec2(12.0, 0.0)) / frameSize).r;
    float down = texture(mask, (pos + vec2(0.0, 12.0)) / frameSize).r;
    float up = texture(mask, (pos - vec2(0.0, 12.0)) / frameSize).r;
    vec2 grad = vec2(right - left, down - up);
    float maskV = texture(mask, pos / frameSize).r;
    vec2 perp = vec2(-grad.y, grad.x);
    vec2 dir = mix(perp, grad, max(0.0, attract));
    if (attract < 0.0) dir = -dir;
    dir += grad * maskV * 0.6;
    return dir * gain * influence;
}
)";

}  // namespace

std::string_view metalSource() {
    // Static because the returned view points into this string. The noise text must precede the
    // flow text, since curlNoise calls vnoise.
    static const std::string source = std::string(hashes) +
                                      std::string(ComputeHashPrelude::valueNoiseSource()) +
                                      std::string(flow);
    return source;
}

}  // namespace lumetra::SwarmFlowShader
