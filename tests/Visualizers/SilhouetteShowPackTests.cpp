/*
 * Checks the silhouette looks in three ways: their metadata against a text table, their rendered
 * pixels against formulas computed on the CPU, and their behaviour when a mask is absent, a kernel
 * fails to compile or the pipeline has been warmed up. A pixel comparison follows one path: build
 * a frame, render the look's layer, collect the look's effective values with inputsOf, then
 * evaluate the reference formula at the same pixels. The inputs must come from the same look and
 * frame as the layer, after the parameters are set, because inputsOf copies the values at that
 * moment. Tests ask for a GPU before they draw; checks of tables, padding and plain arithmetic run
 * without one.
 */
#include "LiveStack/BuiltInCatalogue.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/Image/ImageKernel.h"
#include "Styles/PipelineTestLooks.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LookTable.h"
#include "Visualizers/ComputeHashPrelude.h"
#include "Visualizers/PremiumSceneReference.h"
#include "Visualizers/SilhouetteKernelVisualizer.h"
#include "Visualizers/SilhouetteShowPackReference.h"
#include "Visualizers/SilhouetteShowPackVisualizers.h"
#include "Visualizers/StageShowPackTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra {
namespace {

using testing::setParameter;
using testing::glsl::vec2;
using testing::glsl::vec4;
namespace reference = testing::SilhouetteShowPackReference;

std::vector<std::shared_ptr<SilhouetteKernelVisualizer>> silhouettePack() {
    std::vector<std::shared_ptr<SilhouetteKernelVisualizer>> looks;
    for (const auto& look : SilhouetteShowPackVisualizers::makeAll()) {
        // A look of another type becomes a null entry instead of being dropped, so positions and
        // the count still match the table.
        looks.push_back(std::dynamic_pointer_cast<SilhouetteKernelVisualizer>(look));
    }
    return looks;
}

std::shared_ptr<SilhouetteKernelVisualizer> silhouetteLook(std::string_view id) {
    for (auto& look : silhouettePack()) {
        if (look && look->id() == id) {
            return look;
        }
    }
    // ADD_FAILURE records the problem but does not end the calling test, which then receives null.
    ADD_FAILURE() << "no look " << id;
    return nullptr;
}

// A look line (identifier, name, kernel, blend, needs a person mask, takes the audio bands),
// then its parameters ("yes" last for a pixel length).
constexpr const char* packTable = R"(
look viz-faint-backlight-wall "Faint Backlight Wall" faintBacklightWall sourceOver mask audio
  grid "Light Grid" 4 22 %.0f 8 no
  bulbSize "Bulb Size" 0.2 1.8 %.2f 0.95 no
  bloom "Bloom" 0 4 %.2f 0.85 no
  organic "Organic" 0 1 %.2f 0.86 no
  flicker "Flicker" 0 1 %.2f 0.28 no
  rimLight "Rim Light" 0 2.5 %.2f 1.25 no
look viz-silhouette-corona "Silhouette Corona" silhouetteCorona screen - -
  radius "Radius" 2 90 %.2f 26 yes
  rim "Rim" 0 4 %.2f 1.8 no
  core "Core" 0 2 %.2f 0.25 no
  glow "Glow" 0 4 %.2f 1.6 no
  sparks "Sparks" 0 2 %.2f 0.6 no
  cool "Cool Tint" 0 1 %.2f 0.34 no
look viz-body-scan-beam "Body Scan Beam" bodyScanBeam sourceOver - -
  beamY "Beam Y" 0 1 %.2f 0.5 no
  width "Beam Width" 0.005 0.25 %.3f 0.055 no
  speed "Speed" -4 4 %.2f 0.8 no
  inside "Inside" 0 2 %.2f 0.75 no
  rim "Rim" 0 4 %.2f 1.4 no
  flash "Flash" 0 2 %.2f 0.65 no
look viz-person-void-cutout "Person Void Cutout" personVoidCutout sourceOver - -
  void "Void" 0 1 %.2f 0.86 no
  rim "Rim" 0 4 %.2f 1.75 no
  bg "Background" 0 2 %.2f 0.55 no
  tear "Tear" 0 140 %.2f 36 no
  grain "Grain" 0 1 %.2f 0.24 no
  invert "Invert" 0 1 %.0f 0 no
look viz-contour-shockwave "Contour Shockwave" contourShockwave screen - -
  rings "Rings" 4 80 %.0f 28 no
  speed "Speed" -4 4 %.2f 1.1 no
  rim "Rim" 0 4 %.2f 1.2 no
  warp "Warp" 0 1 %.2f 0.4 no
  brightness "Brightness" 0 4 %.2f 1.35 no
  decay "Decay" 0 1 %.2f 0.55 no
look viz-mask-pixel-sort "Mask Pixel Sort" maskPixelSort sourceOver - -
  sort "Sort" 0 180 %.2f 72 no
  bands "Bands" 4 80 %.0f 18 no
  threshold "Threshold" 0 1 %.2f 0.35 no
  rim "Rim" 0 3 %.2f 0.75 no
  white "White" 0 2 %.2f 0.65 no
  direction "Direction" -1 1 %.0f 1 no
look viz-silhouette-ribbon-field "Silhouette Ribbon Field" silhouetteRibbonField screen - -
  count "Count" 4 80 %.0f 28 no
  flow "Flow" -4 4 %.2f 0.9 no
  bend "Bend" 0 2 %.2f 0.75 no
  rim "Rim" 0 3 %.2f 1 no
  glow "Glow" 0 3 %.2f 1.2 no
  inside "Inside" 0 1 %.2f 0.35 no
look viz-background-evaporate "Background Evaporate" backgroundEvaporate sourceOver - -
  evaporate "Evaporate" 0 1 %.2f 0.72 no
  noise "Noise" 0 1 %.2f 0.48 no
  person "Person" 0 2 %.2f 0.85 no
  rim "Rim" 0 3 %.2f 1.1 no
  drift "Drift" -4 4 %.2f 0.75 no
  white "White" 0 1 %.2f 0.38 no
look viz-white-mask-possession "White Mask Possession" whiteMaskPossession sourceOver - -
  faceBand "Face Band" 0 1 %.2f 0.58 no
  eyes "Eyes" 0 2 %.2f 0.9 no
  wash "Wash" 0 1 %.2f 0.62 no
  rim "Rim" 0 3 %.2f 0.85 no
  red "Red" 0 1 %.2f 0.22 no
  soft "Soft" 0 1 %.2f 0.55 no
look viz-shadow-multiply-stage "Shadow Multiply Stage" shadowMultiplyStage multiply - -
  personDark "Person Dark" 0 1 %.2f 0.55 no
  bgDark "BG Dark" 0 1 %.2f 0.82 no
  rim "Rim" 0 2 %.2f 0.65 no
  strobe "Strobe" 0 1 %.2f 0.35 no
  grain "Grain" 0 1 %.2f 0.18 no
  cool "Cool" 0 1 %.2f 0.25 no
)";

