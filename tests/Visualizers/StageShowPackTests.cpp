/*
 * Checks the stage show pack from its listing down to single pixels. The first test compares the
 * looks with a text table and needs no GPU; the others render and read back float RGBA. Most of
 * those go through kernelWith, which takes a fresh look, turns its palette off, writes settings by
 * identifier and renders one fixed moment, so two calls differ by their settings and picture
 * alone. What comes back is held against a second render, a C++ formula of the same look, or
 * numbers worked out by hand. Where a check could pass on a blank or empty picture, a count or a
 * contrasting case guards against it.
 */
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/Image/ImageKernel.h"
#include "Platform/Image/ImageRenderer.h"
#include "Styles/UnitScale.h"
#include "TestSupport/LookTable.h"
#include "Visualizers/ComputeHashPrelude.h"
#include "Visualizers/StageShowPackReference.h"
#include "Visualizers/StageShowPackTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumetra {
namespace {

using testing::glsl::vec2;
using testing::glsl::vec4;
namespace reference = testing::StageShowPackReference;

// The pack in its order: a look line (identifier, name, kernel function, blend, cost, library
// listing), then its six parameters (identifier, title, range, format, default, pixel spec).
constexpr const char* packTable = R"(
look viz-razor-bloom "Razor Bloom" razorBloom screen low listed
  threshold "Threshold" 0 1 %.2f 0.56 no
  rays "Rays" 4 42 %.0f 18 no
  length "Length" 0 1.5 %.2f 0.72 no
  edge "Edge" 0 3 %.2f 1.05 no
  glow "Glow" 0 3 %.2f 1.2 no
  spin "Spin" -3 3 %.2f 0.24 no
look viz-vortex-scanner "Vortex Scanner" vortexScanner sourceOver low listed
  rings "Rings" 8 120 %.0f 48 no
  twist "Twist" -4 4 %.2f 1.15 no
  contrast "Contrast" 0.2 4 %.2f 1.7 no
  scan "Scan" 0 1 %.2f 0.52 no
  brightness "Brightness" 0 3 %.2f 1.1 no
  cool "Cool Tint" 0 1 %.2f 0.36 no
look viz-concrete-veil "Concrete Veil" concreteVeil sourceOver low hidden
  grit "Grit" 0 1 %.2f 0.52 no
  posterize "Posterize" 2 9 %.0f 4 no
  crush "Crush" 0 1 %.2f 0.42 no
  bleed "Bleed" 0 1 %.2f 0.36 no
  flicker "Flicker" 0 1 %.2f 0.24 no
  warmth "Warmth" 0 1 %.2f 0.18 no
look viz-glass-shatter "Glass Shatter" glassShatter screen low listed
  cells "Cells" 6 80 %.0f 26 no
  offset "Offset" 0 180 %.2f 54 yes
  edge "Edge" 0 3 %.2f 1.25 no
  shine "Shine" 0 3 %.2f 1.1 no
  spin "Spin" -2 2 %.2f 0.22 no
  split "Split" 0 1 %.2f 0.38 no
look viz-magnetic-contour "Magnetic Contour" magneticContour sourceOver low listed
  density "Density" 3 36 %.0f 14 no
  warp "Warp" 0 1.5 %.2f 0.55 no
  edge "Edge" 0 3 %.2f 1.1 no
  brightness "Brightness" 0 3 %.2f 1.25 no
  invert "Invert" 0 1 %.0f 0 no
  pulse "Pulse" 0 2 %.2f 0.8 no
look viz-pulse-tunnel "Pulse Tunnel" pulseTunnel screen low listed
  depth "Depth" 0 4 %.2f 1.45 no
  rings "Rings" 8 120 %.0f 44 no
  speed "Speed" -4 4 %.2f 1.1 no
  camera "Camera Mix" 0 2 %.2f 0.7 no
  glow "Glow" 0 3 %.2f 1.05 no
  pinch "Pinch" 0 2 %.2f 0.85 no
look viz-acid-etch "Acid Etch" acidEtch sourceOver low listed
  threshold "Threshold" 0 1 %.2f 0.48 no
  etch "Etch" 0 3 %.2f 1.6 no
  noise "Noise" 0 1 %.2f 0.44 no
  green "Green" 0 1 %.2f 0.28 no
  bleed "Bleed" 0 1 %.2f 0.32 no
  pulse "Pulse" 0 2 %.2f 0.7 no
look viz-red-alert-raster "Red Alert Raster" redAlertRaster sourceOver low listed
  red "Red" 0 1 %.2f 0.78 no
  stripe "Stripe" 4 80 %.0f 22 no
  tear "Tear" 0 120 %.2f 34 no
  white "White" 0 2 %.2f 0.75 no
  crush "Crush" 0 1 %.2f 0.36 no
  speed "Speed" 0 6 %.2f 1.4 no
look viz-cold-plasma-veins "Cold Plasma Veins" coldPlasmaVeins screen low listed
  scale "Scale" 0.002 0.06 %.3f 0.018 no
  flow "Flow" -4 4 %.2f 0.7 no
  edge "Edge" 0 3 %.2f 1.1 no
  plasma "Plasma" 0 3 %.2f 1.25 no
  blue "Blue" 0 1 %.2f 0.7 no
  threshold "Threshold" 0 1 %.2f 0.52 no
look viz-mirror-cathedral "Mirror Cathedral" mirrorCathedral sourceOver low listed
  mirrors "Mirrors" 3 24 %.0f 10 no
  zoom "Zoom" 0.4 3 %.2f 1.15 no
  contrast "Contrast" 0.2 4 %.2f 1.8 no
  edge "Edge" 0 3 %.2f 0.8 no
  dark "Dark" 0 1 %.2f 0.45 no
  rotate "Rotate" -3 3 %.2f 0.18 no
look viz-pixel-furnace "Pixel Furnace" pixelFurnace sourceOver low listed
  block "Block" 4 90 %.0f 24 no
  heat "Heat" 0 2 %.2f 0.8 no
  white "White" 0 2 %.2f 0.55 no
  jitter "Jitter" 0 120 %.2f 26 no
  crush "Crush" 0 1 %.2f 0.35 no
  color "Color" 0 1 %.2f 0.4 no
look viz-crt-collapse "CRT Collapse" crtCollapse sourceOver low listed
  roll "Roll" -4 4 %.2f 0.8 no
  bend "Bend" 0 1 %.2f 0.42 no
  scan "Scan" 0 1 %.2f 0.55 no
  tear "Tear" 0 160 %.2f 45 no
  contrast "Contrast" 0.5 4 %.2f 1.55 no
  ghost "Ghost" 0 1 %.2f 0.28 no
look viz-wireframe-pressure "Wireframe Pressure" wireframePressure screen low listed
  grid "Grid" 12 120 %.0f 48 no
  warp "Warp" 0 2 %.2f 0.75 no
  thick "Thickness" 0.002 0.08 %.3f 0.018 no
  edge "Edge" 0 3 %.2f 0.75 no
  glow "Glow" 0 3 %.2f 1 no
  drift "Drift" -4 4 %.2f 0.65 no
look viz-halo-crown "Halo Crown" haloCrown screen low hidden
  height "Height" 0 1 %.2f 0.42 no
  width "Width" 0 1 %.2f 0.55 no
  rays "Rays" 4 64 %.0f 24 no
  glow "Glow" 0 3 %.2f 1.35 no
  camera "Camera" 0 2 %.2f 0.55 no
  pulse "Pulse" 0 2 %.2f 0.9 no
look viz-stencil-riot "Stencil Riot" stencilRiot sourceOver low listed
  threshold "Threshold" 0 1 %.2f 0.52 no
  red "Red" 0 1 %.2f 0.22 no
  edge "Edge" 0 3 %.2f 0.9 no
  noise "Noise" 0 1 %.2f 0.38 no
  invert "Invert" 0 1 %.0f 0 no
  flash "Flash" 0 2 %.2f 0.55 no
look viz-light-knife-array "Light Knife Array" lightKnifeArray screen low listed
  angle "Angle" -3.14 3.14 %.2f -0.62 no
  spacing "Spacing" 8 120 %.2f 34 no
  sharpness "Sharpness" 4 80 %.2f 28 no
  push "Push" 0 160 %.2f 52 yes
  brightness "Brightness" 0 3 %.2f 1.4 no
  edge "Edge" 0 3 %.2f 0.55 no
look viz-smoke-xray "Smoke X-Ray" smokeXray sourceOver medium hidden
  invert "Invert" 0 1 %.2f 0.72 no
  blur "Soft Warp" 0 1 %.2f 0.38 no
  blue "Blue" 0 1 %.2f 0.45 no
  detail "Detail" 0 3 %.2f 0.75 no
  wash "Wash" 0 1 %.2f 0.65 no
  flow "Flow" -3 3 %.2f 0.45 no
look viz-infrared-pulse-map "Infrared Pulse Map" infraredPulseMap sourceOver medium hidden
  gain "Gain" 0.2 4 %.2f 1.6 no
  contours "Contours" 2 24 %.0f 8 no
  red "Red" 0 1 %.2f 0.65 no
  blue "Blue" 0 1 %.2f 0.4 no
  edge "Edge" 0 3 %.2f 0.65 no
  pulse "Pulse" 0 2 %.2f 0.8 no
look viz-void-emboss "Void Emboss" voidEmboss sourceOver medium listed
  depth "Depth" 0 8 %.2f 2.4 no
  dark "Dark" 0 1 %.2f 0.72 no
  rim "Rim" 0 3 %.2f 1.1 no
  angle "Light Angle" -3.14 3.14 %.2f -0.8 no
  grain "Grain" 0 1 %.2f 0.22 no
  flash "Flash" 0 2 %.2f 0.38 no
look viz-frequency-fence "Frequency Fence" frequencyFence screen medium hidden
  bars "Bars" 8 160 %.0f 64 no
  height "Height" 0 2 %.2f 0.9 no
  jitter "Jitter" 0 1 %.2f 0.36 no
  edge "Edge" 0 3 %.2f 0.85 no
  glow "Glow" 0 3 %.2f 1.2 no
  speed "Speed" -4 4 %.2f 0.8 no
look viz-negative-flash-trace "Negative Flash Trace" negativeFlashTrace sourceOver medium listed
  flash "Flash" 0 2 %.2f 0.9 no
  invert "Invert" 0 1 %.2f 0.65 no
  trail "Trail" 0 1 %.2f 0.5 no
  offset "Offset" 0 140 %.2f 34 yes
  contrast "Contrast" 0.5 4 %.2f 1.7 no
  cold "Cold" 0 1 %.2f 0.42 no
look viz-prism-mirror-drift "Prism Mirror Drift" prismMirrorDrift sourceOver medium listed
  mirrors "Mirrors" 2 18 %.0f 6 no
  zoom "Zoom" 0.35 2.5 %.2f 1.05 no
  rotate "Rotate" -2 2 %.2f 0.22 no
  color "Color" 0 1.5 %.2f 0.72 no
  soft "Soft Mix" 0 1 %.2f 0.52 no
  wave "Wave" 0 1.5 %.2f 0.35 no
look viz-echo-carousel "Echo Carousel" echoCarousel sourceOver medium listed
  copies "Copies" 2 9 %.0f 5 no
  radius "Radius" 0 240 %.2f 72 yes
  spin "Spin" -3 3 %.2f 0.45 no
  color "Color Split" 0 1.5 %.2f 0.65 no
  fade "Fade" 0 1 %.2f 0.55 no
  scale "Scale" 0.3 2.5 %.2f 1 no
look viz-liquid-duplex "Liquid Duplex" liquidDuplex sourceOver medium listed
  warp "Warp" 0 2 %.2f 0.72 no
  flow "Flow" -4 4 %.2f 0.55 no
  mirror "Mirror Mix" 0 1 %.2f 0.62 no
  cyan "Cyan/Magenta" 0 1.5 %.2f 0.7 no
  soft "Softness" 0 1 %.2f 0.38 no
  contrast "Contrast" 0.5 3 %.2f 1.25 no
look viz-chroma-river "Chroma River" chromaRiver sourceOver medium listed
  flow "Flow" -4 4 %.2f 0.75 no
  bend "Bend" 0 2 %.2f 0.65 no
  palette "Palette" 0 1.5 %.2f 0.95 no
  smear "Smear" 0 1 %.2f 0.42 no
  waves "Waves" 2 32 %.0f 12 no
  contrast "Contrast" 0.5 3 %.2f 1.15 no
look viz-orbiting-tiles "Orbiting Tiles" orbitingTiles sourceOver medium listed
  tiles "Tiles" 2 14 %.0f 5 no
  orbit "Orbit" 0 1.5 %.2f 0.55 no
  rotate "Rotate" -3 3 %.2f 0.35 no
  color "Color" 0 1.5 %.2f 0.55 no
  scale "Scale" 0.5 3 %.2f 1.2 no
  seams "Seams" 0 1 %.2f 0.18 no
look viz-soft-feedback-lattice "Soft Feedback Lattice" softFeedbackLattice sourceOver medium listed
  lattice "Lattice" 4 60 %.0f 18 no
  drift "Drift" -4 4 %.2f 0.65 no
  feedback "Feedback" 0 1 %.2f 0.58 no
  color "Color" 0 1.5 %.2f 0.72 no
  warp "Warp" 0 1.5 %.2f 0.48 no
  brightness "Brightness" 0.2 2 %.2f 1.05 no
look viz-spectral-butterfly "Spectral Butterfly" spectralButterfly sourceOver medium listed
  fold "Fold" 0 2 %.2f 0.9 no
  wing "Wing" 0 2 %.2f 0.7 no
  color "Color" 0 1.5 %.2f 0.95 no
  motion "Motion" -4 4 %.2f 0.55 no
  zoom "Zoom" 0.4 2.8 %.2f 1.05 no
  soft "Soft" 0 1 %.2f 0.45 no
look viz-color-delay-stack "Color Delay Stack" colorDelayStack sourceOver medium listed
  offset "Offset" 0 180 %.2f 46 yes
  copies "Copies" 2 8 %.0f 5 no
  angle "Angle" -3.14 3.14 %.2f 0 no
  color "Color" 0 1.5 %.2f 0.82 no
  mix "Mix" 0 1 %.2f 0.62 no
  wave "Wave" 0 1.5 %.2f 0.35 no
look viz-kaleido-iris-flow "Kaleido Iris Flow" kaleidoIrisFlow sourceOver medium listed
  segments "Segments" 3 32 %.0f 12 no
  iris "Iris" 0 1.5 %.2f 0.58 no
  rotation "Rotation" -3 3 %.2f 0.28 no
  color "Color" 0 1.5 %.2f 0.74 no
  zoom "Zoom" 0.35 3 %.2f 1.05 no
  ripple "Ripple" 0 1.5 %.2f 0.45 no
look viz-dream-duplication-field "Dream Duplication Field" dreamDuplicationField sourceOver medium listed
  copies "Copies" 2 7 %.0f 4 no
  spread "Spread" 0 220 %.2f 86 no
  float "Float" -4 4 %.2f 0.7 no
  color "Color Wash" 0 1.5 %.2f 0.62 no
  opacity "Opacity" 0 1 %.2f 0.72 no
  blurfeel "Soft Echo" 0 1 %.2f 0.48 no
)";

