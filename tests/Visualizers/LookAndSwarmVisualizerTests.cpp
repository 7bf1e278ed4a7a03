// The camera looks against C++ references of their kernels, the ghost wall's snapshot timing,
// the traces of a thousand lines, the lightning's bolts and the flock's determinism.

#include "Platform/GPU/StorageBuffer.h"
#include "TestSupport/GPUTestSupport.h"
#include "Visualizers/AThousandLinesVisualizer.h"
#include "Visualizers/BrushFlockVisualizer.h"
#include "Visualizers/ComputeVisualizerHarness.h"
#include "Visualizers/GhostEchoWallVisualizer.h"
#include "Visualizers/LightningDischargeVisualizer.h"
#include "Visualizers/SignalShredderVisualizer.h"
#include "Visualizers/WhiteoutReactorVisualizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace lumetra::testing {
namespace {

// The camera of the reference frames: 8 × 2 pixels, grey of `level` in columns 2 to 4, black
// elsewhere. At a frame time of 1/60 s and a picture 2 rows high, every hash the looks read
// (of the row, the time and, with no noise, of the pixel) is of 0, so none of them decides.
constexpr int tinyWidth = 8;
constexpr int tinyHeight = 2;
// Fractions of the picture, as x, y, width and height. On 8 columns, 2/8 and 3/8 give columns 2, 3
// and 4 over the full height, which tinyLuminance repeats by hand, so the two must change
// together.
const Region lit{2.0 / 8, 0, 3.0 / 8, 1};

// The clamp stands for a sampler that repeats the edge pixel. A tap at x = -8 reads column 0 and
// one at x = 15 reads column 7. Both are black here, so taps past the border add nothing.
float tinyLuminance(int x, float level) {
    x = std::clamp(x, 0, tinyWidth - 1);
    return x >= 2 && x <= 4 ? level : 0.0f;
}

// Follows the GLSL function of this name: 0 up to e0, 1 from e1 on, a smooth curve between. The
// edges must differ, or the division is by zero.
float smoothstep(float e0, float e1, float x) {
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Draws a single frame from a fresh feeder, so the result holds no earlier picture. Parameters
// have to be set on the look before this call.
StateImage renderTiny(ComputeVisualizer& v, float level) {
    FrameFeeder feeder(v, {0, 0, tinyWidth, tinyHeight}, 0);
    FrameInput in;
    in.cameraLevel = level;
    in.cameraRegion = lit;
    feeder.render(in);
    return readOutput(v);
}

// Calls the reference once per pixel and compares all four channels. The size checks come first
// because a smaller output would be read out of range. A failed ASSERT leaves this helper alone,
// and the calling test goes on to its next level.
void expectPixels(const StateImage& got, const std::function<std::array<float, 4>(int, int)>& want,
                  const std::string& what) {
    ASSERT_EQ(got.width, tinyWidth);
    ASSERT_EQ(got.height, tinyHeight);
    for (int y = 0; y < tinyHeight; ++y) {
        for (int x = 0; x < tinyWidth; ++x) {
            std::array<float, 4> w = want(x, y);
            for (int c = 0; c < 4; ++c) {
                EXPECT_NEAR(got.at(x, y, c), w[std::size_t(c)], 2e-3)
                    << what << " at " << x << ", " << y << " channel " << c;
            }
        }
    }
}

TEST(CameraLookTest, WhiteoutMatchesTheReferenceOnATinyFrame) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    // The two levels take different branches. With the exposure, 0.45 becomes 0.4725, under both
    // the core threshold of 0.58 and the streak threshold of 0.4756, so the edge term alone is
    // left. 0.9 becomes 0.945, which saturates the core and feeds the streaks.
    for (float level : {0.45f, 0.9f}) {
        WhiteoutReactorVisualizer v;
        setParameter(v, "noiseGain", 0);
        // Streaks eight pixels long: every tap on a pixel centre.
        setParameter(v, "streakLength", 8);
        StateImage got = renderTiny(v, level);
        // The numbers the reference uses for the parameters this test does not set. They have to
        // agree with the look's defaults, so a changed default shows up here as a mismatch.
        const float exposure = 1.05f, threshold = 0.58f, streakGain = 0.78f, edgeGain = 0.65f,
                    amount = 0.66f;
        expectPixels(
            got,
            [&](int x, int y) {
                auto lum = [&](int at) { return tinyLuminance(at, level); };
                float core = smoothstep(threshold, threshold + 0.12f, lum(x) * exposure);
                // The vertical neighbours are clamped to the same column.
                float edge = std::clamp(std::abs(lum(x + 2) - lum(x - 2)) * 2.4f, 0.0f, 1.0f);
                // A weighted mean of 16 taps, eight to each side with the centre left out. The
                // weight falls from 0.755 at distance 1 to 0.105 at distance 8. Dividing by the
                // summed weights keeps the mean between 0 and 1 whatever the number of taps.
                float sum = 0, weights = 0;
                for (int i = -8; i <= 8; ++i) {
                    if (i == 0)
                        continue;
                    float w = std::exp(-(std::abs(float(i)) / 8) * 2.25f);
                    sum += smoothstep(threshold * 0.82f, 1, lum(x + i) * exposure) * w;
                    weights += w;
                }
                // The scan pattern at 3 rows a frame time: 0.44 on row 0, 1 on row 1.
                float scan = y == 0 ? 0.44f : 1.0f;
                // Worked example for level 0.45 in column 1: core and streaks are 0, and the edge
                // is 0.45 × 2.4 = 1.08, clamped to 1. That leaves 0.65, so row 1 gives 0.65 × 0.66
                // = 0.429 and row 0 gives 0.44 of it, 0.189.
                float white = core * 1.15f + sum / weights * streakGain + edge * edgeGain;
                white = std::clamp(white * scan * amount, 0.0f, 1.0f);
                // Alpha carries the same value as the colour, which is white premultiplied by its
                // coverage: black pixels are fully transparent.
                return std::array<float, 4>{white, white, white, white};
            },
            "level " + std::to_string(level));
    }
}

TEST(CameraLookTest, ShredderWithoutOffsetMatchesTheReferenceOnATinyFrame) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    for (float level : {0.3f, 0.8f}) {
        SignalShredderVisualizer v;
        // No displacement and no tears: only the threshold, contrast, edges and scan lines.
        setParameter(v, "offset", 0);
        setParameter(v, "tearFrequency", 0);
        StateImage got = renderTiny(v, level);
        const float intensity = 0.55f, scanlineGain = 0.28f, contrast = 1.25f, threshold = 0.22f,
                    amount = 0.74f;
        expectPixels(
            got,
            [&](int x, int y) {
                float lum = tinyLuminance(x, level);
                // Neighbours one column away, so columns 1, 2, 4 and 5 see an edge. Column 3 lies
                // between two lit pixels and sees none.
                float edge = std::abs(tinyLuminance(x + 1, level) - tinyLuminance(x - 1, level));
                float mono = (lum - 0.5f) * contrast + 0.5f;
                // The threshold is compared after the contrast. Level 0.3 becomes (0.3 - 0.5) ×
                // 1.25 + 0.5 = 0.25, just over 0.22, so it is pulled towards 1: 0.25 + 0.75 ×
                // 0.2475 = 0.436 in column 3. Black becomes -0.125 and is pulled towards 0.
                float hard = mono >= threshold ? 1.0f : 0.0f;
                mono += (hard - mono) * intensity * 0.45f;
                mono += edge * 0.35f;
                float scan = 1 - scanlineGain * (y == 0 ? 1.0f : 0.0f);
                float v = std::clamp(mono * scan, 0.0f, 1.0f);
                // Alpha is the constant 0.74 × 0.62 = 0.459 on black pixels too, and the colour is
                // not multiplied by it.
                return std::array<float, 4>{v, v, v, amount * 0.62f};
            },
            "level " + std::to_string(level));
    }
}