// Compares three lists by position: the table, the pack and the catalogue's group. Reordering any
// one of them fails here even if its contents are unchanged.
TEST(SilhouetteShowPack, EveryLookStandsAsItsTableSaysInTheThirdGroup) {
    const auto expected = testing::readLookTable(packTable);
    const auto looks = silhouettePack();
    // Both size checks are fatal because the loop below indexes all three lists with one counter.
    ASSERT_EQ(looks.size(), expected.size());
    std::vector<std::string> group;
    for (const VisualizerRow& row : builtInCatalogue().visualizers) {
        if (row.group == VisualizerGroup::silhouetteShowPack) {
            group.emplace_back(row.id);
        }
    }
    ASSERT_EQ(group.size(), looks.size());
    for (std::size_t i = 0; i < looks.size(); ++i) {
        const testing::TableLook& want = expected[i];
        const auto& look = looks[i];
        // Stops at a null entry left by silhouettePack before it is dereferenced.
        ASSERT_TRUE(look);
        SCOPED_TRACE(want.word(0));
        EXPECT_EQ(look->id(), want.word(0));
        EXPECT_EQ(group[i], want.word(0));
        EXPECT_EQ(look->name(), want.word(1));
        EXPECT_EQ(look->kernelName(), want.word(2));
        EXPECT_EQ(visualizerBlendName(look->blend()), want.word(3));
        EXPECT_EQ(look->requiresPersonMask(), want.word(4) == "mask");
        EXPECT_EQ(look->usesAudio(), want.word(5) == "audio");
        // From here to the cost, the expected values are the same for the whole pack and so are
        // not columns of the table.
        EXPECT_TRUE(look->usesPersonMask());
        EXPECT_TRUE(look->isVisibleInLibrary());
        EXPECT_EQ(look->performanceCost(), PerformanceCost::medium);
        // Each source must start with the shared preamble, which defines the H that the hash test
        // checks.
        EXPECT_TRUE(look->source().starts_with(SilhouetteShowPackVisualizers::common()));
        // The entry function has to carry the table's kernel name and take the picture before the
        // mask.
        EXPECT_NE(look->source().find("vec4 " + want.word(2) + "(Sampler src, Sampler mask,"),
                  std::string::npos);
        testing::expectTableParameters(look->parameters(), want.parameters);
    }
}