// Looks and table rows are paired by index, so the order of makeAll is checked along with the
// contents. A look added, removed or moved needs the same change in packTable.
TEST(StageShowPack, EveryLookStandsAsItsTableSays) {
    const auto expected = testing::readLookTable(packTable);
    const auto looks = StageShowPackVisualizers::makeAll();
    ASSERT_EQ(looks.size(), expected.size());
    for (std::size_t i = 0; i < looks.size(); ++i) {
        const testing::TableLook& want = expected[i];
        // makeAll hands out looks by a more general type, while kernelSource needs the kernel
        // type. The assertion stops the test before a failed cast is dereferenced.
        auto look = std::dynamic_pointer_cast<ConcertKernelVisualizer>(looks[i]);
        ASSERT_TRUE(look) << want.word(0);
        SCOPED_TRACE(want.word(0));
        EXPECT_EQ(look->id(), want.word(0));
        EXPECT_EQ(look->name(), want.word(1));
        EXPECT_EQ(visualizerBlendName(look->blend()), want.word(3));
        EXPECT_EQ(performanceCostName(look->performanceCost()), want.word(4));
        EXPECT_EQ(look->isVisibleInLibrary(), want.word(5) == "listed");
        EXPECT_FALSE(look->usesPersonMask());
        const std::string source = look->kernelSource();
        // The shared functions have to come first in the source, since a kernel can call hash21 or
        // fbm only after they are declared.
        EXPECT_TRUE(source.starts_with(StageShowPackVisualizers::common()));
        // Pins the function name from the table's third word and the sampler as first argument:
        // for the first row the text sought is "kernel vec4 razorBloom(Sampler src,".
        EXPECT_NE(source.find("kernel vec4 " + want.word(2) + "(Sampler src,"), std::string::npos);

        auto parameters = look->parameters();
        // The 4 stands for the palette parameters that follow a look's own and are missing from
        // the table. It has to agree with the 4 subtracted on the next line and with the four
        // palette checks below.
        testing::expectTableParameters(parameters, want.parameters, 4);
        // Index of the first palette parameter, counted from the end: with six parameters of its
        // own a look has ten, and the palette starts at 6.
        const std::size_t at = parameters.size() - 4;
        auto palette = [&](std::size_t i, const char* id, const char* title, double lower,
                           double upper, const char* format, double value) {
            testing::expectTableParameter(parameters[at + i], id,
                                          {.id = id,
                                           .title = title,
                                           .format = format,
                                           .lower = lower,
                                           .upper = upper,
                                           .defaultValue = value},
                                          true);
        };
        palette(0, "paletteIndex", "Palette 0-11", 0, 11, "%.0f", 1);
        palette(1, "paletteMorph", "Morph To Next", 0, 1, "%.2f", 0);
        // Color Amount starts at 0.6, so a look is graded unless told otherwise. That is why tests
        // that examine a kernel by itself set paletteAmount to 0 first.
        palette(2, "paletteAmount", "Color Amount", 0, 1.5, "%.2f", 0.6);
        palette(3, "paletteContrast", "Palette Contrast", 0.4, 2.5, "%.2f", 1.08);
    }
}

