#include "Visualizers/SwarmFlowShader.h"

namespace lumetra::SwarmFlowShader {

std::string_view metalSource() {
    return R"(
float hash11(float x) { return fract(sin(x * 1273.123) * 43758.5453); }

float hash21(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

float vnoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    float a = hash21(i);
    float b = hash21(i + vec2(1.0, 0.0));
    float c = hash21(i + vec2(0.0, 1.0));
    float d = hash21(i + vec2(1.0, 1.0));
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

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
}

}  // namespace lumetra::SwarmFlowShader