// The preamble's H on the GPU against the C++ hash, bit for bit, over values that include
// −0, tiny and huge numbers and negative ones.
TEST(SilhouetteShowPack, TheHashMatchesItsCppTwinExactlyWithMinusZeroAsZero) {
    LUMETRA_REQUIRE_GPU();
    // Besides the edge cases, the list holds offsets the formulas really add before hashing: 101.7
    // × 0.72 from the large bulb layer and 31 from the dirt noise.
    const float values[] = {0.0f,   -0.0f,  1.0f,   -1.0f,      0.5f,           17.25f,
                            -3.75f, 1e-30f, 6.5e6f, -123456.0f, 101.7f * 0.72f, 31.0f};
    constexpr int n = sizeof(values) / sizeof(values[0]);
    std::vector<float> xs;
    for (float v : values) {
        // One pixel per value, with the number in red and alpha 1.
        xs.insert(xs.end(), {v, 0, 0, 1});
    }
    // Row y of the output hashes (values[x], values[y]).
    auto kernel = ImageKernel::make("hashTable", SilhouetteShowPackVisualizers::common() + R"(
vec4 hashTable(Sampler table) {
    vec2 c = destCoord();
    float x = sampleImage(table, vec2(c.x, 0.5)).r;
    float y = sampleImage(table, vec2(c.y, 0.5)).r;
    return vec4(H(vec2(x, y)), 0.0, 0.0, 1.0);
}
)",
                                    {}, ImageKernel::Sampling::pixelCentres);
    Image table = testing::floatImage(n, 1, xs);
    Rect extent{0, 0, double(n), double(n)};
    // Every output pixel reads two columns of the one-row table, so the callback asks for the
    // whole row whatever region is being drawn.
    auto out = testing::renderFloat(kernel->apply(extent, {table},
                                                  [n](int, const Rect&) {
                                                      return Rect{0, 0, double(n), 1};
                                                  }),
                                    extent);
    ASSERT_EQ(out.size(), std::size_t(n * n * 4));
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Exact equality is intended: a hash that differs in its last bits would put different
            // bulbs, grain and flecks in the two versions. The index steps over four floats per
            // pixel to reach red.
            EXPECT_EQ(out[std::size_t(y * n + x) * 4], reference::H({values[x], values[y]}))
                << values[x] << ", " << values[y];
        }
    }
    // The loop above shows only that the two sides agree; these lines show that they agree on
    // treating minus zero as zero.
    EXPECT_EQ(reference::H({-0.0f, 3}), reference::H({0.0f, 3}));
    EXPECT_EQ(reference::H({2, -0.0f}), reference::H({2, 0.0f}));
}

// Gathers what the reference needs from the same look and frame that are rendered. Values are
// narrowed to float, the type the formulas work in.
reference::Inputs inputsOf(SilhouetteKernelVisualizer& look, const VisualizerFrame& frame) {
    reference::Inputs in;
    // Effective values rather than raw ones: lengths marked as pixels are scaled for the frame's
    // width, as the corona's radius is.
    const auto values = look.effectiveValues(unitScale(frame.extent.width));
    for (std::size_t i = 0; i < 6; ++i) {
        in.kernel.values[i] = float(values[i]);
    }
    in.kernel.width = float(frame.extent.width);
    in.kernel.height = float(frame.extent.height);
    in.kernel.time = float(frame.time);
    in.kernel.beat = float(frame.beatPulse());
    in.hasMask = frame.personMask ? 1 : 0;
    in.bands = SilhouetteKernelVisualizer::audioArguments(frame);
    return in;
}