TEST(StageShowPack, HashMatchesItsCppTwinBitForBitAndFbmStaysWithinItsRange) {
    LUMETRA_REQUIRE_GPU();
    const std::string& common = StageShowPackVisualizers::common();
    // One kernel returns both functions, the hash in red and the noise in green, so a single pixel
    // answers for a point. The shared source is put in front to make them callable.
    auto probe = ImageKernel::make(
        "probe", common + "vec4 probe(vec2 p) { return vec4(hash21(p), fbm(p), 0.0, 1.0); }");
    const Rect one{0, 0, 1, 1};
    // Renders one pixel with the point as the kernel's argument. The hash is compared in all its
    // 24 bits, which a 16-bit float with its 11 significant bits could not carry, so the RGBA16F
    // target of renderLayer would not do here.
    auto atPoint = [&](vec2 p) {
        auto v = testing::renderFloat(probe->apply(one, {Vec2{p.x, p.y}}), one);
        return std::pair{v[0], v[1]};
    };
    const float most = std::numeric_limits<float>::max();
    // The points cover both signs of zero, negatives, fractions and the extremes of float.
    // 16777217 is 2^24 + 1, which a float cannot hold, so that literal becomes 16777216; 1e-38
    // lies under the smallest normal float, about 1.18e-38.
    const vec2 points[] = {{0, 0},
                           {-0.0f, 0},
                           {0, -0.0f},
                           {-0.0f, -0.0f},
                           {1, 2},
                           {-1, -2},
                           {0.1f, 0.7f},
                           {-123.5f, 77.25f},
                           {16777217.0f, -16777216.0f},
                           {1e9f, -3e7f},
                           {most, -most},
                           {-most, 1e-38f}};
    for (vec2 p : points) {
        SCOPED_TRACE(::testing::Message() << "(" << p.x << ", " << p.y << ")");
        auto [hash, noise] = atPoint(p);
        // Equality without tolerance: the C++ twin has to repeat the shader's arithmetic bit for
        // bit, not merely come close.
        EXPECT_EQ(hash, ComputeHashPrelude::hash21(p.x, p.y));
        // The two points with a coordinate at the largest float are left out of the noise
        // comparison; their hash is still compared above.
        if (std::fabs(p.x) < 1e30f && std::fabs(p.y) < 1e30f) {
            // Unlike the hash, the noise is allowed a small rounding difference between the GPU
            // and C++.
            EXPECT_NEAR(noise, reference::fbm(p), 2e-6);
        }
    }
    // The twin itself, against the top 24 bits of the hash worked out by hand.
    struct Known {
        vec2 p;
        // The hash as a whole number from 0 to 2^24 − 1. Dividing by 2^24 gives the value in 0 to
        // 1, 1 excluded: 11822353 / 16777216 is about 0.7047 for the point (1, 2).
        std::uint32_t top24;
    };
    // These coordinates are all exact in binary, so the worked-out bits do not depend on how a
    // decimal is rounded.
    for (auto [p, top24] :
         {Known{{0, 0}, 1421617}, Known{{1, 2}, 11822353}, Known{{-1, -2}, 9230255},
          Known{{-123.5f, 77.25f}, 12823705}, Known{{16777216.0f, -16777216.0f}, 9526528}}) {
        // Integers below 2^24 fit a float exactly and dividing by a power of two loses nothing, so
        // exact equality is right here too. Without this check, a mistake made alike in the shader
        // and the twin would go unnoticed.
        EXPECT_EQ(ComputeHashPrelude::hash21(p.x, p.y), float(top24) / 16777216.0f)
            << "(" << p.x << ", " << p.y << ")";
    }
    // The two zeros compare equal as numbers but differ in their sign bit, so a hash of the raw
    // bits would tell them apart. The next line makes sure that the sign of any other number still
    // counts.
    EXPECT_EQ(atPoint({-0.0f, -0.0f}).first, atPoint({0, 0}).first) << "-0 counts as +0";
    EXPECT_NE(atPoint({-1, 0}).first, atPoint({1, 0}).first);

    // Over many lattice cells at several scales: within 0 to 0.9375, and spread over most of it.
    auto field = ImageKernel::make("field", common + R"(
vec4 field(float scale, vec2 offset) { return vec4(fbm(destCoord() * scale + offset)); })");
    const Rect grid{0, 0, 64, 36};
    // Both start at the far end of the range, so the first pixels move them. If nothing were
    // rendered they would stay at 1 and 0, and the two spread checks below would fail.
    float lowest = 1, highest = 0;
    // The scale is the step between neighbouring pixels in noise coordinates, from 0.37 up to 41.
    // The last offset reaches −2e6, where neighbouring floats are 0.125 apart, so the range is
    // also checked where fractions are coarse.
    for (auto [scale, offset] : {std::pair{0.37f, Vec2{0, 0}}, std::pair{3.1f, Vec2{-250, -90}},
                                 std::pair{41.0f, Vec2{1e6f, -2e6f}}}) {
        auto v = testing::renderFloat(field->apply(grid, {scale, offset}), grid);
        // Steps over whole pixels and reads red; the kernel writes the same value to all four
        // channels.
        for (std::size_t i = 0; i < v.size(); i += 4) {
            lowest = std::min(lowest, v[i]);
            highest = std::max(highest, v[i]);
        }
    }
    EXPECT_GE(lowest, 0.0f);
    EXPECT_LE(highest, 0.9375f);
    // The bounds above would also hold for a constant field. These two demand that the noise
    // really uses most of its range.
    EXPECT_LT(lowest, 0.25f);
    EXPECT_GT(highest, 0.7f);
}