double meanRed(const std::shared_ptr<Texture>& texture) {
    StateImage image = readTexture(*texture, 1);
    return channelSum(image, 0) / double(image.values.size());
}

TEST(GhostEchoWallTest, RetakesItsSnapshotOnTheTwentySixthFrameAfterTheFirst) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    GhostEchoWallVisualizer v;
    FrameFeeder feeder(v, {0, 0, 16, 8});
    FrameInput dim;
    dim.cameraLevel = 0.2;
    feeder.render(dim);
    // Has to be an ASSERT, because meanRed dereferences the texture.
    ASSERT_TRUE(v.snapshot());
    EXPECT_NEAR(meanRed(v.snapshot()), 0.2, 2e-3) << "the first frame takes one";
    FrameInput bright;
    bright.cameraLevel = 0.8;
    // 0.42 s between snapshots: 25 frames of 1/60 s are short of it, the 26th is past it.
    for (int frame = 1; frame <= 25; ++frame) {
        // The camera is already bright during these frames, so a snapshot retaken too early would
        // show 0.8 in the check below.
        feeder.render(bright);
    }
    EXPECT_NEAR(meanRed(v.snapshot()), 0.2, 2e-3) << "25 frames later the snapshot is the first";
    feeder.render(bright);
    EXPECT_NEAR(meanRed(v.snapshot()), 0.8, 2e-3) << "the 26th takes the new picture";
}