// Moves each parameter to a repeatable place inside its range, different for each parameter and
// look, so that a swapped or ignored value changes the picture.
void setOtherValues(SilhouetteKernelVisualizer& look, int lookIndex) {
    for (std::size_t i = 0; i < look.specs().size(); ++i) {
        const MaskKernelParameter& spec = look.specs()[i];
        // Multiples of the golden ratio's fraction spread well over 0 to 1. For look 0 the first
        // parameter gets 0.618, so a range of 4 to 22 gives 15.12, and the second gets 0.236.
        double k = std::fmod(0.618034 * double(i + 1 + 7 * std::size_t(lookIndex)), 1.0);
        double value = spec.range.lowerBound + (spec.range.upperBound - spec.range.lowerBound) * k;
        // A pixel length is set through its identifier with "Units" added; the plain identifier
        // takes a legacy length, as the padding test does.
        setParameter(look, spec.pixel ? spec.id + "Units" : spec.id, value);
    }
}

VisualizerFrame maskedFrame(double time, double beatPosition) {
    VisualizerFrame frame =
        testing::stageFrame(testing::kernelTestPicture().image(), time, beatPosition);
    frame.personMask = testing::PremiumSceneReference::personMaskPicture().image();
    // The bands all differ, so passing them in the wrong order cannot go unnoticed.
    frame.audio = AudioFrame{.level = 0.5, .low = 0.7, .mid = 0.4, .high = 0.9};
    return frame;
}

// Each kernel against its formula in C++ on the 64 × 36 test picture with the drawn mask, at
// the defaults and at other values, each at two moments (beat pulses 0.3 and 0.84), with the
// audio bands. Tolerance 0.003 + 0.3 % (half-float target, the driver's exp, sin and pow).
TEST(SilhouetteShowPack, EachKernelComputesItsFormula) {
    LUMETRA_REQUIRE_GPU();
    const auto& picture = testing::kernelTestPicture();
    const auto& mask = testing::PremiumSceneReference::personMaskPicture();
    const auto pixels = testing::spreadPixels(64, 36, 48);
    // Pairs of time and beat position. Two moments are needed because a formula with a wrong time
    // or beat term could still agree at one.
    const std::pair<double, double> moments[] = {{1.37, 3.15}, {4.61, 7.58}};
    int index = 0;
    for (const auto& look : silhouettePack()) {
        // An ASSERT inside this lambda leaves only the lambda, so the loop goes on to the other
        // values and looks after a failure.
        auto compare = [&](const char* what) {
            for (auto [time, position] : moments) {
                VisualizerFrame frame = maskedFrame(time, position);
                auto rendered = testing::renderLayer(*look, frame, frame.extent);
                auto formula =
                    reference::formula(look->id(), picture, mask, inputsOf(*look, frame));
                ASSERT_TRUE(formula) << look->id();
                auto bad =
                    testing::kernelMismatches(rendered, 64, 36, pixels, formula, 3e-3f, 3e-3f);
                EXPECT_TRUE(bad.empty()) << look->id() << ", " << what << " at t " << time << ":\n"
                                         << testing::describe(bad);
            }
        };
        compare("defaults");
        // The defaults must be compared first, since this changes the look for good; the index
        // gives every look its own set of values.
        setOtherValues(*look, index++);
        compare("other values");
    }
}