// One parameter write for kernelWith. The identifier is a view, so the text behind it has to
// outlive the call; the tests here pass literals.
struct Setting {
    std::string_view id;
    double value;
};

// The look's kernel alone over the test picture (or another picture), with these values.
std::vector<float> kernelWith(std::string_view id, std::vector<Setting> settings,
                              std::optional<Image> picture = std::nullopt) {
    // The pack is made anew on each call, so settings do not carry over from one render to the
    // next. The identifier must be one of the pack's, because the look is dereferenced right away.
    auto look = testing::stageShowLook(id);
    look->paletteAmount = 0;
    for (const Setting& s : settings) {
        // Values outside a parameter's listed range are meant to reach the kernel. The stop tests
        // depend on it: stripe is listed from 4 to 80, and if 2 were raised to 4 on the way, the
        // case that expects 2 and 4 to differ would fail.
        testing::setParameter(*look, s.id, s.value);
    }
    // Time and beat are the same for every call. Looks move with both, so a different moment would
    // show up as a difference between two renders that ought to match.
    auto frame =
        testing::stageFrame(picture.value_or(testing::kernelTestPicture().image()), 1.37, 3.15);
    return testing::renderLayer(*look, frame, frame.extent);
}

TEST(StageShowPack, ValuesPastWhereALookStopsActAsTheStop) {
    LUMETRA_REQUIRE_GPU();
    // Two sets of settings for one look and whether their renders should be equal; what is the
    // text shown on failure.
    struct Case {
        std::string_view look;
        std::vector<Setting> a, b;
        bool same;
        const char* what;
    };
    // Each look has at least one case that must differ beside those that must match. Otherwise a
    // parameter that had no effect at all would pass as one that stops correctly.
    const Case cases[] = {
        {"viz-magnetic-contour", {{"invert", 0.5}}, {{"invert", 0}}, true, "0.5 does not invert"},
        {"viz-magnetic-contour", {{"invert", 0.51}}, {{"invert", 1}}, true, "0.51 inverts"},
        {"viz-magnetic-contour", {{"invert", 0.51}}, {{"invert", 0}}, false, "inverting shows"},
        {"viz-red-alert-raster", {{"stripe", 1}}, {{"stripe", 2}}, true, "rows of 2 pixels"},
        {"viz-red-alert-raster", {{"stripe", 0.25}}, {{"stripe", 2}}, true, "rows of 2 pixels"},
        {"viz-red-alert-raster", {{"stripe", 2}}, {{"stripe", 4}}, false, "the rows show"},
        // m = 36: cells above 18 would be narrower than 2 pixels.
        {"viz-glass-shatter", {{"cells", 40}}, {{"cells", 18}}, true, "cells of 2 pixels"},
        {"viz-glass-shatter", {{"cells", 80}}, {{"cells", 18}}, true, "cells of 2 pixels"},
        {"viz-glass-shatter", {{"cells", 18}}, {{"cells", 9}}, false, "the cells show"},
        {"viz-halo-crown", {{"width", 0.01}}, {{"width", 0.05}}, true, "width 0.05 at least"},
        {"viz-halo-crown", {{"width", 0}}, {{"width", 0.05}}, true, "width 0.05 at least"},
        {"viz-halo-crown", {{"width", 0.05}}, {{"width", 0.1}}, false, "the width shows"},
        {"viz-liquid-duplex", {{"contrast", 0}}, {{"contrast", 0.01}}, true, "contrast 0.01"},
        {"viz-liquid-duplex", {{"contrast", 0.01}}, {{"contrast", 0.5}}, false, "contrast shows"},
    };
    for (const Case& c : cases) {
        float difference =
            testing::largestDifference(kernelWith(c.look, c.a), kernelWith(c.look, c.b));
        if (c.same) {
            // No tolerance is needed, since past the stop both renders compute with the same
            // number. An empty render yields infinity from largestDifference and so fails here
            // rather than passing as equal.
            EXPECT_EQ(difference, 0.0f) << c.look << ": " << c.what;
        } else {
            // One channel of one pixel differing by more than 0.05 is enough.
            EXPECT_GT(difference, 0.05f) << c.look << ": " << c.what;
        }
    }
}