TEST(AThousandLinesTest, DrawsOneHundredAndThirtyFiveTracesOnASixteenByNineFrameOfAnySize) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    for (Rect extent : {Rect{0, 0, 1920, 1080}, Rect{0, 0, 1280, 720}, Rect{0, 0, 960, 540}}) {
        AThousandLinesVisualizer v;
        // A flat grey picture without noise: every trace lies on its row, one bright line each.
        setParameter(v, "noiseAmount", 0);
        FrameFeeder feeder(v, extent);
        FrameInput in;
        in.cameraLevel = 0.5;
        feeder.render(in);
        StateImage output = readOutput(v);
        // With a flat picture the traces run level, so one column is enough to count them.
        int column = output.width / 2;
        float brightest = 0;
        for (int y = 0; y < output.height; ++y) {
            brightest = std::max(brightest, output.at(column, y, 0));
        }
        // Peaks down a column; the glow of a row centred below the frame is far dimmer.
        int traces = 0;
        for (int y = 0; y < output.height; ++y) {
            float here = output.at(column, y, 0);
            float above = y > 0 ? output.at(column, y - 1, 0) : 0;
            float below = y + 1 < output.height ? output.at(column, y + 1, 0) : 0;
            // Strictly brighter than the row above but only as bright as the row below: a trace
            // spread evenly over two rows counts once, at its upper row. This matters at 720 rows,
            // where 135 traces are 5.33 rows apart. Rows outside the picture count as 0, so a
            // trace on the first or last row is found too.
            traces += here > above && here >= below && here > brightest / 2;
        }
        EXPECT_EQ(traces, 135) << extent.width << " × " << extent.height;
    }
}

using Segment = LightningDischargeVisualizer::BoltSegment;

TEST(LightningTest, DetailOneIsTwoSegmentsWithoutABranchAndMaskBiasOneEndsAtTheCentre) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    for (bool masked : {false, true}) {
        LightningDischargeVisualizer v(11u);
        setParameter(v, "detail", 1);
        // The highest chance on purpose: if no branch appears even now, it is the detail of 1 that
        // rules it out.
        setParameter(v, "branchChance", 1);
        setParameter(v, "displacement", 0);
        setParameter(v, "maskBias", 1);
        setParameter(v, "spawnRate", 0);
        FrameFeeder feeder(v, {0, 0, 192, 108});
        FrameInput in;
        if (masked) {
            // The centre of this region is 0.4 + 0.2 / 2 = 0.5 on both axes, which is (96, 54) on
            // the 192 × 108 frame, the end point expected below.
            in.mask = Region{0.4, 0.4, 0.2, 0.2};
        }
        feeder.render(in);
        ASSERT_EQ(v.liveBolts().size(), 1u) << "the first frame owes a bolt";
        const auto& segments = v.liveBolts()[0].segments;
        ASSERT_EQ(segments.size(), 2u) << "one level of displacement, and no branch";
        // A segment holds its start in elements 0 and 1 and its end in elements 2 and 3, so the
        // first one's end meets the second one's start.
        EXPECT_EQ(segments[0][2], segments[1][0]) << "a path";
        float endX = segments[1][2], endY = segments[1][3];
        if (masked) {
            EXPECT_FLOAT_EQ(endX, 96);
            EXPECT_FLOAT_EQ(endY, 54);
        } else {
            EXPECT_GT(std::hypot(endX - 96, endY - 54), 0.5) << "ends near, not at, the centre";
        }
    }
}