TEST(SilhouetteShowPack, WithoutAMaskTheBacklightWallDrawsNothingAndTheOthersUseTheFallback) {
    LUMETRA_REQUIRE_GPU();
    for (const auto& look : silhouettePack()) {
        SCOPED_TRACE(look->id());
        VisualizerFrame frame = maskedFrame(1.37, 3.15);
        frame.personMask.reset();
        auto without = look->render(frame);
        // A look that requires a mask returns no layer at all, rather than an empty picture.
        if (look->requiresPersonMask()) {
            EXPECT_FALSE(without);
            continue;
        }
        ASSERT_TRUE(without);
        // The kernels do not read hasMask: the layer is the one drawn on the fallback mask.
        VisualizerFrame onFallback = frame;
        onFallback.personMask = SilhouetteKernelVisualizer::fallbackMask(frame);
        // Exact equality holds because both sides should run the same kernel on the same inputs;
        // only the way the mask was supplied differs.
        EXPECT_EQ(testing::renderFloat(*without, frame.extent, TextureFormat::rgba16f),
                  testing::renderLayer(*look, onFallback, frame.extent));
    }
    // The fallback: grey, contrast 2.2 and brightness −0.15 about 0.5, clamped.
    VisualizerFrame frame = maskedFrame(1, 0);
    auto fallback =
        testing::renderFloat(SilhouetteKernelVisualizer::fallbackMask(frame), frame.extent);
    const auto& picture = testing::kernelTestPicture();
    for (auto [x, y] : testing::spreadPixels(64, 36, 12)) {
        const float l = testing::glsl::luma(picture.texel(x, y).rgb());
        // A luma of 0.5 gives 0.35 and 0.75 gives 0.9; below about 0.34 the result is 0 and above
        // about 0.8 it is 1.
        const float want = testing::glsl::sat((l - 0.5f) * 2.2f + 0.5f - 0.15f);
        EXPECT_NEAR(fallback[std::size_t(y * 64 + x) * 4], want, 2e-3) << x << ", " << y;
    }
    EXPECT_EQ(SilhouetteKernelVisualizer::audioArguments(frame),
              (std::array<float, 3>{0.7f, 0.4f, 0.9f}));
    // Without audio the bands are zeros, so the wall still gets three valid numbers.
    frame.audio.reset();
    EXPECT_EQ(SilhouetteKernelVisualizer::audioArguments(frame), (std::array<float, 3>{0, 0, 0}));
}

// The corona's padding is its scaled radius plus 2, rounded up, but never under 80: 26 + 2 = 28
// stays at 80, while 26 × 4 + 2 gives 106. The beam keeps 80 at either scale.
TEST(SilhouetteShowPack, ThePaddingIs80PixelsOrTheCoronasRadius) {
    auto beam = silhouetteLook("viz-body-scan-beam");
    auto corona = silhouetteLook("viz-silhouette-corona");
    EXPECT_EQ(beam->roiPadding(1), 80);
    EXPECT_EQ(beam->roiPadding(4), 80);
    EXPECT_EQ(corona->roiPadding(1), 80) << "radius 26";
    EXPECT_EQ(corona->roiPadding(4), 106) << "radius 104 + 2";
    // 90.5 + 2 = 92.5, which rounds up to 93.
    setParameter(*corona, "radius", 90.5);
    EXPECT_EQ(corona->roiPadding(1), 93) << "a legacy length, up to a whole pixel";
}

// A 64 × 36 mask: columns 0 and 63 at `edge`, 1 and 62 at 0.5, the rest at `inside`.
testing::KernelPicture edgeMask(float edge, float inside) {
    std::vector<float> rgba;
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 64; ++x) {
            float v = x == 0 || x == 63 ? edge : x == 1 || x == 62 ? 0.5f : inside;
            rgba.insert(rgba.end(), {v, v, v, 1});
        }
    }
    return testing::KernelPicture(64, 36, std::move(rgba));
}

// At 3840 × 2160 (the test picture and a mask scaled 60 times, so drawn into intermediates),
// strips 16 pixels wide at the left and right edges, drawn alone: the sort reads up to 166
// pixels to the right and the wall 119 pixels each way, past the 80-pixel padding, and still
// read the right pixels. The picture is smooth there, so the bilinear stretch and the
// intermediate's filtering differ little.
TEST(SilhouetteShowPack, AtFullUHDTheSortAndTheWallReadTheRightPixelsNearTheEdges) {
    LUMETRA_REQUIRE_GPU();
    const auto& picture = testing::kernelTestPicture();
    struct Case {
        std::string_view id;
        testing::KernelPicture mask;
    };
    // The sort needs the mask under the strip to open its gate. The wall needs it farther in: from
    // x = 15 a read of 119 pixels lands at 134, in column 2, while 80 pixels would stop in column
    // 1. The formulas keep pointers to these masks, so the array must stay alive through the loop.
    const Case cases[] = {
        {"viz-mask-pixel-sort", edgeMask(1, 0)},
        {"viz-faint-backlight-wall", edgeMask(0, 1)},
    };
    const auto stretch = AffineTransform::scale(60, 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto look = silhouetteLook(c.id);
        VisualizerFrame frame =
            testing::stageFrame(picture.image().transformed(stretch), 1.37, 3.15);
        frame.personMask = c.mask.image().transformed(stretch);
        // Confirms 64 × 60 by 36 × 60; the strips below and the scale of 60 depend on it.
        ASSERT_EQ(frame.extent, (Rect{0, 0, 3840, 2160}));
        // The formula over the unstretched pictures read at c / 60; lengths stay in pixels.
        auto formula = reference::formula(c.id, picture, c.mask, inputsOf(*look, frame), 60);
        // Drawing each strip alone makes the requested region small, so far reads succeed only if
        // the look asks for enough of its inputs.
        for (double x0 : {0.0, 3840.0 - 16}) {
            const Rect strip{x0, 1000, 16, 8};
            auto rendered = testing::renderLayer(*look, frame, strip);
            std::vector<testing::KernelPixel> all;
            for (int y = 0; y < 8; ++y) {
                // Columns 0, 3, 6, 9, 12 and 15 over eight rows give 48 pixels a strip.
                for (int x = 0; x < 16; x += 3) {
                    all.push_back({x, y});
                }
            }
            // The rendered strip counts its pixels from its own corner, while the formula expects
            // positions in the full frame.
            auto shifted = [&](vec2 p) { return formula(p + vec2{float(x0), 1000}); };
            auto bad = testing::kernelMismatches(rendered, 16, 8, all, shifted, 4e-3f, 4e-3f);
            EXPECT_TRUE(bad.empty()) << "strip at " << x0 << ":\n" << testing::describe(bad);
        }
    }
}