TEST(StageShowPack, ColorDelayWithoutMixAndDreamWithoutOpacityGiveThePictureBack) {
    LUMETRA_REQUIRE_GPU();
    const auto& picture = testing::kernelTestPicture();
    const int w = picture.width(), h = picture.height();
    const auto pixels = testing::spreadPixels(w, h, 64);
    // The expected result is the plain picture at the same coordinate, with no offset and no tint.
    const testing::KernelFormula unshifted = [&](vec2 c) { return picture.sample(c); };
    auto delay = kernelWith("viz-color-delay-stack", {{"mix", 0}});
    // An empty list means every tried pixel agrees. Half floats between 0.5 and 1 are about 0.0005
    // apart, so a tolerance of 0.001 leaves room for the render target's rounding.
    EXPECT_TRUE(testing::kernelMismatches(delay, w, h, pixels, unshifted, 1e-3f, 1e-3f).empty());

    // The picture, then 0.22 × blurfeel of the way to its grey.
    const testing::KernelFormula greyer = [&](vec2 c) {
        vec4 s = picture.sample(c);
        float l = 0.2126f * s.x + 0.7152f * s.y + 0.0722f * s.z;
        // 0.48 is the default of blurfeel in packTable, which this test does not set, so a new
        // default has to be entered here as well. The share is 0.22 × 0.48 = 0.1056: a channel at
        // 1 over a grey of 0.5 becomes 0.9472.
        auto toward = [&](float v) { return v + (l - v) * 0.22f * 0.48f; };
        return vec4{toward(s.x), toward(s.y), toward(s.z), 1};
    };
    auto dream = kernelWith("viz-dream-duplication-field", {{"opacity", 0}});
    EXPECT_TRUE(testing::kernelMismatches(dream, w, h, pixels, greyer, 1e-3f, 1e-3f).empty());
}

