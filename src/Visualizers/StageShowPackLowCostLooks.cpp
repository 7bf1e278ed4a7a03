// Looks 1 to 16 of the stage show pack: cost low, each reading the source a handful of times
// per pixel ("viz-razor-bloom" twelve times: eight along its ray, four for the edge term).

#include "Visualizers/StageShowPackLook.h"

namespace lumetra {

namespace {

// Builds sixteen look descriptions as plain table rows: id, name, blend, cost, six sliders and the
// text of one kernel. The short names here keep those rows readable. The blend in a row and the
// return statement of its kernel belong together. The seven screen looks draw light to be added
// over what lies below, so their kernels return greyLayer(s), or in coldPlasmaVeins a tinted
// colour with sat(s) as its alpha, and black areas add nothing. Change one side of the pair only
// together with the other.
constexpr VisualizerBlend screen = VisualizerBlend::screen;
// For the nine looks that replace the picture instead of lighting it. Each of their kernels ends
// in opaque(...), and they darken on purpose: crtCollapse multiplies every other row by 1 - scan,
// and mirrorCathedral dims areas without edges. Screen blending can only brighten, so under it
// those dark parts would let the layer below show through instead of covering it.
constexpr VisualizerBlend sourceOver = VisualizerBlend::sourceOver;
// Holds for each row because no slider changes how often a kernel reads the source. The one loop,
// in razorBloom, always runs eight times; its Rays slider only sets the frequency of the sine that
// shapes the blades. That loop's weights 1 - k run from 1 down to 0 in sevenths and sum to 4,
// which is why hot is divided by 4: eight full samples give exactly 1. With another sample count n
// the weights sum to n / 2, so the divisor and the 7.0 must change along with the loop bound.
constexpr PerformanceCost low = PerformanceCost::low;
// Sixth value of a slider row, after key, label, range, format and default, set for sliders whose
// value is a distance in pixels. Rows that omit it keep the member's default. Glass Shatter's
// Offset and Light Knife Array's Push carry it: both are multiplied by a unit direction and added
// straight to the pixel coordinate, with no scaling by W or H. At full blade strength a Push of 52
// moves the read point 52 × 0.25 = 13 pixels when b is 0, and 65 when b is 1.
constexpr bool pixels = true;

}  // namespace

// Slider rows bind to kernel arguments by position, not by name ("length" arrives as reach),
// followed by W, H, t and b. All are floats, so swapped rows would still compile and drive the
// wrong effect. Some lower limits guard divisions: cells, mirrors, block and spacing are divisors
// the kernels don't check for zero, so their ranges must stay above it. Calls such as sstep(0.92,
// 0.08, r) pass descending edges for a falloff; GLSL's smoothstep is undefined for those and can't
// stand in. The kernel member is a view, valid after return because string literals live for the
// whole program.
std::vector<StageShowPackLook> StageShowPackVisualizers::lowCostLooks() {
    // clang-format off
    return {
        {"viz-razor-bloom", "Razor Bloom", screen, low,
         {{"threshold", "Threshold", {0, 1}, "%.2f", 0.56},
          {"rays", "Rays", {4, 42}, "%.0f", 18},
          {"length", "Length", {0, 1.5}, "%.2f", 0.72},
          {"edge", "Edge", {0, 3}, "%.2f", 1.05},
          {"glow", "Glow", {0, 3}, "%.2f", 1.2},
          {"spin", "Spin", {-3, 3}, "%.2f", 0.24}},
         R"(
// Light blades from the centre, fed by the bright parts of the picture along each ray.
kernel vec4 razorBloom(Sampler src, float threshold, float rays, float reach, float edgeAmount,
                       float glow, float spin, float W, float H, float t, float b) {
    vec2 c = destCoord();
    float m = min(W, H);
    vec2 p = (c - 0.5 * vec2(W, H)) / m;
    float r = length(p);
    float angle = atan(p.y, p.x) + t * spin;
    float blade = pow(abs(sin(angle * rays + 10.0 * r - 2.0 * t)), 18.0);
    vec2 back = normalize(vec2(cos(angle), sin(angle)) + 0.001) * reach * m * (0.55 + 0.25 * b);
    float hot = 0.0;
    for (int i = 0; i < 8; ++i) {
        float k = float(i) / 7.0;
        hot += sstep(threshold - 0.12 * b, 1.0, lum(src, c - back * k)) * (1.0 - k);
    }
    hot /= 4.0;
    float s = (hot * glow + edge(src, c) * edgeAmount + blade * hot) * sstep(0.92, 0.08, r);
    return greyLayer(s);
}
)"},
        {"viz-vortex-scanner", "Vortex Scanner", sourceOver, low,
         {{"rings", "Rings", {8, 120}, "%.0f", 48},
          {"twist", "Twist", {-4, 4}, "%.2f", 1.15},
          {"contrast", "Contrast", {0.2, 4}, "%.2f", 1.7},
          {"scan", "Scan", {0, 1}, "%.2f", 0.52},
          {"brightness", "Brightness", {0, 3}, "%.2f", 1.1},
          {"cool", "Cool Tint", {0, 1}, "%.2f", 0.36}},
         R"(
// The picture swirled about the centre, with rings and a travelling scan ring.
kernel vec4 vortexScanner(Sampler src, float rings, float twist, float contrast, float scan,
                          float brightness, float cool, float W, float H, float t, float b) {
    vec2 c = destCoord();
    float m = min(W, H);
    vec2 centre = 0.5 * vec2(W, H);
    vec2 p = (c - centre) / m;
    float r = length(p);
    float a = atan(p.y, p.x) + r * twist * 5.0 + 0.35 * t;
    float l = lum(src, centre + vec2(cos(a), sin(a)) * r * m);
    float ring = sstep(0.82 - 0.12 * b, 1.0, sin(r * rings - 3.0 * t));
    float sweep = sstep(0.02, 0.0, abs(fract(3.0 * r - t * (0.3 + scan)) - 0.5));
    float s = pow(sat(l * contrast), 1.45) + ring * (0.2 + l) + sweep * scan;
    s *= brightness * sstep(0.9, 0.04, r);
    return opaque(mix(vec3(s), vec3(0.72 * s, 0.92 * s, s), cool));
}
)"},
        {"viz-concrete-veil", "Concrete Veil", sourceOver, low,
         {{"grit", "Grit", {0, 1}, "%.2f", 0.52},
          {"posterize", "Posterize", {2, 9}, "%.0f", 4},
          {"crush", "Crush", {0, 1}, "%.2f", 0.42},
          {"bleed", "Bleed", {0, 1}, "%.2f", 0.36},
          {"flicker", "Flicker", {0, 1}, "%.2f", 0.24},
          {"warmth", "Warmth", {0, 1}, "%.2f", 0.18}},
         R"(
// A gritty, posterized concrete texture; bands 9 pixels high flicker 12 times a second.
kernel vec4 concreteVeil(Sampler src, float grit, float posterize, float crush, float bleed,
                         float flicker, float warmth, float W, float H, float t, float b) {
    vec2 c = destCoord();
    float n = fbm(0.018 * c + 0.08 * t);
    float l = lum(src, c + vec2((n - 0.5) * bleed * 18.0, 0.0));
    l = floor(l * posterize) / max(1.0, posterize - 1.0);
    l = sstep(crush, 1.0, l + n * grit * 0.22);
    l *= 0.85 + flicker * hash21(vec2(floor(c.y / 9.0), floor(12.0 * t))) * 0.35;
    l += 0.12 * b;
    return opaque(mix(vec3(0.88 * l, 0.94 * l, l), vec3(l, 0.92 * l, 0.82 * l), warmth));
}
)"},
        {"viz-glass-shatter", "Glass Shatter", screen, low,
         {{"cells", "Cells", {6, 80}, "%.0f", 26},
          {"offset", "Offset", {0, 180}, "%.2f", 54, pixels},
          {"edge", "Edge", {0, 3}, "%.2f", 1.25},
          {"shine", "Shine", {0, 3}, "%.2f", 1.1},
          {"spin", "Spin", {-2, 2}, "%.2f", 0.22},
          {"split", "Split", {0, 1}, "%.2f", 0.38}},
         R"(
// Shards of at least 2 pixels, each with one slanted crack, sliding apart on the beat.
kernel vec4 glassShatter(Sampler src, float cells, float offsetPixels, float edgeAmount,
                         float shine, float spin, float split, float W, float H, float t,
                         float b) {
    vec2 c = destCoord();
    float size = max(2.0, min(W, H) / cells);
    float h = hash21(floor(c / size));
    float a = 6.2831853 * h + t * spin;
    vec2 dir = vec2(cos(a), sin(a));
    vec2 local = fract(c / size) - 0.5;
    float crack = sstep(0.055, 0.0, abs(local.x + local.y * (h - 0.5) * 3.0));
    vec2 q = c + dir * offsetPixels * (h - 0.5) * (0.4 + 0.8 * b);
    float l = max(lum(src, q + dir * split * 8.0), lum(src, q - dir * split * 8.0));
    float s = sstep(0.5, 1.0, l) * shine + crack * edgeAmount + edge(src, q) * 0.55;
    return greyLayer(s);
}
)"},
        {"viz-magnetic-contour", "Magnetic Contour", sourceOver, low,
         {{"density", "Density", {3, 36}, "%.0f", 14},
          {"warp", "Warp", {0, 1.5}, "%.2f", 0.55},
          {"edge", "Edge", {0, 3}, "%.2f", 1.1},
          {"brightness", "Brightness", {0, 3}, "%.2f", 1.25},
          {"invert", "Invert", {0, 1}, "%.0f", 0},
          {"pulse", "Pulse", {0, 2}, "%.2f", 0.8}},
         R"(
// Iso-luminance contours over the picture's edges, with a scan-line shimmer.
kernel vec4 magneticContour(Sampler src, float density, float warp, float edgeAmount,
                            float brightness, float invert, float pulse, float W, float H,
                            float t, float b) {
    vec2 c = destCoord();
    float l = lum(src, c + vec2(sin(0.02 * c.y + t) * warp * 22.0, 0.0));
    if (invert > 0.5) {
        l = 1.0 - l;
    }
    float contour = 1.0 - sstep(0.015, 0.08 + 0.04 * b * pulse, abs(fract(l * density) - 0.5));
    float scan = 0.8 + 0.2 * sin(0.35 * c.y + 9.0 * t);
    float s = (contour * (0.25 + l) + edge(src, c) * edgeAmount) * brightness * scan;
    return opaque(vec3(s));
}
)"},
        {"viz-pulse-tunnel", "Pulse Tunnel", screen, low,
         {{"depth", "Depth", {0, 4}, "%.2f", 1.45},
          {"rings", "Rings", {8, 120}, "%.0f", 44},
          {"speed", "Speed", {-4, 4}, "%.2f", 1.1},
          {"camera", "Camera Mix", {0, 2}, "%.2f", 0.7},
          {"glow", "Glow", {0, 3}, "%.2f", 1.05},
          {"pinch", "Pinch", {0, 2}, "%.2f", 0.85}},
         R"(
// Rings rushing into a tunnel, the picture pulled toward the centre.
kernel vec4 pulseTunnel(Sampler src, float depth, float rings, float speed, float camera,
                        float glow, float pinch, float W, float H, float t, float b) {
    vec2 c = destCoord();
    float m = min(W, H);
    vec2 centre = 0.5 * vec2(W, H);
    vec2 p = (c - centre) / m;
    float r = length(p);
    float pull = 1.0 / max(0.12, r * pinch + 0.18);
    vec2 q = centre + p * m * (0.45 + depth * 0.18 * sin(pull + t));
    float ring = sstep(0.74, 1.0, sin(pull * rings * 0.06 - t * speed * 4.0 + 1.5 * b));
    float s = ring * glow * sstep(0.95, 0.05, r) + lum(src, q) * camera * 0.55;
    return greyLayer(s);
}
)"},
        {"viz-acid-etch", "Acid Etch", sourceOver, low,
         {{"threshold", "Threshold", {0, 1}, "%.2f", 0.48},
          {"etch", "Etch", {0, 3}, "%.2f", 1.6},
          {"noise", "Noise", {0, 1}, "%.2f", 0.44},
          {"green", "Green", {0, 1}, "%.2f", 0.28},
          {"bleed", "Bleed", {0, 1}, "%.2f", 0.32},
          {"pulse", "Pulse", {0, 2}, "%.2f", 0.7}},
         R"(
// A noisy threshold cut of the picture with etched edges and a green cast.
kernel vec4 acidEtch(Sampler src, float threshold, float etch, float noiseAmount, float green,
                     float bleed, float pulse, float W, float H, float t, float b) {
    vec2 c = destCoord();
    float n = fbm(0.025 * c + 0.16 * t);
    vec2 q = c + vec2(n - 0.5, fbm(0.02 * c.yx) - 0.5) * bleed * 28.0;
    float cut = sstep(threshold - 0.12 * b * pulse + (n - 0.5) * noiseAmount, 1.0, lum(src, q));
    float s = sat(0.7 * cut + edge(src, q) * etch);
    return opaque(mix(vec3(s), vec3(0.65 * s, s, 0.74 * s), green));
}
)"},
        {"viz-red-alert-raster", "Red Alert Raster", sourceOver, low,
         {{"red", "Red", {0, 1}, "%.2f", 0.78},
          {"stripe", "Stripe", {4, 80}, "%.0f", 22},
          {"tear", "Tear", {0, 120}, "%.2f", 34},
          {"white", "White", {0, 2}, "%.2f", 0.75},
          {"crush", "Crush", {0, 1}, "%.2f", 0.36},
          {"speed", "Speed", {0, 6}, "%.2f", 1.4}},
         R"(
// Torn scan rows (at least 2 pixels high), diagonal hazard bars and an alarm glow on the beat.
kernel vec4 redAlertRaster(Sampler src, float red, float stripe, float tear, float white,
                           float crush, float speed, float W, float H, float t, float b) {
    vec2 c = destCoord();
    float row = floor(c.y / max(2.0, stripe));
    float shift = (hash21(vec2(row, floor(8.0 * t * speed))) - 0.5) * tear * (0.3 + b);
    float l = sstep(crush, 1.0, lum(src, c + vec2(shift, 0.0)));
    float bars = fract(0.035 * (c.x + c.y) - t * speed) >= 0.5 ? 1.0 : 0.0;
    float alarm = sstep(0.35, 1.0, 0.5 * sin(5.0 * t * speed + row) + 0.5);
    float s = l * (0.45 + 0.35 * bars) + edge(src, c) * white + 0.35 * b * alarm;
    return opaque(sat(mix(vec3(s), vec3(s, 0.08 * s, 0.06 * s), red)));
}
)"},
        {"viz-cold-plasma-veins", "Cold Plasma Veins", screen, low,
         {{"scale", "Scale", {0.002, 0.06}, "%.3f", 0.018},
          {"flow", "Flow", {-4, 4}, "%.2f", 0.7},
          {"edge", "Edge", {0, 3}, "%.2f", 1.1},
          {"plasma", "Plasma", {0, 3}, "%.2f", 1.25},
          {"blue", "Blue", {0, 1}, "%.2f", 0.7},
          {"threshold", "Threshold", {0, 1}, "%.2f", 0.52}},
         R"(
// Veins of flowing noise lighting the bright parts of the picture, tinted cold.
kernel vec4 coldPlasmaVeins(Sampler src, float scale, float flow, float edgeAmount,
                            float plasma, float blue, float threshold, float W, float H, float t,
                            float b) {
    vec2 c = destCoord();
    float n = fbm(c * scale + vec2(t * flow, -0.4 * t * flow));
    float veins = 1.0 - sstep(0.04, 0.22, abs(n - 0.52));
    float s = (veins * sstep(threshold - 0.1 * b, 1.0, lum(src, c)) * plasma +
               edge(src, c) * edgeAmount) * (0.75 + 0.5 * b);
    return vec4(sat(mix(vec3(s), vec3(0.55 * s, 0.82 * s, s), blue)), sat(s));
}
)"},
        {"viz-mirror-cathedral", "Mirror Cathedral", sourceOver, low,
         {{"mirrors", "Mirrors", {3, 24}, "%.0f", 10},
          {"zoom", "Zoom", {0.4, 3}, "%.2f", 1.15},
          {"contrast", "Contrast", {0.2, 4}, "%.2f", 1.8},
          {"edge", "Edge", {0, 3}, "%.2f", 0.8},
          {"dark", "Dark", {0, 1}, "%.2f", 0.45},
          {"rotate", "Rotate", {-3, 3}, "%.2f", 0.18}},
         R"(
// A kaleidoscope of the picture's luma, dark except along edges.
kernel vec4 mirrorCathedral(Sampler src, float mirrors, float zoom, float contrast,
                            float edgeAmount, float dark, float rotate, float W, float H,
                            float t, float b) {
    vec2 c = destCoord();
    float m = min(W, H);
    vec2 centre = 0.5 * vec2(W, H);
    vec2 p = (c - centre) / m * zoom;
    float r = length(p);
    float a = foldAngle(atan(p.y, p.x) + t * rotate, 6.2831853 / mirrors);
    vec2 q = centre + vec2(cos(a), sin(a)) * r * m;
    float e = edge(src, q);
    float s = pow(sat(lum(src, q) * contrast), 1.3) + e * edgeAmount +
              0.18 * b * sstep(0.8, 0.1, r);
    s *= 1.0 - dark * sstep(0.0, 0.8, 1.0 - e);
    return opaque(vec3(s));
}
)"},
        {"viz-pixel-furnace", "Pixel Furnace", sourceOver, low,
         {{"block", "Block", {4, 90}, "%.0f", 24},
          {"heat", "Heat", {0, 2}, "%.2f", 0.8},
          {"white", "White", {0, 2}, "%.2f", 0.55},
          {"jitter", "Jitter", {0, 120}, "%.2f", 26},
          {"crush", "Crush", {0, 1}, "%.2f", 0.35},
          {"color", "Color", {0, 1}, "%.2f", 0.4}},
         R"(
// Pixel blocks that glow like embers, each read near its centre with a jitter renewed ten
// times a second.
kernel vec4 pixelFurnace(Sampler src, float block, float heat, float white, float jitter,
                         float crush, float color, float W, float H, float t, float b) {
    vec2 c = destCoord();
    vec2 index = floor(c / block);
    float n = hash21(index + floor(10.0 * t));
    vec2 q = (index + 0.5) * block +
             vec2(n - 0.5, hash21(index + 8.0) - 0.5) * jitter * (0.2 + b);
    float l = sstep(crush, 1.0, lum(src, q));
    float hot = sstep(0.55, 1.0, l + 0.25 * b * heat);
    float s = l * (0.6 + heat) + hot * white;
    vec3 ember = vec3(s, s * (0.28 + 0.55 * color), 0.22 * s * color);
    return opaque(sat(mix(vec3(s), ember, color)));
}
)"},
        {"viz-crt-collapse", "CRT Collapse", sourceOver, low,
         {{"roll", "Roll", {-4, 4}, "%.2f", 0.8},
          {"bend", "Bend", {0, 1}, "%.2f", 0.42},
          {"scan", "Scan", {0, 1}, "%.2f", 0.55},
          {"tear", "Tear", {0, 160}, "%.2f", 45},
          {"contrast", "Contrast", {0.5, 4}, "%.2f", 1.55},
          {"ghost", "Ghost", {0, 1}, "%.2f", 0.28}},
         R"(
// A collapsing CRT: rolling picture (mod wraps either way), barrel bend, rows torn in 7-pixel
// bands on the beat, a ghost and dark scan lines on every other row.
kernel vec4 crtCollapse(Sampler src, float roll, float bend, float scan, float tear,
                        float contrast, float ghost, float W, float H, float t, float b) {
    vec2 c = destCoord();
    float y = mod(c.y + 80.0 * t * roll, H);
    float v = c.y / H - 0.5;
    float shift = v * v * bend * W * 0.18 +
                  (hash21(vec2(floor(c.y / 7.0), floor(12.0 * t))) - 0.5) * tear * b;
    vec2 q = vec2(c.x + shift, y);
    float l = lum(src, q);
    float lg = lum(src, q - vec2(0.25 * tear, 0.0)) * ghost;
    float lines = fract(0.5 * c.y) >= 0.5 ? 1.0 - scan : 1.0;
    return opaque(vec3(pow(sat((l + lg) * contrast), 1.25) * lines));
}
)"},
        {"viz-wireframe-pressure", "Wireframe Pressure", screen, low,
         {{"grid", "Grid", {12, 120}, "%.0f", 48},
          {"warp", "Warp", {0, 2}, "%.2f", 0.75},
          {"thick", "Thickness", {0.002, 0.08}, "%.3f", 0.018},
          {"edge", "Edge", {0, 3}, "%.2f", 0.75},
          {"glow", "Glow", {0, 3}, "%.2f", 1},
          {"drift", "Drift", {-4, 4}, "%.2f", 0.65}},
         R"(
// A wire grid warped by the picture's brightness; a line's edge is at least a pixel soft at
// any grid density and size (px is one pixel in grid-cell units).
kernel vec4 wireframePressure(Sampler src, float grid, float warp, float thick,
                              float edgeAmount, float glow, float drift, float W, float H,
                              float t, float b) {
    vec2 c = destCoord();
    float l = lum(src, c);
    vec2 uv = c / vec2(W, H);
    uv += vec2(sin(18.0 * uv.y + t * drift), cos(16.0 * uv.x - t * drift)) * warp * l * 0.035;
    vec2 g = abs(fract(uv * grid) - 0.5);
    float px = grid / max(min(W, H), 1.0);
    float line = 1.0 - sstep(max(thick - 0.5 * px, 0.0),
                             max(2.2 * thick + 0.01 * b, thick + 1.5 * px), min(g.x, g.y));
    float s = line * (0.2 + l * glow) + edge(src, c) * edgeAmount;
    return greyLayer(s);
}
)"},
        {"viz-halo-crown", "Halo Crown", screen, low,
         {{"height", "Height", {0, 1}, "%.2f", 0.42},
          {"width", "Width", {0, 1}, "%.2f", 0.55},
          {"rays", "Rays", {4, 64}, "%.0f", 24},
          {"glow", "Glow", {0, 3}, "%.2f", 1.35},
          {"camera", "Camera", {0, 2}, "%.2f", 0.55},
          {"pulse", "Pulse", {0, 2}, "%.2f", 0.9}},
         R"(
// A glowing halo ring with rays, centred at height × H from the bottom edge; widths below
// 0.05 act as 0.05.
kernel vec4 haloCrown(Sampler src, float height, float width, float rays, float glow,
                      float camera, float pulse, float W, float H, float t, float b) {
    vec2 c = destCoord();
    vec2 p = (c - vec2(0.5 * W, H * height)) / vec2(W * max(0.05, width), 0.35 * H);
    float r = length(p);
    float ray = pow(max(0.0, sin(atan(p.y, p.x) * rays + 0.8 * t)), 10.0);
    float ring = 1.0 - sstep(0.02, 0.16 + 0.08 * b * pulse, abs(r - (0.36 + 0.05 * b)));
    float s = (ring + ray * sstep(0.22, 0.9, r) * sstep(1.1, 0.2, r)) * glow *
              (0.45 + lum(src, c) * camera);
    return greyLayer(s);
}
)"},
        {"viz-stencil-riot", "Stencil Riot", sourceOver, low,
         {{"threshold", "Threshold", {0, 1}, "%.2f", 0.52},
          {"red", "Red", {0, 1}, "%.2f", 0.22},
          {"edge", "Edge", {0, 3}, "%.2f", 0.9},
          {"noise", "Noise", {0, 1}, "%.2f", 0.38},
          {"invert", "Invert", {0, 1}, "%.0f", 0},
          {"flash", "Flash", {0, 2}, "%.2f", 0.55}},
         R"(
// A hard two-tone stencil whose noise threshold jumps six times a second.
kernel vec4 stencilRiot(Sampler src, float threshold, float red, float edgeAmount,
                        float noiseAmount, float invert, float flash, float W, float H, float t,
                        float b) {
    vec2 c = destCoord();
    float n = fbm(0.03 * c + floor(6.0 * t));
    float level = threshold + (n - 0.5) * noiseAmount - 0.12 * b * flash;
    float cut = lum(src, c) >= level ? 1.0 : 0.0;
    if (invert > 0.5) {
        cut = 1.0 - cut;
    }
    float s = sat(cut + edge(src, c) * edgeAmount);
    return opaque(mix(vec3(s), vec3(s, 0.12 * s, 0.1 * s), red));
}
)"},
        {"viz-light-knife-array", "Light Knife Array", screen, low,
         {{"angle", "Angle", {-3.14, 3.14}, "%.2f", -0.62},
          {"spacing", "Spacing", {8, 120}, "%.2f", 34},
          {"sharpness", "Sharpness", {4, 80}, "%.2f", 28},
          {"push", "Push", {0, 160}, "%.2f", 52, pixels},
          {"brightness", "Brightness", {0, 3}, "%.2f", 1.4},
          {"edge", "Edge", {0, 3}, "%.2f", 0.55}},
         R"(
// Parallel knife-edge blades drifting across the picture and pushing it sideways.
kernel vec4 lightKnifeArray(Sampler src, float angle, float spacing, float sharpness,
                            float push, float brightness, float edgeAmount, float W, float H,
                            float t, float b) {
    vec2 c = destCoord();
    vec2 axis = vec2(cos(angle), sin(angle));
    vec2 normal = vec2(-axis.y, axis.x);
    float across = fract(dot(c, normal) / spacing - 0.15 * t);
    float blade = pow(1.0 - 2.0 * abs(across - 0.5), sharpness);
    vec2 q = c + axis * blade * push * (0.25 + b);
    float s = blade * sstep(0.25, 1.0, lum(src, q)) * brightness + edge(src, q) * edgeAmount;
    return greyLayer(s);
}
)"},
    };
    // clang-format on
}

}  // namespace lumetra
