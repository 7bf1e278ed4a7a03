// Looks 17 to 31 of the stage show pack: cost medium. Most recolour, mirror, fold or duplicate
// the picture; the duplication looks read the source once per copy ("viz-echo-carousel" up to
// nine times, "viz-color-delay-stack" nine counting the unshifted picture,
// "viz-dream-duplication-field" seven) and the noise looks evaluate fbm twice per pixel.

#include "Visualizers/StageShowPackLook.h"

namespace lumetra {

namespace {

// Used only by the frequencyFence row, whose kernel ends in greyLayer: colour and alpha carry the
// same value, so a dark pixel adds nothing and a lit one brightens what lies below. With W at 1920
// and 64 bars a band is 30 pixels wide, so a pixel at x 100.5 falls in band 3 and reads the luma
// at x 105 on its own row. A luma of 0.5 times height 0.9 gives 0.45, and with b at 0 the pixel is
// lit only if it lies in the top 45 percent of the frame.
constexpr VisualizerBlend screen = VisualizerBlend::screen;
// The rows with this blend have kernels that end in opaque, so alpha is 1 and the result covers
// what lies below. Whatever should remain of the picture must therefore be mixed in by the kernel
// itself, as colorDelayStack does with its last read at c. Where such a kernel shapes contrast
// with pow, the base goes through sat first, because GLSL leaves pow undefined for a negative
// base. In echoCarousel the test k < copies does that job: it keeps 1 - k / count above zero.
constexpr VisualizerBlend sourceOver = VisualizerBlend::sourceOver;
// The cost is mostly source reads: edge takes four, so smokeXray makes five and negativeFlashTrace
// seven. The copy loops run to a constant bound and test the count inside: with copies at 5,
// echoCarousel makes nine passes but reads the source only for k from 0 to 4. At the default fade
// of 0.55 the exponent is 1.25, so the weights fall from 1 for the first copy to about 0.13 for
// the fifth. The angles are turned on outside the test, once a pass, so pass k holds the k-th step
// without evaluating cos and sin again.
constexpr PerformanceCost medium = PerformanceCost::medium;
// Optional last value of a parameter entry, after id, label, range, number format and default. It
// is given for two offsets and a radius, which the kernels add to destCoord() positions without
// scaling by W or H. In negativeFlashTrace the default offset 34 times trail 0.5 gives a reach of
// 17 pixels: the kernel reads 17 pixels to the left at weight 0.65 and 10.2 to the right at weight
// 0.45, and keeps the brightest of these and the pixel's own luma.
constexpr bool pixels = true;

}  // namespace

// Parameters match the kernel's arguments between src and W by position, not by name: "float"
// arrives as drift, "mix" as mixAmount and "edge" as edgeAmount. Reordering a list therefore means
// reordering the signature too. The kernel texts call fbm, edge, opaque and turned, which exist
// only once makeAll has put common() in front. Copy looks divide by the sum of their weights, so
// brightness does not grow with the count: in dreamDuplicationField, opacity 0.72 and 4 copies
// give the picture 0.676 and the echoes 0.576, 0.432, 0.288 and 0.144, and the sum is divided by
// 2.116.
std::vector<StageShowPackLook> StageShowPackVisualizers::mediumCostLooks() {
    // clang-format off
    return {
        {"viz-smoke-xray", "Smoke X-Ray", sourceOver, medium,
         {{"invert", "Invert", {0, 1}, "%.2f", 0.72},
          {"blur", "Soft Warp", {0, 1}, "%.2f", 0.38},
          {"blue", "Blue", {0, 1}, "%.2f", 0.45},
          {"detail", "Detail", {0, 3}, "%.2f", 0.75},
          {"wash", "Wash", {0, 1}, "%.2f", 0.65},
          {"flow", "Flow", {-3, 3}, "%.2f", 0.45}},
         R"(
// A soft inverted X-ray of the picture drifting in smoke.
kernel vec4 smokeXray(Sampler src, float invert, float blur, float blue, float detail,
                      float wash, float flow, float W, float H, float t, float b) {
    vec2 c = destCoord();
    float n = fbm(0.012 * c + vec2(t * flow, 0.4 * t * flow));
    vec2 q = c + vec2(n - 0.5, fbm(0.011 * c.yx) - 0.5) * blur * 45.0;
    float l = lum(src, q);
    float inv = mix(l, 1.0 - l, invert);
    float s = mix(inv + edge(src, q) * detail, 1.0, wash * sstep(0.35, 1.0, inv + 0.2 * b));
    return opaque(sat(mix(vec3(s), vec3(0.76 * s, 0.88 * s, s), blue)));
}
)"},
        {"viz-infrared-pulse-map", "Infrared Pulse Map", sourceOver, medium,
         {{"gain", "Gain", {0.2, 4}, "%.2f", 1.6},
          {"contours", "Contours", {2, 24}, "%.0f", 8},
          {"red", "Red", {0, 1}, "%.2f", 0.65},
          {"blue", "Blue", {0, 1}, "%.2f", 0.4},
          {"edge", "Edge", {0, 3}, "%.2f", 0.65},
          {"pulse", "Pulse", {0, 2}, "%.2f", 0.8}},
         R"(
// A thermal-camera map of the picture's luma with contour bands.
kernel vec4 infraredPulseMap(Sampler src, float gain, float contours, float red, float blue,
                             float edgeAmount, float pulse, float W, float H, float t,
                             float b) {
    vec2 c = destCoord();
    float l = sat(lum(src, c) * gain + 0.15 * b * pulse);
    float bands = 1.0 - sstep(0.02, 0.12, abs(fract(l * contours) - 0.5));
    vec3 cold = vec3(0.05, 0.18, 0.8) * blue;
    vec3 hot = vec3(1.0, 0.2, 0.05) * red + vec3(sstep(0.72, 1.0, l));
    vec3 colour = mix(cold, hot, sstep(0.15, 0.95, l)) + 0.18 * bands +
                  edge(src, c) * edgeAmount;
    return opaque(sat(colour));
}
)"},
        {"viz-void-emboss", "Void Emboss", sourceOver, medium,
         {{"depth", "Depth", {0, 8}, "%.2f", 2.4},
          {"dark", "Dark", {0, 1}, "%.2f", 0.72},
          {"rim", "Rim", {0, 3}, "%.2f", 1.1},
          {"angle", "Light Angle", {-3.14, 3.14}, "%.2f", -0.8},
          {"grain", "Grain", {0, 1}, "%.2f", 0.22},
          {"flash", "Flash", {0, 2}, "%.2f", 0.38}},
         R"(
// A relief of the picture lit from one side out of darkness, with grain renewed 40 times a
// second. The edge term comes from the gradient's own four reads.
kernel vec4 voidEmboss(Sampler src, float depth, float dark, float rim, float angle,
                       float grain, float flash, float W, float H, float t, float b) {
    vec2 c = destCoord();
    float dx = lum(src, c + vec2(1.0, 0.0)) - lum(src, c - vec2(1.0, 0.0));
    float dy = lum(src, c + vec2(0.0, 1.0)) - lum(src, c - vec2(0.0, 1.0));
    vec2 light = vec2(cos(angle), sin(angle));
    float shade = dot(normalize(vec2(dx, dy) + 0.0001), light) * 0.5 + 0.5;
    float e = sat((abs(dx) + abs(dy)) * 3.0);
    float s = (shade * depth * e + lum(src, c) * (1.0 - dark) + e * rim + b * flash) *
              (0.55 + e) + (hash21(floor(c) + floor(40.0 * t)) - 0.5) * grain;
    return opaque(vec3(s));
}
)"},
        {"viz-frequency-fence", "Frequency Fence", screen, medium,
         {{"bars", "Bars", {8, 160}, "%.0f", 64},
          {"height", "Height", {0, 2}, "%.2f", 0.9},
          {"jitter", "Jitter", {0, 1}, "%.2f", 0.36},
          {"edge", "Edge", {0, 3}, "%.2f", 0.85},
          {"glow", "Glow", {0, 3}, "%.2f", 1.2},
          {"speed", "Speed", {-4, 4}, "%.2f", 0.8}},
         R"(
// A fence of vertical bars, one per band of the width, lit from the top edge down to the
// band's luma × height of the picture.
kernel vec4 frequencyFence(Sampler src, float bars, float height, float jitter,
                           float edgeAmount, float glow, float speed, float W, float H,
                           float t, float b) {
    vec2 c = destCoord();
    float bandWidth = W / max(1.0, bars);
    float band = floor(c.x / bandWidth);
    float level = lum(src, vec2((band + 0.5) * bandWidth, c.y));
    float amp = level * height + hash21(vec2(band, floor(12.0 * t))) * jitter * b;
    float bar = 1.0 - c.y / H <= amp ? 1.0 : 0.0;
    float line = 1.0 - sstep(0.02, 0.18, abs(fract(c.x / bandWidth) - 0.5));
    float s = bar * line * glow +
              edge(src, c + vec2(8.0 * sin(t * speed + band), 0.0)) * edgeAmount;
    return greyLayer(s);
}
)"},
        {"viz-negative-flash-trace", "Negative Flash Trace", sourceOver, medium,
         {{"flash", "Flash", {0, 2}, "%.2f", 0.9},
          {"invert", "Invert", {0, 1}, "%.2f", 0.65},
          {"trail", "Trail", {0, 1}, "%.2f", 0.5},
          {"offset", "Offset", {0, 140}, "%.2f", 34, pixels},
          {"contrast", "Contrast", {0.5, 4}, "%.2f", 1.7},
          {"cold", "Cold", {0, 1}, "%.2f", 0.42}},
         R"(
// The picture with horizontal light trails, flipping toward its negative on the beat.
kernel vec4 negativeFlashTrace(Sampler src, float flash, float invert, float trail,
                               float offsetPixels, float contrast, float cold, float W,
                               float H, float t, float b) {
    vec2 c = destCoord();
    float reach = offsetPixels * trail;
    float s = max(lum(src, c), max(0.65 * lum(src, c - vec2(reach, 0.0)),
                                   0.45 * lum(src, c + vec2(0.6 * reach, 0.0))));
    s = pow(sat(s * contrast), 1.2);
    s = mix(s, 1.0 - s, invert * (0.3 + b * flash)) + 0.55 * edge(src, c);
    return opaque(sat(mix(vec3(s), vec3(0.78 * s, 0.9 * s, s), cold)));
}
)"},
        {"viz-prism-mirror-drift", "Prism Mirror Drift", sourceOver, medium,
         {{"mirrors", "Mirrors", {2, 18}, "%.0f", 6},
          {"zoom", "Zoom", {0.35, 2.5}, "%.2f", 1.05},
          {"rotate", "Rotate", {-2, 2}, "%.2f", 0.22},
          {"color", "Color", {0, 1.5}, "%.2f", 0.72},
          {"soft", "Soft Mix", {0, 1}, "%.2f", 0.52},
          {"wave", "Wave", {0, 1.5}, "%.2f", 0.35}},
         R"(
// A rotating mirror kaleidoscope of the picture in prism colours.
kernel vec4 prismMirrorDrift(Sampler src, float mirrors, float zoom, float rotate, float color,
                             float soft, float wave, float W, float H, float t, float b) {
    vec2 c = destCoord();
    float m = min(W, H);
    vec2 centre = 0.5 * vec2(W, H);
    vec2 p = (c - centre) / m * zoom;
    float r = length(p);
    float a = foldAngle(atan(p.y, p.x) + t * rotate, 6.2831853 / max(1.0, mirrors));
    a += sin(10.0 * r + 1.2 * t) * wave * 0.18;
    vec3 s = sampleImage(src, centre + vec2(cos(a), sin(a)) * r * m).rgb;
    vec3 prism = 0.5 + 0.5 * cos(vec3(0.0, 2.1, 4.2) + 7.0 * r + 0.8 * t);
    vec3 colour = mix(s, s * prism * 1.35, color);
    return opaque(mix(colour, vec3(luma(s)), soft * 0.35));
}
)"},
        {"viz-echo-carousel", "Echo Carousel", sourceOver, medium,
         {{"copies", "Copies", {2, 9}, "%.0f", 5},
          {"radius", "Radius", {0, 240}, "%.2f", 72, pixels},
          {"spin", "Spin", {-3, 3}, "%.2f", 0.45},
          {"color", "Color Split", {0, 1.5}, "%.2f", 0.65},
          {"fade", "Fade", {0, 1}, "%.2f", 0.55},
          {"scale", "Scale", {0.3, 2.5}, "%.2f", 1}},
         R"(
// Up to nine rotating, tinted copies of the picture averaged, the later ones fainter.
kernel vec4 echoCarousel(Sampler src, float copies, float radius, float spin, float color,
                         float fade, float scale, float W, float H, float t, float b) {
    vec2 c = destCoord();
    vec2 centre = 0.5 * vec2(W, H);
    float count = max(1.0, copies);
    // Copy k turns by 2π k / count from t × spin; its tint's angles by 1.7 k.
    vec2 direction = vec2(cos(t * spin), sin(t * spin));
    vec2 directionStep = vec2(cos(6.2831853 / count), sin(6.2831853 / count));
    vec3 tintPhase = vec3(0.0, 2.0, 4.0) + 0.7 * t;
    vec3 tintCos = cos(tintPhase), tintSin = sin(tintPhase);
    const vec2 tintStep = vec2(cos(1.7), sin(1.7));
    vec3 sum = vec3(0.0);
    float weights = 0.0;
    for (int i = 0; i < 9; ++i) {
        float k = float(i);
        if (k < copies) {
            vec2 off = direction * radius * (0.35 + k / count);
            vec3 s = sampleImage(src, centre + (c - centre - off) / (scale + 0.025 * k)).rgb;
            vec3 tint = 0.55 + 0.45 * tintCos;
            float w = pow(1.0 - k / count, 0.7 + fade);
            sum += mix(s, s * tint * 1.4, color) * w;
            weights += w;
        }
        direction = turned(direction, directionStep);
        turn(tintCos, tintSin, tintStep);
    }
    return opaque(sum / max(weights, 0.001));
}
)"},
        {"viz-liquid-duplex", "Liquid Duplex", sourceOver, medium,
         {{"warp", "Warp", {0, 2}, "%.2f", 0.72},
          {"flow", "Flow", {-4, 4}, "%.2f", 0.55},
          {"mirror", "Mirror Mix", {0, 1}, "%.2f", 0.62},
          {"cyan", "Cyan/Magenta", {0, 1.5}, "%.2f", 0.7},
          {"soft", "Softness", {0, 1}, "%.2f", 0.38},
          {"contrast", "Contrast", {0.5, 3}, "%.2f", 1.25}},
         R"(
// The picture and its left-right mirror image flowing through each other in cyan and magenta.
kernel vec4 liquidDuplex(Sampler src, float warp, float flow, float mirror, float cyan,
                         float soft, float contrast, float W, float H, float t, float b) {
    vec2 c = destCoord();
    float nA = fbm(0.009 * c + vec2(t * flow, 0.25 * t * flow));
    float nB = fbm(0.011 * c.yx - vec2(0.35 * t * flow, t * flow));
    vec2 off = vec2(nA - 0.5, nB - 0.5) * warp * 120.0;
    vec3 A = sampleImage(src, c + off).rgb;
    vec3 B = sampleImage(src, vec2(W - c.x, c.y) - 0.8 * off).rgb;
    vec3 colour = mix(A, B, mirror);
    colour = mix(colour, A * vec3(0.65, 1.0, 1.0) + B * vec3(1.0, 0.45, 0.82) * mirror,
                 cyan * 0.55);
    colour = mix(colour, vec3(luma(A)), soft * 0.3);
    return opaque(pow(sat(colour), vec3(1.0 / max(contrast, 0.01))));
}
)"},
        {"viz-chroma-river", "Chroma River", sourceOver, medium,
         {{"flow", "Flow", {-4, 4}, "%.2f", 0.75},
          {"bend", "Bend", {0, 2}, "%.2f", 0.65},
          {"palette", "Palette", {0, 1.5}, "%.2f", 0.95},
          {"smear", "Smear", {0, 1}, "%.2f", 0.42},
          {"waves", "Waves", {2, 32}, "%.0f", 12},
          {"contrast", "Contrast", {0.5, 3}, "%.2f", 1.15}},
         R"(
// The picture flowing in horizontal waves with a smeared trail, recoloured by a cosine
// palette.
kernel vec4 chromaRiver(Sampler src, float flow, float bend, float palette, float smear,
                        float waves, float contrast, float W, float H, float t, float b) {
    vec2 c = destCoord();
    float y = c.y / H;
    vec2 q = c + vec2(sin(y * waves + t * flow) * bend * 80.0,
                      sin(0.008 * c.x + 0.7 * t * flow) * bend * 35.0);
    vec3 M = mix(sampleImage(src, q).rgb, sampleImage(src, q - vec2(80.0 * smear, 0.0)).rgb,
                 smear);
    float l = luma(M);
    vec3 pal = 0.5 + 0.5 * cos(vec3(0.0, 2.35, 4.1) + 8.0 * y + t * flow + 4.0 * l);
    return opaque(pow(sat(mix(M, pal * l * 1.6, palette)), vec3(1.0 / max(contrast, 0.01))));
}
)"},
        {"viz-orbiting-tiles", "Orbiting Tiles", sourceOver, medium,
         {{"tiles", "Tiles", {2, 14}, "%.0f", 5},
          {"orbit", "Orbit", {0, 1.5}, "%.2f", 0.55},
          {"rotate", "Rotate", {-3, 3}, "%.2f", 0.35},
          {"color", "Color", {0, 1.5}, "%.2f", 0.55},
          {"scale", "Scale", {0.5, 3}, "%.2f", 1.2},
          {"seams", "Seams", {0, 1}, "%.2f", 0.18}},
         R"(
// A grid of tiles, each showing the whole picture orbiting inside it with its own tint, with
// mid-grey seams.
kernel vec4 orbitingTiles(Sampler src, float tiles, float orbit, float rotate, float color,
                          float scale, float seams, float W, float H, float t, float b) {
    vec2 c = destCoord();
    vec2 size = vec2(W, H);
    vec2 uv = c / size;
    vec2 cell = floor(uv * tiles);
    vec2 f = fract(uv * tiles) - 0.5;
    float h = hash21(cell);
    float a = t * rotate + 6.2831853 * h;
    vec2 q = fract((f + 0.5 + vec2(cos(a), sin(a)) * orbit * 0.35) / scale) * size;
    vec3 s = sampleImage(src, q).rgb;
    vec3 tint = 0.55 + 0.45 * cos(vec3(0.0, 2.1, 4.2) + 6.0 * h + 0.5 * t);
    vec3 colour = mix(s, s * tint * 1.35, color);
    float border = sstep(0.48, 0.5, max(abs(f.x), abs(f.y)));
    return opaque(mix(colour, vec3(0.5), border * seams));
}
)"},
        {"viz-soft-feedback-lattice", "Soft Feedback Lattice", sourceOver, medium,
         {{"lattice", "Lattice", {4, 60}, "%.0f", 18},
          {"drift", "Drift", {-4, 4}, "%.2f", 0.65},
          {"feedback", "Feedback", {0, 1}, "%.2f", 0.58},
          {"color", "Color", {0, 1.5}, "%.2f", 0.72},
          {"warp", "Warp", {0, 1.5}, "%.2f", 0.48},
          {"brightness", "Brightness", {0.2, 2}, "%.2f", 1.05}},
         R"(
// A lattice of cells, each a drifting fragment of the picture with a soft echo.
kernel vec4 softFeedbackLattice(Sampler src, float lattice, float drift, float feedback,
                                float color, float warp, float brightness, float W, float H,
                                float t, float b) {
    vec2 c = destCoord();
    vec2 size = vec2(W, H);
    vec2 uv = c / size;
    vec2 grid = floor(uv * lattice);
    vec2 f = fract(uv * lattice);
    vec2 wave = vec2(sin(t * drift + 0.7 * grid.y), cos(0.8 * t * drift + 0.6 * grid.x));
    vec2 q = (f + wave * warp * 0.12 + grid / lattice) * size;
    vec3 base = sampleImage(src, q).rgb;
    vec3 echo = sampleImage(src, q + wave.yx * 90.0 * feedback).rgb;
    vec3 tint = 0.5 + 0.5 * cos(vec3(0.0, 2.0, 4.0) + 0.4 * grid.x + 0.7 * grid.y + 0.4 * t);
    vec3 colour = mix(base, echo, feedback);
    colour = mix(colour, colour * tint * 1.45, color);
    return opaque(sat(colour * brightness));
}
)"},
        {"viz-spectral-butterfly", "Spectral Butterfly", sourceOver, medium,
         {{"fold", "Fold", {0, 2}, "%.2f", 0.9},
          {"wing", "Wing", {0, 2}, "%.2f", 0.7},
          {"color", "Color", {0, 1.5}, "%.2f", 0.95},
          {"motion", "Motion", {-4, 4}, "%.2f", 0.55},
          {"zoom", "Zoom", {0.4, 2.8}, "%.2f", 1.05},
          {"soft", "Soft", {0, 1}, "%.2f", 0.45}},
         R"(
// The picture folded left-right with flapping wings and a spectral palette.
kernel vec4 spectralButterfly(Sampler src, float fold, float wing, float color, float motion,
                              float zoom, float soft, float W, float H, float t, float b) {
    vec2 c = destCoord();
    float m = min(W, H);
    vec2 centre = 0.5 * vec2(W, H);
    vec2 p = (c - centre) / m * zoom;
    p.x = abs(p.x);
    float flap = sin(2.0 * t * motion + 5.0 * p.y) * wing * 0.22;
    vec2 q = vec2(p.x + flap * (1.0 - abs(p.y)), p.y + sin(8.0 * p.x + t) * fold * 0.05);
    vec3 A = sampleImage(src, centre + q * m).rgb;
    vec3 B = sampleImage(src, centre + vec2(-q.x, q.y) * m).rgb;
    float l = 0.5 * (luma(A) + luma(B));
    vec3 pal = 0.5 + 0.5 * cos(vec3(0.0, 2.2, 4.4) + 5.0 * p.y + 0.7 * t);
    vec3 colour = mix(mix(A, B, 0.5), pal * l * 1.7, color);
    return opaque(mix(colour, vec3(l), soft * 0.28));
}
)"},
        {"viz-color-delay-stack", "Color Delay Stack", sourceOver, medium,
         {{"offset", "Offset", {0, 180}, "%.2f", 46, pixels},
          {"copies", "Copies", {2, 8}, "%.0f", 5},
          {"angle", "Angle", {-3.14, 3.14}, "%.2f", 0},
          {"color", "Color", {0, 1.5}, "%.2f", 0.82},
          {"mix", "Mix", {0, 1}, "%.2f", 0.62},
          {"wave", "Wave", {0, 1.5}, "%.2f", 0.35}},
         R"(
// Up to eight tinted copies stacked along one direction, mixed over the unshifted picture.
kernel vec4 colorDelayStack(Sampler src, float offsetPixels, float copies, float angle,
                            float color, float mixAmount, float wave, float W, float H,
                            float t, float b) {
    vec2 c = destCoord();
    float count = max(1.0, copies);
    vec2 dir = vec2(cos(angle), sin(angle));
    // Copy k's wave and tint angles step by 1 and 1.35 radians.
    float wavePhase = 0.012 * c.y + 0.9 * t;
    vec2 waveAngle = vec2(cos(wavePhase), sin(wavePhase));
    const vec2 waveStep = vec2(cos(1.0), sin(1.0));
    vec3 tintPhase = vec3(0.0, 2.1, 4.2) + 0.55 * t;
    vec3 tintCos = cos(tintPhase), tintSin = sin(tintPhase);
    const vec2 tintStep = vec2(cos(1.35), sin(1.35));
    vec3 sum = vec3(0.0);
    float weights = 0.0;
    for (int i = 0; i < 8; ++i) {
        float k = float(i);
        if (k < copies) {
            vec2 q = c - dir * offsetPixels * k / count + vec2(0.0, waveAngle.y * wave * 30.0);
            vec3 s = sampleImage(src, q).rgb;
            vec3 tint = 0.55 + 0.45 * tintCos;
            float w = 1.0 - k / count;
            sum += mix(s, s * tint * 1.45, color) * w;
            weights += w;
        }
        waveAngle = turned(waveAngle, waveStep);
        turn(tintCos, tintSin, tintStep);
    }
    vec3 stacked = sum / max(weights, 0.001);
    return opaque(sat(mix(sampleImage(src, c).rgb, stacked, mixAmount)));
}
)"},
        {"viz-kaleido-iris-flow", "Kaleido Iris Flow", sourceOver, medium,
         {{"segments", "Segments", {3, 32}, "%.0f", 12},
          {"iris", "Iris", {0, 1.5}, "%.2f", 0.58},
          {"rotation", "Rotation", {-3, 3}, "%.2f", 0.28},
          {"color", "Color", {0, 1.5}, "%.2f", 0.74},
          {"zoom", "Zoom", {0.35, 3}, "%.2f", 1.05},
          {"ripple", "Ripple", {0, 1.5}, "%.2f", 0.45}},
         R"(
// A kaleidoscope with an opening iris and ripples, in palette colours, vignetted; the
// rippled radius is the one read, coloured and vignetted.
kernel vec4 kaleidoIrisFlow(Sampler src, float segments, float iris, float rotation,
                            float color, float zoom, float ripple, float W, float H, float t,
                            float b) {
    vec2 c = destCoord();
    float m = min(W, H);
    vec2 centre = 0.5 * vec2(W, H);
    vec2 p = (c - centre) / m * zoom;
    float a = foldAngle(atan(p.y, p.x) + t * rotation, 6.2831853 / max(1.0, segments));
    float r = length(p);
    r += sin(18.0 * r - 1.6 * t) * ripple * 0.025 + iris * sin(3.0 * a + t) * 0.04;
    vec3 s = sampleImage(src, centre + vec2(cos(a), sin(a)) * r * m).rgb;
    vec3 pal = 0.5 + 0.5 * cos(vec3(0.0, 2.4, 4.1) + 8.0 * r + 2.0 * a + 0.4 * t);
    return opaque(sat(mix(s, s * pal * 1.55, color) * sstep(0.95, 0.05, r)));
}
)"},
        {"viz-dream-duplication-field", "Dream Duplication Field", sourceOver, medium,
         {{"copies", "Copies", {2, 7}, "%.0f", 4},
          {"spread", "Spread", {0, 220}, "%.2f", 86},
          {"float", "Float", {-4, 4}, "%.2f", 0.7},
          {"color", "Color Wash", {0, 1.5}, "%.2f", 0.62},
          {"opacity", "Opacity", {0, 1}, "%.2f", 0.72},
          {"blurfeel", "Soft Echo", {0, 1}, "%.2f", 0.48}},
         R"(
// Up to six drifting, tinted echoes around each point (golden-angle steps) over the picture.
kernel vec4 dreamDuplicationField(Sampler src, float copies, float spread, float drift,
                                  float color, float opacity, float blurfeel, float W, float H,
                                  float t, float b) {
    vec2 c = destCoord();
    float count = max(1.0, copies);
    float own = 1.0 - 0.45 * opacity;
    vec3 sum = sampleImage(src, c).rgb * own;
    float weights = own;
    // Echo k's angle a = 2.399963 k + t × drift × (0.25 + 0.05 k) steps by 2.399963 +
    // 0.05 t × drift from echo to echo; a and 0.83 a turn, and so do the tint's angles, by 1.
    float a1 = 2.399963 + t * drift * 0.3;
    float aStep = 2.399963 + 0.05 * t * drift;
    vec2 angle = vec2(cos(a1), sin(a1));
    vec2 angleStep = vec2(cos(aStep), sin(aStep));
    vec2 bent = vec2(cos(0.83 * a1), sin(0.83 * a1));
    vec2 bentStep = vec2(cos(0.83 * aStep), sin(0.83 * aStep));
    vec3 tintPhase = vec3(1.0, 3.0, 5.0) + 0.35 * t;
    vec3 tintCos = cos(tintPhase), tintSin = sin(tintPhase);
    const vec2 tintStep = vec2(cos(1.0), sin(1.0));
    for (int i = 1; i <= 6; ++i) {
        float k = float(i);
        if (k <= copies) {
            vec3 s = sampleImage(src, c - vec2(angle.x, bent.y) * spread * k / count).rgb;
            vec3 tint = 0.58 + 0.42 * tintCos;
            float w = opacity * (1.0 - k / (copies + 1.0));
            sum += mix(s, s * tint * 1.25, color) * w;
            weights += w;
        }
        angle = turned(angle, angleStep);
        bent = turned(bent, bentStep);
        turn(tintCos, tintSin, tintStep);
    }
    vec3 colour = sum / max(weights, 0.001);
    return opaque(mix(colour, vec3(luma(colour)), blurfeel * 0.22));
}
)"},
    };
    // clang-format on
}

}  // namespace lumetra