TEST(StageShowPack, CopiesPastTheLastEchoDrawNoMore) {
    LUMETRA_REQUIRE_GPU();
    const auto& picture = testing::kernelTestPicture();
    const int w = picture.width(), h = picture.height();
    const auto pixels = testing::spreadPixels(w, h, 64);
    struct Case {
        std::string_view look;
        Setting copies;
        const char* what;
    };
    // Nine copies at most, six echoes besides the picture at most; the last one counted at
    // its weight: 1 − i / max(1, copies) to a power, and 1 − i / (copies + 1).
    for (const Case& c : {Case{"viz-echo-carousel", {"copies", 9.5}, "nine copies"},
                          Case{"viz-echo-carousel", {"copies", 2}, "the second at half weight"},
                          Case{"viz-dream-duplication-field", {"copies", 7}, "six echoes"}}) {
        // Set up by hand instead of through kernelWith, because the look is asked for its
        // effective values after the render.
        auto look = testing::stageShowLook(c.look);
        look->paletteAmount = 0;
        testing::setParameter(*look, c.copies.id, c.copies.value);
        auto frame = testing::stageFrame(picture.image(), 2.3, 5.4);
        auto rendered = testing::renderLayer(*look, frame, frame.extent);
        // The formula's inputs have to describe the same moment as the frame: the same time, and
        // for the beat the pulse the frame derives from its clock rather than the position 5.4.
        reference::Inputs in{
            .width = float(w), .height = float(h), .time = 2.3f, .beat = float(frame.beatPulse())};
        for (std::size_t i = 0; i < in.values.size(); ++i) {
            // Takes the values at the unit scale of this width, so a parameter given in pixels,
            // such as the carousel's radius, enters the formula at the size the kernel sees. They
            // are matched by index, in the order of the look's parameters.
            in.values[i] = float(look->effectiveValue(i, unitScale(w)));
        }
        auto bad = testing::kernelMismatches(rendered, w, h, pixels,
                                             reference::formula(c.look, picture, in), 2e-3f, 2e-3f);
        EXPECT_TRUE(bad.empty()) << c.look << ": " << c.what << "\n" << testing::describe(bad);
    }
}