TEST(LightningTest, AtSpawnRateZeroABoltComesEveryTwoSeconds) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    LightningDischargeVisualizer v(11u);
    setParameter(v, "spawnRate", 0);
    // Three frames long, so a bolt is seen in more than one frame. The age check below keeps it
    // from being counted twice: 1/60 s passes the limit of 1.5/60 s, 2/60 s does not.
    setParameter(v, "boltLifetime", 0.05);
    setParameter(v, "detail", 1);
    FrameFeeder feeder(v, {0, 0, 64, 36});
    std::vector<int> spawnFrames;
    for (int frame = 0; frame < 600; ++frame) {
        feeder.render({});
        for (const auto& bolt : v.liveBolts()) {
            // Aged by one frame: made in this one.
            if (bolt.age < 1.5 / 60) {
                spawnFrames.push_back(frame);
            }
        }
    }
    // 600 frames are 10 s, so bolts come near frames 0, 120, 240, 360 and 480. The next would fall
    // at 600, one past the loop.
    ASSERT_EQ(spawnFrames.size(), 5u);
    EXPECT_EQ(spawnFrames[0], 0);
    for (std::size_t i = 1; i < spawnFrames.size(); ++i) {
        EXPECT_NEAR(spawnFrames[i] - spawnFrames[i - 1], 120, 1) << "2 s at 1/60 s a frame";
    }
}

TEST(LightningTest, PastFourThousandNinetySixSegmentsTheNewestBoltsLoseTheirs) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    LightningDischargeVisualizer v(11u);
    setParameter(v, "spawnRate", 5);
    setParameter(v, "beatTrigger", 4);
    // Ten frames of 0.05 s last 0.5 s, so with 2 s to live no bolt expires during the loop and the
    // total can only grow.
    setParameter(v, "boltLifetime", 2);
    setParameter(v, "detail", 10);
    FrameFeeder feeder(v, {0, 0, 192, 108});
    FrameInput in;
    in.dt = 0.05;
    in.beatPulse = 1;
    std::size_t total = 0;
    // Stops early once the total passes 6144. Should ten frames not bring enough, the ASSERT after
    // the loop fails rather than letting the limit go untested.
    for (int frame = 0; frame < 10 && total <= 4096 + 2048; ++frame) {
        feeder.render(in);
        total = 0;
        for (const auto& bolt : v.liveBolts()) {
            total += bolt.segments.size();
        }
    }
    ASSERT_GT(total, 4096u + 1024u) << "more than a bolt over the limit";
    ASSERT_EQ(v.packedSegments(), 4096);
    finishGPUWork();
    ASSERT_TRUE(v.segments());
    StateImage records = readRecords(*v.segments(), 20);
    // Oldest first: the drawn records are the oldest bolts' segments.
    int i = 0;
    for (const auto& bolt : v.liveBolts()) {
        for (const Segment& s : bolt.segments) {
            // Leaves the inner loop only. Since i stays at 4096, each later bolt stops at its
            // first segment as well.
            if (i == 4096)
                break;
            for (int c = 0; c < 4; ++c) {
                ASSERT_EQ(records.at(i, 0, c), s[std::size_t(c)]) << "record " << i;
            }
            ++i;
        }
    }
}

TEST(BrushFlockTest, TwoFlocksFedTheSameFramesHoldTheSameAgents) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    // A small flock: the raster work of llvmpipe is on one thread.
    BrushFlockVisualizer first(400), second(400);
    // Each flock has a feeder of its own, so both see the same sequence of frame times and neither
    // advances the other's clock.
    FrameFeeder a(first, {0, 0, 96, 54});
    FrameFeeder b(second, {0, 0, 96, 54});
    for (int frame = 0; frame < 10; ++frame) {
        FrameInput in;
        in.beatPulse = (frame % 5) / 4.0;
        in.mask = Region{0.3, 0.2, 0.4, 0.6};
        in.cameraLevel = 0.6;
        a.render(in);
        b.render(in);
    }
    finishGPUWork();
    ASSERT_TRUE(first.agents() && second.agents());
    std::vector<std::byte> agents = first.agents()->read();
    // Compares bytes without a tolerance, so any state that differs between the two instances,
    // such as an unseeded random start, would fail here.
    EXPECT_EQ(agents, second.agents()->read());
    // And they moved from where they started.
    BrushFlockVisualizer fresh(400);
    FrameFeeder c(fresh, {0, 0, 96, 54});
    // A single frame with default input gives the comparison flock its agents, near their starting
    // state.
    c.render({});
    finishGPUWork();
    EXPECT_NE(agents, fresh.agents()->read());
}

}  // namespace
}  // namespace lumetra::testing
