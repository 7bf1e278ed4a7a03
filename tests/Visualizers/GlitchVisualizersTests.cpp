#include "LiveStack/BuiltInCatalogue.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/Image/ImageRenderer.h"
#include "Styles/PipelineTestLooks.h"
#include "TestSupport/LookTable.h"
#include "Visualizers/BlackoutStrobeGateVisualizer.h"
#include "Visualizers/ChromePetalRiftVisualizer.h"
#include "Visualizers/FrameCollapseVisualizer.h"
#include "Visualizers/GlitchReference.h"
#include "Visualizers/NuclearBloomVisualizer.h"
#include "Visualizers/PhantomWhiteMaskVisualizer.h"
#include "Visualizers/ScanlineTunnelVisualizer.h"
#include "Visualizers/StageShowPackTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

namespace lumetra {
namespace {

using testing::setParameter;
using testing::glsl::vec2;
using testing::glsl::vec4;
namespace reference = testing::GlitchReference;

// The six in their catalogue order.
std::vector<std::shared_ptr<ProceduralVisualizer>> glitchLooks() {
    return {std::make_shared<BlackoutStrobeGateVisualizer>(),
            std::make_shared<NuclearBloomVisualizer>(),
            std::make_shared<PhantomWhiteMaskVisualizer>(),
            std::make_shared<ChromePetalRiftVisualizer>(),
            std::make_shared<FrameCollapseVisualizer>(),
            std::make_shared<ScanlineTunnelVisualizer>()};
}

// A look line (identifier, name, kernel, place among the first singles, library listing), then
// its parameters (identifier, title, range, format, default, pixel length).
constexpr const char* glitchTable = R"(
look viz-blackout-strobe-gate "Blackout Strobe Gate" blackoutStrobeGate 3 listed
  gate "Gate" 0 1 %.2f 0.78 no
  flash "Flash" 0 2 %.2f 0.58 no
  edgeAmount "Edge Amount" 0 2 %.2f 0.46 no
  crush "Black Crush" 0 1 %.2f 0.66 no
  scanlines "Scanlines" 0 1 %.2f 0.28 no
  jitter "Jitter" 0 80 %.2f 14 yes
look viz-nuclear-bloom "Nuclear Bloom" nuclearBloom 4 listed
  threshold "Threshold" 0 1 %.2f 0.64 no
  exposure "Exposure" 0 4 %.2f 0.95 no
  streaks "Streaks" 0 2 %.2f 0.48 no
  radius "Radius" 4 160 %.2f 30 yes
  pulse "Beat Pulse" 0 2 %.2f 0.58 no
  grain "Grain" 0 0.6 %.2f 0.11 no
look viz-phantom-white-mask "Phantom White Mask" phantomWhiteMask 5 hidden
  exposure "Exposure" 0 4 %.2f 1.05 no
  wash "White Wash" 0 1 %.2f 0.62 no
  detail "Detail" 0 2 %.2f 0.36 no
  redCyan "Red/Cyan" 0 1.2 %.2f 0.24 no
  eyeGlow "Eye Glow" 0 1.5 %.2f 0.28 no
  softness "Softness" 0 1 %.2f 0.72 no
look viz-chrome-petal-rift "Chrome Petal Rift" chromePetalRift 6 listed
  petals "Petals" 4 36 %.0f 16 no
  fold "Fold" 0 1.5 %.2f 0.72 no
  edgeLight "Edge Light" 0 3 %.2f 1.25 no
  darkness "Darkness" 0 1 %.2f 0.68 no
  ripple "Ripple" 0 1.5 %.2f 0.45 no
  zoom "Zoom" 0.4 3 %.2f 1.2 no
look viz-frame-collapse "Frame Collapse" frameCollapse 8 listed
  bands "Bands" 8 160 %.0f 56 no
  offset "Offset" 0 240 %.2f 90 yes
  quantize "Quantize" 0 1 %.2f 0.72 no
  whiteClip "White Clip" 0 1 %.2f 0.68 no
  smear "Smear" 0 1 %.2f 0.55 no
  flicker "Flicker" 0 1 %.2f 0.45 no
look viz-scanline-tunnel "Scanline Tunnel" scanlineTunnel 9 listed
  density "Density" 24 220 %.0f 110 no
  bend "Bend" 0 1.5 %.2f 0.48 no
  speed "Speed" 0 4 %.2f 0.9 no
  contrast "Contrast" 0.2 4 %.2f 1.6 no
  glow "Glow" 0 2 %.2f 0.75 no
  vignette "Vignette" 0 1 %.2f 0.42 no
)";

TEST(GlitchVisualizers, EveryLookStandsAsItsTableSaysInItsPlaceAmongTheFirstSingles) {
    const auto expected = testing::readLookTable(glitchTable);
    const auto looks = glitchLooks();
    ASSERT_EQ(looks.size(), expected.size());
    std::vector<std::string> firstSingles;
    for (const VisualizerRow& row : builtInCatalogue().visualizers) {
        if (row.group == VisualizerGroup::firstSingles) {
            firstSingles.emplace_back(row.id);
        }
    }
    for (std::size_t i = 0; i < looks.size(); ++i) {
        const testing::TableLook& want = expected[i];
        const auto& look = looks[i];
        SCOPED_TRACE(want.word(0));
        EXPECT_EQ(look->id(), want.word(0));
        EXPECT_EQ(look->name(), want.word(1));
        const std::size_t place = std::stoul(want.word(3));
        ASSERT_GE(firstSingles.size(), place);
        EXPECT_EQ(firstSingles[place - 1], want.word(0));
        EXPECT_EQ(look->blend(), VisualizerBlend::sourceOver);
        EXPECT_EQ(look->performanceCost(), PerformanceCost::medium);
        EXPECT_EQ(look->isVisibleInLibrary(), want.word(4) == "listed");
        EXPECT_FALSE(look->usesPersonMask());
        EXPECT_NE(look->kernelSource().find("kernel vec4 " + want.word(2) + "(Sampler src,"),
                  std::string::npos);
        testing::expectTableParameters(look->parameters(), want.parameters);
    }
}

reference::Inputs inputsOf(ProceduralVisualizer& look, const VisualizerFrame& frame) {
    auto arguments = look.kernelArguments(frame);
    EXPECT_EQ(arguments.size(), 11u);
    EXPECT_TRUE(std::holds_alternative<Image>(arguments[0]));
    reference::Inputs in;
    for (std::size_t i = 0; i < 6; ++i) {
        in.values[i] = std::get<float>(arguments[1 + i]);
    }
    in.width = std::get<float>(arguments[7]);
    in.height = std::get<float>(arguments[8]);
    in.time = std::get<float>(arguments[9]);
    in.beat = std::get<float>(arguments[10]);
    return in;
}

// Every visible value moved elsewhere in its range.
void setOtherValues(Tunable& look, int lookIndex) {
    int i = 0;
    for (auto& p : look.parameters()) {
        if (!p.isVisibleInLibrary) {
            continue;
        }
        double k = std::fmod(0.618034 * double(++i + 7 * lookIndex), 1.0);
        p.set(p.range.lowerBound + (p.range.upperBound - p.range.lowerBound) * k);
    }
}

// Each kernel against its formula in C++ on the 64 × 36 test picture at 48 pixels, at the
// defaults and at other values, each at two moments. The sine hash takes arguments of up to
// some thousands here, where the GPU's sin and the C++ one agree to a few ulps, which the hash
// multiplies by 43758; the moments are early (small tick numbers), and a pixel passes when
// the formula gives its value within 0.05 px (a jump of the hash moves a sample across a
// threshold). Tolerance 0.003 + 0.3 % (half-float target, the driver's sin, exp and pow).
TEST(GlitchVisualizers, EachKernelComputesItsFormula) {
    LUMETRA_REQUIRE_GPU();
    const auto& picture = testing::kernelTestPicture();
    const int w = picture.width(), h = picture.height();
    const auto pixels = testing::spreadPixels(w, h, 48);
    // (time, beat position): beat pulses 0.3 and 0.84.
    const std::pair<double, double> moments[] = {{0.012, 3.15}, {0.071, 7.58}};
    int index = 0;
    for (const auto& look : glitchLooks()) {
        auto compare = [&](const char* what) {
            for (auto [time, position] : moments) {
                VisualizerFrame frame = testing::stageFrame(picture.image(), time, position);
                auto rendered = testing::renderLayer(*look, frame, frame.extent);
                auto formula = reference::formula(look->id(), picture, inputsOf(*look, frame));
                ASSERT_TRUE(formula) << look->id();
                auto bad =
                    testing::kernelMismatches(rendered, w, h, pixels, formula, 3e-3f, 3e-3f, 0.05f);
                EXPECT_TRUE(bad.empty()) << look->id() << ", " << what << " at t " << time << ":\n"
                                         << testing::describe(bad);
            }
        };
        compare("defaults");
        setOtherValues(*look, index++);
        compare("other values");
    }
}

// A frame of that size over a picture of one colour.
VisualizerFrame plainFrame(double width, double height, double grey) {
    VisualizerFrame frame;
    frame.extent = {0, 0, width, height};
    frame.upstream =
        Image::constantColor(Color{float(grey), float(grey), float(grey), 1}).cropped(frame.extent);
    frame.time = 2.5;
    frame.clock = ClockSnapshot{.positionBeats = 4.25, .isActive = true};
    return frame;
}

TEST(GlitchVisualizers, PixelLengthsDoubleFromFullToDoubleWidthUntilALegacyValuePinsThem) {
    struct Case {
        std::shared_ptr<ProceduralVisualizer> look;
        std::string parameter;
        std::size_t argument;
        double units;
    };
    const Case cases[] = {
        {std::make_shared<BlackoutStrobeGateVisualizer>(), "jitter", 6, 14},
        {std::make_shared<FrameCollapseVisualizer>(), "offset", 2, 90},
        {std::make_shared<NuclearBloomVisualizer>(), "radius", 4, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        auto input = [&](double width) {
            return std::get<float>(
                c.look->kernelArguments(plainFrame(width, width * 9 / 16, 0.5)).at(c.argument));
        };
        EXPECT_FLOAT_EQ(input(1920), c.units);
        EXPECT_FLOAT_EQ(input(3840), 2 * c.units);
        EXPECT_FLOAT_EQ(input(0), c.units) << "an empty extent uses units as pixels";
        setParameter(*c.look, c.parameter, 7);
        EXPECT_FLOAT_EQ(input(1920), 7);
        EXPECT_FLOAT_EQ(input(3840), 7) << "a legacy pixel value is used at every size";
        setParameter(*c.look, c.parameter + "Units", 20);
        EXPECT_FLOAT_EQ(input(3840), 40) << "writing the units clears the legacy value";
    }
}

// With no tempo clock and a tempo of 0 the pulse follows 1 beat a minute from the anchor: on
// the beat it is 0, the gate is shut and the signal sits at its 8 % floor.
TEST(GlitchVisualizers, WithoutClockOrTempoTheStrobeGateSitsAtItsFloorOnTheBeat) {
    LUMETRA_REQUIRE_GPU();
    BlackoutStrobeGateVisualizer gate;
    setParameter(gate, "scanlines", 0);
    VisualizerFrame frame = plainFrame(64, 36, 1.0);
    frame.clock = ClockSnapshot{};
    frame.bpm = 0;
    frame.time = 7;
    frame.beatAnchorTime = 7;
    ASSERT_EQ(frame.beatPulse(), 0);
    auto v = testing::renderLayer(gate, frame, {32, 18, 1, 1});
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(v[0], 0.08, 1e-3) << "white picture, no edges, middle of the frame";
    EXPECT_NEAR(v[3], 1, 1e-6);
    frame.time = 7 + 30;  // half a beat later: open, 1 + flash, clamped to 1
    v = testing::renderLayer(gate, frame, {32, 18, 1, 1});
    EXPECT_NEAR(v[0], 1, 1e-3);
}

// Eight bands on a 1080-pixel-high frame are 135 pixels high; the first 12 % of each, 16.2
// pixels, is black: rows 0 to 16 of a band (centres up to 16.5) dark except that row 16's
// centre lies past 16.2.
TEST(GlitchVisualizers, FrameCollapseCutsEightBandsOf135PixelsWithA16PixelGap) {
    LUMETRA_REQUIRE_GPU();
    FrameCollapseVisualizer collapse;
    setParameter(collapse, "bands", 8);
    setParameter(collapse, "flicker", 0);
    setParameter(collapse, "whiteClip", 0);
    VisualizerFrame frame = plainFrame(1920, 1080, 1.0);
    auto column = testing::renderLayer(collapse, frame, {960, 0, 1, 1080});
    ASSERT_EQ(column.size(), 1080u * 4);
    for (int band = 0; band < 8; ++band) {
        SCOPED_TRACE(band);
        const int base = band * 135;
        EXPECT_EQ(column[std::size_t(base) * 4], 0) << "first row of the band";
        EXPECT_EQ(column[std::size_t(base + 15) * 4], 0) << "row 15, centre 15.5";
        EXPECT_NEAR(column[std::size_t(base + 16) * 4], 1, 1e-3) << "row 16, centre 16.5";
        EXPECT_NEAR(column[std::size_t(base + 134) * 4], 1, 1e-3) << "last row of the band";
    }
}

class GlitchPipelineTest : public testing::PipelineFixture {};

// The warm-up compiles every kernel; the first frames at 1920 and 3840 wide, and disabling and
// enabling again, compile nothing. Each frame is the kernel's pass and the composite's.
TEST_F(GlitchPipelineTest, WarmedLooksRenderAtBothSizesAndReenablingNeverRecompiles) {
    LUMETRA_REQUIRE_GPU();
    // The catalogue's glitch looks alone: warming up the whole catalogue compiles every other
    // look too.
    std::set<std::string, std::less<>> ids;
    for (const auto& look : glitchLooks()) {
        ids.emplace(look->id());
    }
    const auto glitches = testing::catalogueKeeping(
        builtInCatalogue(), [&](const VisualizerRow& row) { return ids.contains(row.id); });
    auto pipeline = build(glitches);
    for (const auto& step : prewarmSteps) {
        step();
    }
    const auto& picture = testing::kernelTestPicture();
    ImageRenderer& renderer = testing::imageRenderer();
    auto frameAt = [&](double width) {
        const double height = width * 9 / 16;
        Image stretched =
            picture.image().transformed(AffineTransform::scale(width / 64, height / 36));
        frameClock->time += 1.0 / 60;
        const Rect middle{width / 2 - 32, height / 2 - 18, 64, 36};
        return testing::renderFloat(pipeline->applyPipeline(stretched), middle,
                                    TextureFormat::rgba16f);
    };
    // The composite over the picture compiles its own program on its first frame.
    pipeline->setVisualizerEnabled("viz-nuclear-bloom", true);
    frameAt(1920);
    frameAt(3840);
    pipeline->setVisualizerEnabled("viz-nuclear-bloom", false);
    const auto compiled = ShaderProgram::compiledCount();
    for (const auto& look : glitchLooks()) {
        SCOPED_TRACE(look->id());
        for (int round = 0; round < 2; ++round) {
            pipeline->setVisualizerEnabled(std::string(look->id()), true);
            for (double width : {1920.0, 3840.0}) {
                const auto before = renderer.statistics().passes;
                auto v = frameAt(width);
                EXPECT_EQ(renderer.statistics().passes - before, 2u) << "kernel and composite";
                EXPECT_TRUE(
                    std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); }));
            }
            pipeline->setVisualizerEnabled(std::string(look->id()), false);
        }
    }
    EXPECT_EQ(ShaderProgram::compiledCount(), compiled);
}

}  // namespace
}  // namespace lumetra