// A width × height picture of one colour, as a float texture stretched over it.
Image uniformPicture(float grey, double width, double height) {
    // Four equal opaque texels, enough for a 2 × 2 texture. As all are the same, stretching them
    // brings in no gradient.
    std::vector<float> rgba;
    for (int i = 0; i < 4; ++i) {
        rgba.insert(rgba.end(), {grey, grey, grey, 1});
    }
    // The texture is 2 units wide, hence the division by 2: a width of 1920 needs a scale of 960.
    return testing::floatImage(2, 2, rgba)
        .transformed(AffineTransform::scale(width / 2, height / 2));
}

TEST(StageShowPack, FrequencyFenceLightsFromTheTopDownToItsLuma) {
    LUMETRA_REQUIRE_GPU();
    const double w = 64, h = 36;
    // Luma 0.5 everywhere (0.2126 + 0.7152 + 0.0722 = 1). Bars 5 pixels wide; x = 2 is a bar's
    // middle.
    auto column = [&](double height) {
        // 64 / 12.8 gives the bars of 5 pixels. Jitter and edge are at 0 so that luma and height
        // alone decide how far a bar is lit.
        auto v = kernelWith(
            "viz-frequency-fence",
            {{"bars", 12.8}, {"height", height}, {"jitter", 0}, {"edge", 0}, {"glow", 1}},
            uniformPicture(0.5f, w, h));
        std::vector<float> alpha;
        for (int y = 0; y < int(h); ++y) {
            // Alpha of the pixel in column 2, whose centre at 2.5 is the middle of the first bar.
            // The 64 is the picture's width and has to follow w.
            alpha.push_back(v[(std::size_t(y) * 64 + 2) * 4 + 3]);
        }
        return alpha;
    };
    auto half = column(1);
    for (int y = 0; y < int(h); ++y) {
        // Height 1 times luma 0.5 lights half of the 36 rows. Rows come bottom first, so the lit
        // half hanging from the top is rows 18 to 35.
        EXPECT_EQ(half[std::size_t(y)], y >= 18 ? 1.0f : 0.0f) << "row " << y;
    }
    for (float a : column(0)) {
        EXPECT_EQ(a, 0.0f) << "height 0 and no jitter light no bar";
    }
}

TEST(StageShowPack, InfraredWithoutRedAndBlueIsBlackButForHighlightsBandsAndEdges) {
    LUMETRA_REQUIRE_GPU();
    const auto& picture = testing::kernelTestPicture();
    const int w = picture.width();
    auto infrared = [&](double edge) {
        return kernelWith(
            "viz-infrared-pulse-map",
            {{"red", 0}, {"blue", 0}, {"gain", 1}, {"pulse", 0}, {"contours", 8}, {"edge", edge}});
    };
    auto at = [&](const std::vector<float>& v, int x, int y) {
        // Points at the four channels of one pixel inside the given render, so the vector has to
        // stay alive while the pointer is used.
        return &v[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
    };
    auto flat = infrared(0);
    int black = 0, lit = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < w; ++x) {
            const float* p = at(flat, x, y);
            SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ")");
            EXPECT_NEAR(p[0], p[1], 1e-3) << "no hue without red and blue";
            EXPECT_NEAR(p[1], p[2], 1e-3);
            vec4 s = picture.texel(x, y);
            float l = 0.2126f * s.x + 0.7152f * s.y + 0.0722f * s.z;
            // Distance of the contour phase from the middle of its step, from 0 on a band to 0.5
            // farthest away. Luma 0.3125 gives 2.5 and so 0, on a band; luma 0.5 gives 4 and so
            // 0.5. The 8 is the contours setting above.
            float band = std::fabs(l * 8 - std::floor(l * 8) - 0.5f);
            // Pixels within 0.13 of a band, or with a luma of 0.7 and up, are not required to be
            // black; they are counted as lit if they are clearly bright.
            if (l < 0.7f && band > 0.13f) {
                EXPECT_NEAR(p[0], 0, 2e-3) << "black away from highlights and bands";
                ++black;
            } else if (p[0] > 0.1f) {
                ++lit;
            }
        }
    }
    // Of the picture's 2304 pixels, enough must fall on each side, or the checks in the loop would
    // say little.
    EXPECT_GT(black, 500);
    EXPECT_GT(lit, 100) << "highlights and bands";
    // Just left of the hard edge at x = 40, where it is black without the edge term.
    auto edged = infrared(1);
    int tried = 0;
    for (int y = 0; y < picture.height(); ++y) {
        // Skips rows where the pixel is already lit by a band or highlight, since there the edge
        // term could not be told apart. The count below makes sure that some rows remain.
        if (at(flat, 39, y)[0] < 2e-3f) {
            EXPECT_GT(at(edged, 39, y)[0], 0.2f) << "edges light row " << y;
            ++tried;
        }
    }
    EXPECT_GT(tried, 5);
}