struct Setting {
    std::string_view id;
    double value;
};

// A look's layer over the test picture and mask at a moment, with these values.
std::vector<float> layerWith(std::string_view id, std::vector<Setting> settings, double time = 1.37,
                             double beatPosition = 3.15) {
    auto look = silhouetteLook(id);
    // Whatever is not listed keeps its default, so two layers differ only by the settings under
    // test.
    for (const Setting& s : settings) {
        setParameter(*look, s.id, s.value);
    }
    auto frame = maskedFrame(time, beatPosition);
    return testing::renderLayer(*look, frame, frame.extent);
}

// Draws a look twice with different settings and asks whether the layers agree. The pairs that
// should match isolate one term: direction 0 and sort 0 both make the read offset zero and leave
// the gate's darkening alone.
TEST(SilhouetteShowPack, SwitchesDirectionsAndStopsActAsTheirValuesSay) {
    LUMETRA_REQUIRE_GPU();
    struct Case {
        std::string_view look;
        std::vector<Setting> a, b;
        bool same;
        const char* what;
    };
    const Case cases[] = {
        {"viz-mask-pixel-sort",
         {{"direction", 0}},
         {{"sort", 0}},
         true,
         "direction 0 sorts nothing"},
        {"viz-mask-pixel-sort",
         {{"direction", -1}},
         {{"direction", 1}},
         false,
         "-1 reads the other side"},
        {"viz-person-void-cutout", {{"invert", 0.5}}, {{"invert", 0}}, true, "0.5 does not invert"},
        {"viz-person-void-cutout", {{"invert", 0.51}}, {{"invert", 1}}, true, "0.51 inverts"},
        {"viz-person-void-cutout", {{"invert", 1}}, {{"invert", 0}}, false, "inverting shows"},
    };
    for (const Case& c : cases) {
        // Both layers use the same default time and beat, so grain and random offsets cancel out
        // of the comparison.
        float difference =
            testing::largestDifference(layerWith(c.look, c.a), layerWith(c.look, c.b));
        if (c.same) {
            EXPECT_EQ(difference, 0.0f) << c.look << ": " << c.what;
        } else {
            // The margin keeps a mere rounding difference from passing as a visible change.
            EXPECT_GT(difference, 0.05f) << c.look << ": " << c.what;
        }
    }
    // Direction -1 reads from the left of each pixel: the reference says what it reads.
    auto sort = silhouetteLook("viz-mask-pixel-sort");
    // The table above shows only that -1 and 1 differ; comparing with the formula also settles
    // which side is read.
    setParameter(*sort, "direction", -1);
    auto frame = maskedFrame(1.37, 3.15);
    auto formula = reference::formula(sort->id(), testing::kernelTestPicture(),
                                      testing::PremiumSceneReference::personMaskPicture(),
                                      inputsOf(*sort, frame));
    auto bad = testing::kernelMismatches(testing::renderLayer(*sort, frame, frame.extent), 64, 36,
                                         testing::spreadPixels(64, 36, 48), formula, 3e-3f, 3e-3f);
    EXPECT_TRUE(bad.empty()) << testing::describe(bad);
}

