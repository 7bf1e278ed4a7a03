/*
 * Checks two effects: one that freezes the picture on the beat and one that makes a key colour
 * transparent. The gate's decisions are tested first as plain numbers, then the effect around it
 * by comparing the picture that goes in with the one that comes out. The key is tested the same
 * way, first its colour table against a separate calculation, then whole frames laid over a
 * background. Both the gate and the freezing effect carry state from call to call, so the order of
 * steps within a case matters.
 */
#include "Effects/KeyEffect.h"
#include "Effects/StutterEffect.h"
#include "Effects/StutterGate.h"
#include "Platform/GPU/CommandQueue.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/TunableTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra {
namespace {

using testing::setParameter;

using Decision = StutterGate::Decision;
// The first flag says that this frame is to be captured, the second that the captured frame is to
// be shown.
constexpr Decision neither{false, false};
constexpr Decision hold{false, true};
constexpr Decision captureAndHold{true, true};

TEST(StutterGateTest, CapturesAtEachIntervalAndResynchronisesAfterJumps) {
    // One call of the gate: the position in beats, the decision it must give, and whether the
    // outside clock stands still.
    struct Step {
        double position;
        Decision expected;
        bool held = false;
    };
    struct Case {
        const char* name;
        double every, holdBeats;
        std::vector<Step> steps;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Positions are judged against the one before. From 0.5 to 0.45 is 0.05 back, under 1/16 =
    // 0.0625, and keeps the hold; from 0.5 to 0.4 is 0.1 back and ends it. Going from 0.1 to 2.1
    // counts as a jump, and capturing resumes at 4.0. With an interval of 1 a hold of 8 is cut to
    // 1, so 0.95 is still held and 1.0 captures anew.
    for (const Case& c : std::vector<Case>{
             {"a bar with a beat's hold",
              4,
              1,
              {{0.0, captureAndHold},
               {0.5, hold},
               {0.99, hold},
               {1.0, neither},
               {3.9, neither},
               {4.0, captureAndHold},
               {4.5, hold}}},
             {"a first step past the hold window waits for the next interval",
              4,
              1,
              {{1.5, neither}, {1.6, neither}, {3.95, neither}, {4.05, captureAndHold}}},
             {"a jump of two beats captures nothing until the next interval",
              4,
              1,
              {{0.1, captureAndHold},
               {2.1, neither},
               {2.2, neither},
               {2.5, neither},
               {2.9, neither},
               {3.4, neither},
               {3.9, neither},
               {4.0, captureAndHold},
               {4.1, hold}}},
             {"jitter under a sixteenth of a beat is no jump",
              4,
              1,
              {{0.0, captureAndHold}, {0.5, hold}, {0.45, hold}, {0.6, hold}}},
             {"a backwards step of more is a jump",
              4,
              1,
              {{0.0, captureAndHold}, {0.5, hold}, {0.4, neither}, {0.45, neither}}},
             {"a stopped outside clock holds nothing and ends a hold",
              4,
              1,
              {{0.0, captureAndHold},
               {0.2, neither, true},
               {0.3, neither, true},
               {0.4, neither},
               {0.5, neither}}},
             {"a hold longer than the interval is cut to it",
              1,
              8,
              {{0.0, captureAndHold},
               {0.5, hold},
               {0.95, hold},
               {1.0, captureAndHold},
               {1.9, hold},
               {2.0, captureAndHold}}},
             {"an interval of 0.1 counts as 0.125",
              0.1,
              0.0625,
              {{0.0, captureAndHold}, {0.1, neither}, {0.125, captureAndHold}}},
             {"a position that is not finite empties the gate: the next is a first step",
              4,
              1,
              {{0.5, captureAndHold}, {nan, neither}, {0.6, captureAndHold}}},
         }) {
        // A fresh gate for each case, since it remembers the last position and the running hold;
        // within a case the steps must stay in order.
        StutterGate gate;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            EXPECT_EQ(gate.step(s.position, c.every, c.holdBeats, s.held), s.expected)
                << c.name << ", step " << i << " at " << s.position;
        }
    }
}

// Feeds one effect with successive frames, so a freeze begun by one call is still there in the
// next.
struct StutterRun {
    StutterEffect effect{std::make_unique<FrameHistory>(2)};
    // Frames of 60 Hz on the pipeline's clock; each a picture of its own.
    bool frozenAt(double t, Rect extent = {0, 0, 8, 8}, ClockSnapshot clock = {}) {
        EffectFrame frame{Image::constantColor(Color{float(t / 100), 0, 0, 1}).cropped(extent),
                          std::nullopt};
        // Kept because apply may replace the picture in the frame; a different node afterwards
        // means that a stored copy is shown. On the capturing frame that counts as frozen too,
        // although the copy looks the same.
        const Image input = frame.image;
        StyleContext ctx;
        ctx.time = t;
        // 120 BPM is two beats a second. With the default clock the position follows from t, so t
        // = 2 s is beat 4, the start of the next bar.
        ctx.bpm = 120;
        ctx.clock = clock;
        effect.apply(frame, ctx);
        return frame.image.node() != input.node();
    }
};

TEST(StutterEffectTest, At120BPMTheDefaultsFreezeHalfASecondAtEachBar) {
    LUMETRA_REQUIRE_GPU();
    StutterRun run;
    std::vector<bool> frozen;
    // Six seconds are three bars of 120 frames, so the freeze must come back twice after the first
    // one.
    for (int i = 0; i < 60 * 6; ++i) {
        frozen.push_back(run.frozenAt(i / 60.0));
    }
    for (int i = 0; i < int(frozen.size()); ++i) {
        const bool expected = i % 120 < 30;  // 0.5 s frozen, 1.5 s live, every 2 s
        ASSERT_EQ(frozen[std::size_t(i)], expected) << "frame " << i;
    }
    // Lets the GPU finish before the effect and its stored frames are destroyed at the end of the
    // test.
    testing::gpuDevice().commandQueue().waitUntilAllCompleted();
}

TEST(StutterEffectTest, ASizeChangeOrAStoppedClockEndsAFreeze) {
    LUMETRA_REQUIRE_GPU();
    StutterRun run;
    EXPECT_TRUE(run.frozenAt(0));
    EXPECT_TRUE(run.frozenAt(1 / 60.0));
    // 2/60 s is beat 0.067, well inside the hold of one beat, so only the new size can have ended
    // the freeze. The frame after it stays live as well: no new capture is made in the middle of a
    // bar.
    EXPECT_FALSE(run.frozenAt(2 / 60.0, {0, 0, 16, 8})) << "a new size ends the freeze";
    EXPECT_FALSE(run.frozenAt(3 / 60.0, {0, 0, 16, 8}));
    EXPECT_TRUE(run.frozenAt(2.0, {0, 0, 16, 8})) << "the next bar captures at the new size";

    StutterRun stopped;
    const ClockSnapshot playing{.bpm = 120, .positionBeats = 0, .playing = true, .isActive = true};
    EXPECT_TRUE(stopped.frozenAt(0, {0, 0, 8, 8}, playing));
    // The position moves by only 0.1 beat and stays inside the hold, which leaves the stopped
    // clock as the one reason to go live.
    ClockSnapshot halted = playing;
    halted.playing = false;
    halted.positionBeats = 0.1;
    EXPECT_FALSE(stopped.frozenAt(1 / 60.0, {0, 0, 8, 8}, halted)) << "stopped: live at once";
    testing::gpuDevice().commandQueue().waitUntilAllCompleted();
}

TEST(StutterEffectTest, AStalledPositionEndsTheFreezeAQuarterSecondAfterItsLength) {
    LUMETRA_REQUIRE_GPU();
    StutterRun run;
    // An active, playing clock whose position no longer moves.
    const ClockSnapshot stalled{
        .bpm = 120, .positionBeats = 0.2, .playing = true, .isActive = true};
    // Hold 1 beat at 120 BPM: 0.5 s, and 0.25 s more at most.
    for (int i = 0; i <= 45; ++i) {
        // By position the hold would never end, because 0.2 stays below one beat. The limit runs
        // on the frame's time: 45/60 = 0.75 s is still frozen, 46/60 = 0.767 s is not.
        EXPECT_TRUE(run.frozenAt(i / 60.0, {0, 0, 8, 8}, stalled)) << i;
    }
    EXPECT_FALSE(run.frozenAt(46 / 60.0, {0, 0, 8, 8}, stalled));
    testing::gpuDevice().commandQueue().waitUntilAllCompleted();
}

// Key.
std::array<float, 4> cell(const std::vector<float>& cube, int r, int g, int b) {
    // Red runs fastest and blue slowest, with four floats to a cell: cell (0, 39, 0) starts at 39
    // × 40 × 4 = 6240. Indices go from 0 to 39.
    const std::size_t at = ((std::size_t(b) * 40 + g) * 40 + r) * 4;
    return {cube[at], cube[at + 1], cube[at + 2], cube[at + 3]};
}

// Works out the distance apart from the effect's own code, as a check on its table. Only hue 120
// is covered, so settings with another hue cannot be compared with it.
double chromaDistance(const KeyEffect::Settings& s, double r, double g, double b) {
    // Key colour of hue 120 at the settings' saturation: (1 − c, 1, 1 − c).
    const double c = s.saturation;
    // The weights of each formula add up to 0, so a grey gives 0 in both and brightness alone does
    // not separate two greys.
    auto cb = [](double r, double g, double b) { return -0.168736 * r - 0.331264 * g + 0.5 * b; };
    auto cr = [](double r, double g, double b) { return 0.5 * r - 0.418688 * g - 0.081312 * b; };
    return std::hypot(cb(r, g, b) - cb(1 - c, 1, 1 - c), cr(r, g, b) - cr(1 - c, 1, 1 - c));
}

TEST(KeyEffectTest, TheCubeTableKeysAsSet) {
    // The defaults are pinned first because the expectations below, chromaDistance among them, are
    // built on hue 120.
    const KeyEffect::Settings defaults;
    EXPECT_EQ(defaults.hue, 120);
    EXPECT_EQ(defaults.saturation, 0.7);
    const auto cube = KeyEffect::cubeData(defaults);
    ASSERT_EQ(cube.size(), 40u * 40 * 40 * 4);
    // Pure green (0, 1, 0) lies near the key; red far from it keeps its colour and alpha 1.
    EXPECT_EQ(cell(cube, 0, 39, 0)[3], 0.0f);
    EXPECT_EQ(cell(cube, 39, 0, 0)[3], 1.0f);
    EXPECT_EQ(cell(cube, 39, 0, 0)[0], 1.0f);

    KeyEffect::Settings hard = defaults;
    // Without softness the alpha is a plain step at the tolerance: 0 below it, 1 from it upwards.
    // That makes an exact comparison possible.
    hard.softness = 0;
    const auto step = KeyEffect::cubeData(hard);
    int checked = 0;
    // Every third index from 0 to 39 gives 14 values for each channel, 14³ = 2744 cells in all.
    // The count afterwards guards against loops that check next to nothing.
    for (int b = 0; b < 40; b += 3)
        for (int g = 0; g < 40; g += 3)
            for (int r = 0; r < 40; r += 3) {
                const double d = chromaDistance(hard, r / 39.0, g / 39.0, b / 39.0);
                EXPECT_EQ(cell(step, r, g, b)[3], d < hard.tolerance ? 0.0f : 1.0f) << r << g << b;
                ++checked;
            }
    EXPECT_GT(checked, 1000);

    KeyEffect::Settings none = defaults;
    none.tolerance = 0;
    none.softness = 0;
    const auto nothingKeyed = KeyEffect::cubeData(none);
    // Starts at 3 to visit the alpha of each cell. The comparison with the tolerance is strict, so
    // even a cell exactly on the key colour, at distance 0, stays opaque.
    for (std::size_t i = 3; i < nothingKeyed.size(); i += 4) {
        ASSERT_EQ(nothingKeyed[i], 1.0f) << "every distance is at least the tolerance 0";
    }

    KeyEffect::Settings luma = defaults;
    luma.luma = true;
    const auto lumaCube = KeyEffect::cubeData(luma);
    EXPECT_EQ(cell(lumaCube, 0, 0, 0)[3], 0.0f) << "a luma key at 0 removes black";
    EXPECT_EQ(cell(lumaCube, 39, 39, 39)[3], 1.0f);
    KeyEffect::Settings noSpill = defaults;
    noSpill.spill = 0;
    // The loop below finds the input colour unchanged both in the luma table, whose spill is still
    // at its default, and in the chroma table with spill 0. This also holds for cells with alpha
    // 0, so the table's colours are not multiplied by alpha.
    const auto plain = KeyEffect::cubeData(noSpill);
    for (int b = 0; b < 40; b += 5)
        for (int g = 0; g < 40; g += 5)
            for (int r = 0; r < 40; r += 5)
                for (const auto* table : {&lumaCube, &plain}) {
                    auto c = cell(*table, r, g, b);
                    ASSERT_FLOAT_EQ(c[0], float(r / 39.0));
                    ASSERT_FLOAT_EQ(c[1], float(g / 39.0));
                    ASSERT_FLOAT_EQ(c[2], float(b / 39.0));
                }
    // With spill, a colour near the key loses its tint: green moves toward its luma.
    EXPECT_LT(cell(cube, 10, 39, 10)[1], 1.0f);

    KeyEffect::Settings zero = defaults, full = defaults, negative = defaults, wrapped = defaults;
    zero.hue = 0;
    full.hue = 360;
    negative.hue = -120;
    wrapped.hue = 240;
    // The tables are compared for exact equality, so equal angles must lead to the same numbers
    // and not just to close ones: 360 is 0, and −120 is 240.
    EXPECT_EQ(KeyEffect::cubeData(zero), KeyEffect::cubeData(full));
    EXPECT_EQ(KeyEffect::cubeData(negative), KeyEffect::cubeData(wrapped));
}

TEST(KeyEffectTest, AGreenScreenKeyedOverALayerShowsTheLayerWhereTheGreenWasWithSoftEdges) {
    LUMETRA_REQUIRE_GPU();
    // 16 × 1: green screen at the left, the subject (a warm red) at the right, a ramp between.
    const int w = 16;
    const std::array<float, 3> green{0.3f, 1.0f, 0.3f}, subject{0.85f, 0.35f, 0.25f};
    std::vector<float> px;
    for (int x = 0; x < w; ++x) {
        // The share of the subject: 0 up to pixel 4, 0.5 at pixel 8 and 1 from pixel 12 on, which
        // leaves flat areas at both ends to test without the ramp.
        const float t = std::clamp((x - 4) / 8.0f, 0.0f, 1.0f);
        for (int k = 0; k < 3; ++k)
            px.push_back(green[k] + (subject[k] - green[k]) * t);
        px.push_back(1);
    }
    const Rect extent{0, 0, double(w), 1};
    KeyEffect key;
    EffectFrame frame{testing::floatImage(w, 1, px), std::nullopt};
    key.apply(frame, {});
    // The blue layer differs clearly from both screen and subject, so a pixel shows which of them
    // it came from.
    const Image layer = Image::constantColor(Color{0.1f, 0.2f, 0.9f, 1}).cropped(extent);
    const auto got =
        testing::renderFloat(frame.image.composited(CompositeMode::sourceOver, layer), extent);
    for (int x = 0; x < 4; ++x) {
        EXPECT_NEAR(got[std::size_t(x) * 4 + 0], 0.1, 1.0 / 255) << x;
        EXPECT_NEAR(got[std::size_t(x) * 4 + 2], 0.9, 1.0 / 255) << x;
    }
    EXPECT_NEAR(got[(w - 1) * 4 + 0], subject[0], 2.0 / 255) << "the subject stays";
    // Rendered again without the layer, because the alpha of the keyed picture can no longer be
    // read once it lies over an opaque one.
    const auto keyed = testing::renderFloat(frame.image, extent);
    int soft = 0;
    for (int x = 1; x < w; ++x) {
        // Alpha must not fall from left to right; the small allowance covers rounding between
        // neighbours that should be equal.
        EXPECT_GE(keyed[std::size_t(x) * 4 + 3] + 1e-4, keyed[std::size_t(x - 1) * 4 + 3]) << x;
        soft += keyed[std::size_t(x) * 4 + 3] > 0.02 && keyed[std::size_t(x) * 4 + 3] < 0.98;
    }
    EXPECT_GE(soft, 1) << "the ramp crosses the soft edge";

    // Softness 0: the edge is hard.
    setParameter(key, "softness", 0);
    // A new frame is needed, since the first one already holds the keyed picture.
    EffectFrame hard{testing::floatImage(w, 1, px), std::nullopt};
    key.apply(hard, {});
    const auto hardKeyed = testing::renderFloat(hard.image, extent);
    int between = 0;
    for (int x = 0; x < w; ++x) {
        const float a = hardKeyed[std::size_t(x) * 4 + 3];
        // Trilinear lookups between cells of 0 and 1 may give partial values; few of them.
        between += a > 0.02f && a < 0.98f;
    }
    EXPECT_LE(between, soft);
}

TEST(KeyEffectTest, PlacementPutsTheSubjectOverAFilledCameraOrLeavesItTransparent) {
    LUMETRA_REQUIRE_GPU();
    const Rect extent{0, 0, 16, 9};
    // All green: fully keyed.
    const Image greenScreen = Image::constantColor(Color{0.3f, 1, 0.3f, 1}).cropped(extent);
    KeyEffect key;
    setParameter(key, "placement", 1);
    // The slots count from 1, so with two cameras the provider has nothing for slot 3.
    setParameter(key, "backgroundSlot", 3);
    // A 4:3 camera: rows red, green, blue from the bottom.
    const Image camera =
        testing::floatImage(4, 3, {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1,  //
                                   0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,  //
                                   0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1});
    const std::vector<Image> cameras{camera, camera};
    std::vector<int> asked;
    // Each request is noted, so the test can show that the effect asks once for a frame and passes
    // the slot on unchanged.
    key.setBackgroundProvider([&](int slot) -> std::optional<Image> {
        asked.push_back(slot);
        return slot >= 1 && slot <= int(cameras.size())
                   ? std::optional(cameras[std::size_t(slot - 1)])
                   : std::nullopt;
    });
    EffectFrame frame{greenScreen, std::nullopt};
    key.apply(frame, {});
    EXPECT_EQ(asked, std::vector<int>{3});
    EXPECT_NEAR(testing::renderFloat(frame.image, extent)[3], 0, 1e-4)
        << "slot 3 of two cameras: transparent behind the subject";

    setParameter(key, "backgroundSlot", 2);
    EffectFrame placed{greenScreen, std::nullopt};
    key.apply(placed, {});
    EXPECT_EQ(placed.image.extent(), extent);
    const auto got = testing::renderFloat(placed.image, extent);
    auto at = [&](int x, int y) {
        // Rows are stored one after another with the bottom one first, 16 pixels to a row and four
        // floats to a pixel.
        const float* p = &got[(std::size_t(y) * 16 + x) * 4];
        return std::array<float, 3>{p[0], p[1], p[2]};
    };
    // Scaled by 4 to the frame's width: 12 rows tall, 1.5 cut at the top and at the bottom, so
    // that the bottom, middle and top pixel rows fall on the centres of the camera's rows.
    EXPECT_EQ(at(0, 0), (std::array<float, 3>{1, 0, 0}));
    // Pixel row y has its centre at y + 0.5; adding the 1.5 cut off and dividing by 4 gives the
    // place in the camera. Row 0 lands on 0.5, row 4 on 1.5 and row 8 on 2.5, the centres of the
    // red, green and blue rows, so no mixing occurs and the colours can be compared exactly.
    EXPECT_EQ(at(15, 0), (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(at(15, 4), (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(at(3, 8), (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(at(0, 8), (std::array<float, 3>{0, 0, 1}));
    // Getting the same node back means that the subject is passed through without any compositing
    // step.
    EXPECT_EQ(KeyEffect::place(frame.image, Image()).node(), frame.image.node())
        << "no placement over an empty picture";
}

TEST(KeyEffectTest, TheTableIsBuiltOnceForUnchangedSettingsAndItsTextureIsKept) {
    LUMETRA_REQUIRE_GPU();
    KeyEffect key;
    const Image picture = Image::constantColor(Color::white()).cropped({0, 0, 4, 4});
    for (int i = 0; i < 3; ++i) {
        EffectFrame frame{picture, std::nullopt};
        key.apply(frame, {});
    }
    EXPECT_EQ(key.cubeBuilds(), 1u);
    // Counted after the first table has its texture, so a second one made for the new tolerance
    // would show.
    const std::uint64_t made = Texture::madeCount();
    setParameter(key, "tolerance", 0.3);
    // Two frames after a single change: the first must rebuild the table, the second must reuse
    // it, which brings the count to 2 and not 3.
    for (int i = 0; i < 2; ++i) {
        EffectFrame frame{picture, std::nullopt};
        key.apply(frame, {});
    }
    EXPECT_EQ(key.cubeBuilds(), 2u);
    EXPECT_EQ(Texture::madeCount(), made) << "the new table goes into the same texture";
    testing::gpuDevice().commandQueue().waitUntilAllCompleted();
}

}  // namespace
}  // namespace lumetra