TEST(StageShowPack, EveryLookRendersAtFullAndDoubleSizeInTwoPassesAtItsUnitScale) {
    LUMETRA_REQUIRE_GPU();
    ImageRenderer& renderer = testing::imageRenderer();
    const auto& picture = testing::kernelTestPicture();
    for (const auto& look : testing::stageShowPack()) {
        SCOPED_TRACE(look->id());
        std::vector<std::uint64_t> passes;
        std::vector<std::vector<KernelArgument>> arguments;
        // The second width is exactly twice the first, which is what lets the last loop expect a
        // factor of 2.
        for (double width : {1920.0, 3840.0}) {
            const double height = width * 9 / 16;
            Image stretched =
                picture.image().transformed(AffineTransform::scale(width / 64, height / 36));
            auto frame = testing::stageFrame(stretched, 1.37, 3.15);
            ASSERT_EQ(frame.extent, (Rect{0, 0, width, height}));
            // Taken before the pass counter is read, so that the count covers nothing but the
            // render.
            arguments.push_back(look->kernelArguments(frame));
            const auto before = renderer.statistics().passes;
            // Reads a 64 × 36 window at the centre instead of the whole frame; at a width of 1920
            // it starts at x = 928. The frame's extent, and with it the unit scale, stays full
            // size.
            auto v = testing::renderLayer(*look, frame, {width / 2 - 32, height / 2 - 18, 64, 36});
            passes.push_back(renderer.statistics().passes - before);
            // Needed before the next check, because all_of is true for an empty range.
            ASSERT_FALSE(v.empty());
            EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); }));
        }
        // The palette keeps its default amount here, so the grade takes part. Both sizes have to
        // manage with the same two passes.
        EXPECT_EQ(passes, (std::vector<std::uint64_t>{2, 2})) << "the kernel and the grade";
        for (std::size_t i = 0; i < look->specs().size(); ++i) {
            // The look's own parameters start at argument 1, in the order of specs. One marked as
            // pixels doubles with the frame so that it covers the same share of the picture; the
            // others stay as they are.
            float full = std::get<float>(arguments[0][1 + i]);
            float twice = std::get<float>(arguments[1][1 + i]);
            EXPECT_FLOAT_EQ(twice, look->specs()[i].pixel ? 2 * full : full) << look->specs()[i].id;
        }
    }
}

TEST(StageShowPack, WireframeLineEdgesStayAtLeastAPixelSoftAtAnySize) {
    LUMETRA_REQUIRE_GPU();
    for (double width : {1920.0, 3840.0}) {
        const double height = width * 9 / 16;
        auto look = testing::stageShowLook("viz-wireframe-pressure");
        look->paletteAmount = 0;
        // Black: s is 0.2 × the line.
        for (Setting s : {Setting{"grid", 120}, Setting{"thick", 0.002}, Setting{"warp", 0},
                          Setting{"edge", 0}, Setting{"glow", 0}}) {
            testing::setParameter(*look, s.id, s.value);
        }
        auto frame = testing::stageFrame(uniformPicture(0, width, height), 1, 0);
        // A column between two vertical lines (cells are width / 120 wide), across 24 rows of
        // cells.
        const double x = width / 120 - 1;
        // A cell is 9 pixels high at a width of 1920 and 18 at 3840, so the strip is 216 or 432
        // rows.
        const int rows = int(24 * height / 120);
        auto v = testing::renderLayer(*look, frame, {x, height / 2, 1, double(rows)});
        ASSERT_EQ(v.size(), std::size_t(rows) * 4);
        int lines = 0;
        for (int y = 1; y < rows; ++y) {
            float a = v[std::size_t(y - 1) * 4 + 3], b = v[std::size_t(y) * 4 + 3];
            // A hard edge goes from nothing to the full 0.2 between neighbouring rows. A line that
            // passes through a value in between, such as 0, 0.1, 0.2, is soft enough.
            bool hard = (a < 0.002f && b > 0.198f) || (b < 0.002f && a > 0.198f);
            EXPECT_FALSE(hard) << "rows " << y - 1 << " and " << y << " at width " << width;
            // Adds one where the alpha rises through 0.1, half a line's strength, so each line
            // counts once, at its lower side.
            lines += a < 0.1f && b >= 0.1f;
        }
        // A blank strip has no hard edges either, so the lines must be there. Twenty of 24 cells
        // leaves room for lines cut off at the ends of the strip.
        EXPECT_GE(lines, 20) << "lines at width " << width;
    }
}

}  // namespace
}  // namespace lumetra