// The beam's height over time: fract(beamY + 0.12 × time × speed).
TEST(SilhouetteShowPack, TheBeamRestsAtSpeedZeroAndScansDownForANegativeSpeed) {
    for (double speed : {0.0, 0.8, -0.8}) {
        // Adding 1 keeps the argument of fmod positive, as fmod keeps the sign that fract would
        // remove. Speed -0.8 gives 1.404, so 0.404 at time 1 and 0.356 at time 1.5.
        const double y0 = std::fmod(0.5 + 0.12 * 1.0 * speed + 1, 1.0);
        const double y1 = std::fmod(0.5 + 0.12 * 1.5 * speed + 1, 1.0);
        if (speed == 0) {
            EXPECT_EQ(y0, y1);
        } else {
            EXPECT_EQ(y1 > y0, speed > 0) << speed;
        }
    }
    LUMETRA_REQUIRE_GPU();
    // This look uses time only through speed, and both layers have the same beat position, so
    // eight units of time must change nothing.
    EXPECT_EQ(layerWith("viz-body-scan-beam", {{"speed", 0}, {"flash", 0}}, 1.0),
              layerWith("viz-body-scan-beam", {{"speed", 0}, {"flash", 0}}, 9.0))
        << "speed 0: the beam rests at beamY";
    // The brightest row of the beam (no mask reading there: inside 0, rim 0) moves down.
    auto beamRow = [](double time) {
        // Speed -2 takes the beam from 0.5 to 0.38 of the height in half a unit of time, roughly
        // from row 17 to row 13. A width of 0.03 is about one row, so the peak is clear.
        auto v = layerWith("viz-body-scan-beam",
                           {{"speed", -2}, {"inside", 0}, {"rim", 0}, {"width", 0.03}}, time, 3.0);
        int best = 0;
        for (int y = 0; y < 36; ++y) {
            // Compares blue in column 5, because blue carries the beam's full value while red and
            // green are tinted down. A tie keeps the earlier row.
            if (v[std::size_t(y * 64 + 5) * 4 + 2] > v[std::size_t(best * 64 + 5) * 4 + 2]) {
                best = y;
            }
        }
        return best;
    };
    EXPECT_LT(beamRow(0.5), beamRow(0.0));
}

// Rings travel outwards for a positive speed: a crest at radius r at one time is farther out a
// moment later; inwards for a negative speed.
TEST(SilhouetteShowPack, ShockwaveRingsTravelOutwardsForAPositiveSpeed) {
    // Follows one ring by solving the wave formula for its radius, with the beat left at zero, so
    // no GPU is needed.
    const float rings = 28;
    for (float speed : {1.1f, -1.1f}) {
        auto crest = [&](float time) {
            // Crests where fract(r × rings − time × speed) = 0.5; the one nearest 0.3.
            float k = std::round(0.3f * rings - time * speed - 0.5f);
            // At speed 1.1 and time 1, k is 7 and the radius 8.6 / 28 = 0.3071; at time 1.01 it is
            // 0.3075.
            return (0.5f + k + time * speed) / rings;
        };
        // The step in time is short so that rounding picks the same k twice; another k would
        // compare two different rings.
        const float before = crest(1.0f), after = crest(1.01f);
        EXPECT_EQ(after > before, speed > 0) << speed;
    }
}

class SilhouettePipelineTest : public testing::PipelineFixture {};

// With the warm-up done, every look's first frames at 1920 and 3840 wide, with and without a
// mask, compile nothing; the corona's radius doubles with the width.
TEST_F(SilhouettePipelineTest, WarmedLooksRenderAtBothSizesWithoutCompiling) {
    LUMETRA_REQUIRE_GPU();
    // Only this pack goes into the catalogue, so the pipeline's warm-up covers these looks and the
    // count of ten below holds.
    testing::TestCatalogue catalogue;
    for (const auto& look : SilhouetteShowPackVisualizers::makeAll()) {
        catalogue.visualizer(look);
    }
    auto pipeline = build(catalogue.catalogue);
    // The steps are run by hand once the pipeline is built, so the warm-up has finished before any
    // frame is drawn.
    for (const auto& step : prewarmSteps) {
        step();
    }
    const auto& picture = testing::kernelTestPicture();
    auto frameAt = [&](double width, bool withMask) {
        const double height = width * 9 / 16;
        // The same small picture is stretched, 30 times for 1920 and 60 times for 3840, so only
        // the size changes between frames.
        auto scale = AffineTransform::scale(width / 64, height / 36);
        VisualizerFrame frame = testing::stageFrame(picture.image().transformed(scale), 1.37, 3.15);
        if (withMask) {
            frame.personMask =
                testing::PremiumSceneReference::personMaskPicture().image().transformed(scale);
        }
        return frame;
    };
    std::vector<std::shared_ptr<SilhouetteKernelVisualizer>> looks;
    for (const auto& look : pipeline->builtInVisualizers()) {
        if (auto silhouette = std::dynamic_pointer_cast<SilhouetteKernelVisualizer>(look)) {
            looks.push_back(silhouette);
        }
    }
    // Fatal, because the corona is taken as looks[1] further down.
    ASSERT_EQ(looks.size(), 10u);
    // What a first frame compiles besides the kernels (the image layer's own passes, the
    // fallback mask's filter).
    for (double width : {1920.0, 3840.0}) {
        for (bool withMask : {false, true}) {
            // Uses the corona because it draws with or without a mask; the wall at index 0 would
            // return no layer without one. A 16 × 9 patch at the centre is enough to run the
            // passes.
            testing::renderLayer(*looks[1], frameAt(width, withMask),
                                 {width / 2, width * 9 / 32, 16, 9});
        }
    }
    // Read after those draws, so any later increase comes from a look that the warm-up did not
    // cover.
    const auto compiled = ShaderProgram::compiledCount();
    for (const auto& look : looks) {
        SCOPED_TRACE(look->id());
        for (double width : {1920.0, 3840.0}) {
            for (bool withMask : {false, true}) {
                auto frame = frameAt(width, withMask);
                auto layer = look->render(frame);
                if (!withMask && look->requiresPersonMask()) {
                    EXPECT_FALSE(layer);
                    continue;
                }
                ASSERT_TRUE(layer);
                auto v = testing::renderFloat(*layer, {width / 2, width * 9 / 32, 16, 9},
                                              TextureFormat::rgba16f);
                // Infinity or NaN in any channel fails, a check the compile count could not
                // provide.
                EXPECT_TRUE(
                    std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); }));
            }
        }
    }
    EXPECT_EQ(ShaderProgram::compiledCount(), compiled);
    // The identifier check guards the fixed index: value 0 is the radius only if this is the
    // corona. Doubling the width must double it.
    auto corona = looks[1];
    ASSERT_EQ(corona->id(), "viz-silhouette-corona");
    EXPECT_EQ(corona->effectiveValues(unitScale(3840))[0],
              2 * corona->effectiveValues(unitScale(1920))[0]);
}

// Feeds a look a source that cannot compile, then keeps asking for it, as a live pipeline would on
// every frame.
TEST(SilhouetteShowPack, ABrokenKernelIsLoggedOnceDrawsNothingAndIsNeverCompiledAgain) {
    LUMETRA_REQUIRE_GPU();
    // Must exist before the first render, or the one message would be missed.
    testing::LogCapture log;
    SilhouetteKernelVisualizer broken(
        {.id = "viz-broken-silhouette",
         .name = "Broken",
         .kernelName = "broken",
         .source = SilhouetteShowPackVisualizers::common() +
                   "vec4 broken(Sampler src, Sampler mask) { return ; }\n"});
    std::uint64_t afterFirst = 0;
    // Each round tries both routes to a compile, render and prewarm, so neither may forget the
    // first failure.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(broken.render(maskedFrame(1, 0)));
        broken.prewarm();
        if (i == 0) {
            // Taken after the first render and prewarm, so whatever the failed attempt adds to the
            // count is already in the baseline.
            afterFirst = ShaderProgram::compiledCount();
        }
    }
    EXPECT_EQ(ShaderProgram::compiledCount(), afterFirst) << "never compiled again";
    // Matches the start of the message with the look's identifier and leaves out the driver's own
    // text, which varies between machines.
    EXPECT_EQ(log.count(LogCategory::render, "[viz-broken-silhouette] mask GLSL compile failed: "),
              1u);
}

}  // namespace
}  // namespace lumetra
