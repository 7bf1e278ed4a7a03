// Single-look checks of the compute visualizers ink in water, silhouette burn field, destroyer,
// luminance debris, metaball field and ghost echo.

#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/StorageBuffer.h"
#include "Platform/GPU/Texture.h"
#include "Platform/Image/ImageRenderer.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/TunableTesting.h"
#include "Visualizers/DestroyerVisualizer.h"
#include "Visualizers/GhostEchoVisualizer.h"
#include "Visualizers/InkInWaterVisualizer.h"
#include "Visualizers/LuminanceDebrisVisualizer.h"
#include "Visualizers/MetaballFieldVisualizer.h"
#include "Visualizers/SilhouetteBurnFieldVisualizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>

namespace lumetra {
namespace {

using testing::setParameter;

Image solid(Color color, const Rect& extent) {
    return Image::constantColor(color).cropped(extent);
}

// A person standing in the middle third of the frame: red 1 there, black elsewhere.
Image middleThird(const Rect& extent) {
    // The black ground gives the mask the whole extent, not just the figure's third. At a width of
    // 48 the figure covers x 16 to 32; at 32 its edges fall between pixels.
    return solid({1, 0, 0, 1}, {extent.width / 3, 0, extent.width / 3, extent.height})
        .composited(CompositeMode::sourceOver, solid(Color::black(), extent));
}

// Declared before the visualizers in each test, so it is destroyed after them, also when an ASSERT
// leaves the test early. It waits for the GPU first and then drops the mask that the compute
// visualizers share, so that no mask reaches the next test.
struct GPUWork {
    ~GPUWork() {
        testing::gpuDevice().commandQueue().waitUntilAllCompleted();
        ComputeVisualizer::dropSharedMask();
    }
};

// `dt` stays 1/60 s whatever the distance between the times a test passes. Without `mask` the
// frame has no person in it, which is not the same as a black mask.
VisualizerFrame frameAt(double time, const Rect& extent, Image upstream,
                        std::optional<Image> mask = std::nullopt) {
    VisualizerFrame frame;
    frame.time = time;
    frame.dt = 1.0 / 60.0;
    frame.extent = extent;
    frame.upstream = std::move(upstream);
    frame.personMask = std::move(mask);
    return frame;
}

// The layer as float RGBA, bottom row first.
std::vector<float> floats(const std::optional<Image>& layer, const Rect& extent) {
    // A missing layer fails the test but does not stop it; the caller then gets an empty vector.
    EXPECT_TRUE(layer);
    if (!layer) {
        return {};
    }
    return testing::imageRenderer()
        .renderToTexture(*layer, extent, TextureFormat::rgba32f)
        ->readRGBAFloat();
}

// The layer's alpha summed over the frame.
double alphaSum(const std::vector<float>& pixels) {
    double sum = 0;
    // Alpha is every fourth float, starting at index 3.
    for (std::size_t i = 3; i < pixels.size(); i += 4) {
        sum += pixels[i];
    }
    return sum;
}

TEST(InkInWaterTest, DyeThatNeverFadesStaysWithinItsBound) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    const Rect extent{0, 0, 32, 32};
    InkInWaterVisualizer ink;
    // With the fade at 1 and no flow nothing takes ink away, so only the limit can stop the growth
    // over the 160 frames.
    setParameter(ink, "dyeFade", 1);
    setParameter(ink, "maskInfluence", 3);
    // No flow: the ink piles up where it is laid.
    setParameter(ink, "swirlStrength", 0);
    setParameter(ink, "beatForce", 0);
    for (const char* channel : {"inkR", "inkG", "inkB"}) {
        setParameter(ink, channel, 1);
    }
    Image mask = middleThird(extent);
    // 0.05 s steps: up to 12 units of ink a frame along the outline.
    for (int frame = 0; frame < 160; ++frame) {
        ink.render(frameAt(1 + 0.05 * frame, extent, solid(Color::black(), extent), mask));
    }
    ASSERT_TRUE(ink.dye());
    std::vector<float> dye = ink.dye()->readRGBAFloat();
    float highest = 0;
    for (std::size_t i = 0; i < dye.size(); ++i) {
        ASSERT_TRUE(std::isfinite(dye[i])) << i;
        // The fourth channel has to be finite but is left out of the maximum.
        if (i % 4 != 3) {
            highest = std::max(highest, dye[i]);
        }
    }
    // Equality is meant: a lower value would mean that the bound was never reached and the test
    // proved nothing, a higher one that it did not hold.
    EXPECT_EQ(highest, InkInWaterVisualizer::dyeLimit) << "reached the bound and kept to it";
}

TEST(SilhouetteBurnFieldTest, WithoutAMaskItBurnsTheSyntheticFigureAndDensityZeroHasNoSparks) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    const Rect extent{0, 0, 96, 64};
    SilhouetteBurnFieldVisualizer burn;
    auto pixels = floats(burn.render(frameAt(0, extent, solid(Color::black(), extent))), extent);
    // Turns a row counted from the top into the bottom-first order of the floats. (48, 34) from
    // the top is row 29, so its alpha is at (29 * 96 + 48) * 4 + 3 = 11331.
    auto alphaAt = [&](int x, int yFromTop) {
        return pixels[(std::size_t(63 - yFromTop) * 96 + std::size_t(x)) * 4 + 3];
    };
    // At time 0 the figure's body is centred at (48, 33.9), its head above it at (48, 17.9):
    // at this width the halo reaches under two pixels, so the whole figure burns; the frame's
    // corners stay dark.
    EXPECT_GT(alphaAt(48, 34), 0.2f) << "the body";
    EXPECT_GT(alphaAt(48, 18), 0.2f) << "the head";
    EXPECT_LT(alphaAt(2, 2), 0.01f);
    EXPECT_LT(alphaAt(93, 61), 0.01f);

    // At density 0 no row carries sparks: their speed and length change nothing. At density 1
    // they do.
    const Rect wide{0, 0, 160, 48};
    Image mask = middleThird(wide);
    // Each call builds a new visualizer and drops the shared mask, so the draws don't depend on
    // each other. That matters because C++ leaves open which of two calls in one argument list
    // runs first.
    auto draw = [&](double density, double speed, double length) {
        SilhouetteBurnFieldVisualizer look;
        setParameter(look, "sparkDensity", density);
        setParameter(look, "sparkSpeed", speed);
        setParameter(look, "sparkLengthUnits", length);
        ComputeVisualizer::dropSharedMask();
        return floats(look.render(frameAt(2, wide, solid(Color::black(), wide), mask)), wide);
    };
    // Counts floats, not pixels: one pixel can add up to four. A NaN in `a` would compare as no
    // difference, hence the check that its values are finite.
    auto differences = [](const std::vector<float>& a, const std::vector<float>& b) {
        int count = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_TRUE(std::isfinite(a[i]));
            count += std::abs(a[i] - b[i]) > 1e-3 ? 1 : 0;
        }
        return count;
    };
    // The two draws differ in speed and length alone and share the time 2, so a difference can
    // come only from the sparks.
    EXPECT_EQ(differences(draw(0, 1.1, 82), draw(0, 4, 360)), 0);
    EXPECT_GT(differences(draw(1, 1.1, 82), draw(1, 4, 360)), 100);
}

TEST(DestroyerTest, WithoutAMaskTheCameraPassesPixelForPixelOpaque) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    const Rect extent{0, 0, 40, 24};
    // Half-transparent colours vary over the frame; the layer keeps their colour, opaque.
    Image camera =
        Image::smoothLinearGradient({0, 0}, {40, 24}, {0.9f, 0.1f, 0.3f, 1}, {0.1f, 0.8f, 0.6f, 1})
            .cropped(extent);
    // The gradient runs along both axes, so a mirrored or flipped layer would not match. Both of
    // its ends have alpha 1, which lets the loop compare the alpha bytes along with the colours.
    DestroyerVisualizer destroyer;
    auto layer = destroyer.render(frameAt(3, extent, camera));
    ASSERT_TRUE(layer);
    auto drawn = testing::renderRGBA8(*layer, extent);
    auto plain = testing::renderRGBA8(camera, extent);
    ASSERT_EQ(drawn.size(), plain.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        // The camera texture holds half floats.
        ASSERT_LE(std::abs(int(drawn[i]) - int(plain[i])), 1) << "byte " << i;
    }
}

TEST(DestroyerTest, AKickOfVelocityOneFired0225sBeforeReachesTheKernelAsOneHalf) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    const Rect extent{0, 0, 16, 16};
    using namespace std::chrono_literals;
    // A fixed instant, given to the envelopes as their `now`, keeps the ages of the events exact
    // and independent of how long the test takes.
    const auto now = std::chrono::system_clock::time_point(1000s);
    auto events = std::make_shared<TriggerBus::EventList>(TriggerBus::EventList{
        {"kick", 1.0, {}, now - 225ms},
        {"snare", 1.0, {}, now - 90ms},
    });
    VisualizerFrame frame = frameAt(4, extent, solid(Color::black(), extent));
    frame.triggers = TriggerEnvelopes{events, now};
    DestroyerVisualizer destroyer;
    destroyer.render(frame);
    // Both values fit a linear fall from the velocity: 1 - 0.225 / 0.45 for the kick and 1 - 0.09
    // / 0.18 for the snare.
    EXPECT_NEAR(destroyer.lastUniforms().bassEnv, 0.5, 1e-6);
    EXPECT_NEAR(destroyer.lastUniforms().snareEnv, 0.5, 1e-6) << "the snare decays over 0.18 s";
    // Now the decay is as long as the kick is old: 1 - 0.225 / 0.225 = 0. The frame is the same as
    // before, so the change comes from the parameter alone.
    setParameter(destroyer, "bassEnvelope", 0.225);
    destroyer.render(frame);
    EXPECT_EQ(destroyer.lastUniforms().bassEnv, 0.0f) << "gone after its decay";
}

TEST(LuminanceDebrisTest, AFirstFrameAndEveryFrameAfterAReleaseStartTheAccumulatorFromZero) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    const Rect extent{0, 0, 32, 16};
    Image bright = solid(Color::white(), extent);
    LuminanceDebrisVisualizer debris;
    double time = 1;
    // Each call moves the time on by 1/60 s, so two calls never give the same frame.
    auto frame = [&] {
        time += 1.0 / 60.0;
        return frameAt(time, extent, bright);
    };
    // `first` is the alpha of a single frame's debris, the measure for the accumulated third frame
    // below.
    double first = alphaSum(floats(debris.render(frame()), extent));
    EXPECT_EQ(debris.lastUniforms().resetFlag, 1) << "the first frame starts from zero";
    debris.render(frame());
    EXPECT_EQ(debris.lastUniforms().resetFlag, 0);
    EXPECT_GT(alphaSum(floats(debris.render(frame()), extent)), first) << "it accumulates";
    for (int round = 0; round < 3; ++round) {
        // The frame is kept in a variable because the released and the fresh visualizer must both
        // draw the same moment; a second call of frame() would shift the time.
        VisualizerFrame next = frame();
        debris.releaseResources();
        auto restarted = floats(debris.render(next), extent);
        EXPECT_EQ(debris.lastUniforms().resetFlag, 1) << "round " << round;
        LuminanceDebrisVisualizer fresh;
        // The floats must be equal bit for bit in value, so anything left over from the frames
        // before the release would show. Three rounds also cover a release that follows a restart.
        EXPECT_EQ(restarted, floats(fresh.render(next), extent)) << "round " << round;
    }
}

TEST(MetaballFieldTest, TheInitialLayoutTakesItsFmix32Values) {
    // fmix32 of each field's seed, for balls 0, 1 and 47.
    struct Row {
        int ball;
        std::array<std::uint32_t, 8> hashes;
        int hue;
    };
    const Row rows[] = {
        {0,
         {0x74bc2d78, 0xae87b3c3, 0xa3efcc72, 0x91a7ea77, 0xccafb225, 0x7ad385f6, 0xb88b0d9c,
          0x8ccd36c2},
         1},
        {1,
         {0xe48e9004, 0xf7ecad0e, 0x1601120b, 0x10872032, 0xef6224ea, 0x5324da9f, 0xba9369c0,
          0xb847294d},
         2},
        {47,
         {0x2da6d1d4, 0x2cec27d4, 0xa9ce068c, 0x029522ad, 0xec9a9288, 0x395569f6, 0x15eccf65,
          0x3752fde0},
         0},
    };
    // Maps a hash to a fraction of 2^32. Ball 0's first hash, 0x74bc2d78, gives about 0.456 and so
    // a base x of 0.1 + 0.8 * 0.456 = 0.465.
    auto u = [](std::uint32_t hash) { return float(double(hash) / 4294967296.0); };
    const auto layout = MetaballFieldVisualizer::initialLayout();
    for (const Row& row : rows) {
        const auto& b = layout[std::size_t(row.ball)];
        const auto& h = row.hashes;
        // The comparisons are exact, so the expected values have to be computed in float with the
        // same operations as the layout; in double they could differ in the last bit.
        EXPECT_EQ(b.basePos[0], 0.1f + 0.8f * u(h[0])) << row.ball;
        EXPECT_EQ(b.basePos[1], 0.1f + 0.8f * u(h[1])) << row.ball;
        EXPECT_EQ(b.pos[0], b.basePos[0]);
        EXPECT_EQ(b.pos[1], b.basePos[1]);
        // 3.1415925f is the float just below the one nearest to pi. A library constant for pi in
        // its place could change the phases and break the equality.
        EXPECT_EQ(b.phase[0], 2 * 3.1415925f * u(h[2])) << row.ball;
        EXPECT_EQ(b.phase[1], 2 * 3.1415925f * u(h[3])) << row.ball;
        EXPECT_EQ(b.freq[0], 0.1f + 0.6f * u(h[4])) << row.ball;
        EXPECT_EQ(b.freq[1], 0.1f + 0.6f * u(h[5])) << row.ball;
        EXPECT_EQ(b.radSeed, u(h[6])) << row.ball;
        EXPECT_EQ(b.hueIdx, row.hue) << row.ball;
    }
    // The bounds hold for the whole layout, not just the three rows. The hue must stay in 0 to 2
    // because it serves as an index into three colours.
    for (const auto& b : layout) {
        EXPECT_GE(b.basePos[0], 0.1f);
        EXPECT_LT(b.basePos[0], 0.9f);
        EXPECT_TRUE(b.hueIdx >= 0 && b.hueIdx <= 2);
    }
}

TEST(MetaballFieldTest, TheBeatSwellsTheBallsAndAReleaseRestoresTheInitialLayout) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    const Rect extent{0, 0, 96, 54};
    const Image black = solid(Color::black(), extent);
    // With the orbits still, time acts on the picture through the beat pulse alone, so frames at
    // different times can be compared.
    auto configured = [](MetaballFieldVisualizer& look) {
        // Orbits standing still, balls a few pixels wide, the surface close about them.
        setParameter(look, "orbitSpeed", 0);
        setParameter(look, "ballRadius", 3);
        setParameter(look, "threshold", 3);
        setParameter(look, "maskInfluence", 3);
    };
    {
        // At 120 bpm the pulse is 1 half-way between beats (0.25 s) and 0 on them.
        MetaballFieldVisualizer look;
        configured(look);
        // A beat lasts 0.5 s: 0.5 and 1.5 fall on a beat, 0.75 and 1.25 half-way between two.
        double onBeat = alphaSum(floats(look.render(frameAt(0.5, extent, black)), extent));
        double between = alphaSum(floats(look.render(frameAt(0.75, extent, black)), extent));
        EXPECT_GT(between, onBeat * 2);
        setParameter(look, "beatPulse", 0);
        EXPECT_EQ(alphaSum(floats(look.render(frameAt(1.25, extent, black)), extent)),
                  alphaSum(floats(look.render(frameAt(1.5, extent, black)), extent)));
    }
    // With a person mask the bases drift to the centre, and stay there without it; a release
    // starts again from the initial layout.
    const double later = 3.5;
    // 3.5 s is the seventh beat, where the pulse is 0. The same time is used for every later
    // comparison with `initial`, so only the position of the bases can make a difference.
    MetaballFieldVisualizer fresh;
    configured(fresh);
    const auto initial = floats(fresh.render(frameAt(later, extent, black)), extent);
    MetaballFieldVisualizer drifted;
    configured(drifted);
    Image mask = middleThird(extent);
    // Twenty frames from 1 to 1.95 s with the mask move the bases. The frame at 3.5 s then comes
    // without one, which shows that they don't return by themselves.
    for (int i = 0; i < 20; ++i) {
        drifted.render(frameAt(1 + 0.05 * i, extent, black, mask));
    }
    EXPECT_NE(floats(drifted.render(frameAt(later, extent, black)), extent), initial);
    drifted.releaseResources();
    EXPECT_EQ(floats(drifted.render(frameAt(later, extent, black)), extent), initial);

    // A frame of no size has no centre to drift to: the bases stay as they were, not NaN.
    MetaballFieldVisualizer empty;
    configured(empty);
    const Rect none{0, 0, 0, 0};
    // Clears the mask left by the 96 × 54 frames, so that the empty frame works with its own; the
    // second call keeps that one from the frame after it.
    ComputeVisualizer::dropSharedMask();
    EXPECT_TRUE(empty.render(
        frameAt(later - 0.05, none, solid(Color::black(), none), solid({1, 0, 0, 1}, none))));
    ComputeVisualizer::dropSharedMask();
    // NaN is unequal even to itself, so a NaN in the picture would fail this comparison.
    EXPECT_EQ(floats(empty.render(frameAt(later, extent, black)), extent), initial);
}

TEST(MetaballFieldTest, EachPixelIsTheFieldOfTheBallsAsTheUpdateLeftThem) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    const Rect extent{0, 0, 40, 24};
    MetaballFieldVisualizer look;
    // Balls a few pixels wide: every one of them counts somewhere in a small frame.
    setParameter(look, "ballRadius", 4);
    setParameter(look, "hueBG", 0.1);
    // Between beats, so that the pulse swells the balls.
    const VisualizerFrame frame = frameAt(2.2, extent, solid(Color::black(), extent));
    ASSERT_TRUE(look.render(frame));
    // The buffer and the texture are read directly below, so the GPU must have finished writing
    // them.
    testing::gpuDevice().commandQueue().waitUntilAllCompleted();
    ASSERT_TRUE(look.outputTexture && look.metaballs());
    const std::vector<float> got = look.outputTexture->readRGBAFloat();
    std::vector<std::byte> bytes = look.metaballs()->read();
    std::vector<MetaballFieldVisualizer::Metaball> balls(MetaballFieldVisualizer::ballCount);
    // Checked before the copy, which would otherwise read past the end of `bytes`. The copy relies
    // on Metaball having the same layout in memory as the balls in the GPU buffer.
    ASSERT_GE(bytes.size(), balls.size() * sizeof(balls[0]));
    std::memcpy(balls.data(), bytes.data(), balls.size() * sizeof(balls[0]));

    const std::array<std::array<double, 3>, 3> hues = {
        {{1.0, 0.78, 0.3}, {0.95, 0.1, 0.95}, {0.5, 1.0, 0.85}}};
    // The pulse enlarges the radius by up to one half. The assertion that follows keeps the test
    // from passing with a pulse too small to matter.
    const double scale = 1 + frame.beatPulse() * 0.5;
    ASSERT_GT(frame.beatPulse(), 0.1);
    // These three are not set above, so they have to equal the visualizer's defaults.
    const double threshold = 1.2, smoothness = 0.4, brightness = 1.5;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 40; ++x) {
            double field = 0, weight = 0;
            std::array<double, 3> sum{};
            for (const auto& b : balls) {
                // radSeed 0 to 1 spreads the radius from 0.6 to 1.4 times 4, that is 2.4 to 5.6
                // pixels before the pulse, and never below 1.
                double r = std::max(4 * (1 + (2 * b.radSeed - 1) * 0.4) * scale, 1.0);
                double dx = x + 0.5 - b.pos[0] * 40, dy = y + 0.5 - b.pos[1] * 24;
                // Positions are fractions of the frame, distances are in pixels. The + 1 keeps the
                // term finite at the centre of a ball: radius 4 gives 16 there. As r is at least
                // 1, `weight` is always positive and the division below is defined.
                double c = r * r / (dx * dx + dy * dy + 1);
                field += c;
                weight += c;
                for (int k = 0; k < 3; ++k) {
                    sum[std::size_t(k)] += hues[std::size_t(b.hueIdx)][std::size_t(k)] * c;
                }
            }
            // The surface rises from 0 at a field of 0.8 to 1 at 1.6 and is one half at the
            // threshold 1.2.
            double t = std::clamp((field - threshold + smoothness) / (2 * smoothness), 0.0, 1.0);
            double surface = t * t * (3 - 2 * t);
            // The glow starts at the threshold and stops growing at a field of 6.2. It goes into
            // the colours but not into alpha, so colours may exceed alpha here.
            double glow = std::clamp((field - threshold) * 0.3, 0.0, 1.5);
            std::array<double, 4> want = {sum[0] / weight * (surface + glow) * brightness,
                                          sum[1] / weight * (surface + glow) * brightness,
                                          sum[2] / weight * (surface + glow) * brightness,
                                          surface * brightness};
            for (int k = 0; k < 4; ++k) {
                float value = got[(std::size_t(y) * 40 + std::size_t(x)) * 4 + std::size_t(k)];
                // The tolerance is 0.004 up to a value of 1 and grows with the value above it:
                // 0.008 at 2.
                ASSERT_NEAR(value, want[std::size_t(k)], 4e-3 * std::max(1.0, want[std::size_t(k)]))
                    << "pixel " << x << ", " << y << " channel " << k;
            }
        }
    }
}

TEST(GhostEchoTest, GhostsOfTheMaskAppearTintedAndDriftOnlyWhileThereIsAMask) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    const Rect extent{0, 0, 48, 32};
    const Image black = solid(Color::black(), extent);
    const Image mask = middleThird(extent);
    GhostEchoVisualizer ghosts;
    // Without drift and shrinking a ghost stays exactly over the mask, x 16 to 32 in this frame,
    // so fixed columns can be tested.
    setParameter(ghosts, "driftX", 0);
    setParameter(ghosts, "driftY", 0);
    setParameter(ghosts, "shrinkRate", 0);
    auto alphaAt = [&](const std::vector<float>& p, int x) {
        return p[(std::size_t(16) * 48 + std::size_t(x)) * 4 + 3];
    };
    double time = 10;
    auto render = [&](bool withMask) {
        time += 0.05;
        return floats(ghosts.render(frameAt(time, extent, black,
                                            withMask ? std::optional(mask) : std::nullopt)),
                      extent);
    };
    EXPECT_EQ(alphaSum(render(false)), 0);
    // With the mask, nothing before the first capture, 0.35 s in.
    int frames = 0;
    std::vector<float> drawn;
    // The limit of 12 frames ends the loop if no capture ever comes; the assertion after it then
    // fails.
    while (ghosts.timeline().ghosts().empty() && frames < 12) {
        ++frames;
        drawn = render(true);
        if (ghosts.timeline().ghosts().empty()) {
            ASSERT_EQ(alphaSum(drawn), 0) << frames;
        }
    }
    ASSERT_EQ(ghosts.timeline().ghosts().size(), 1u);
    // Accepts 7 or 8 frames. With a first step of 1/60 s, seven frames make 0.317 s and eight make
    // 0.367 s, the first total beyond 0.35 s.
    EXPECT_NEAR(frames, 7.5, 0.5) << "0.35 s at 0.05 s a frame, the first frame's step 1/60 s";
    // The first capture has the base hue at full brightness (0.9), on the person only.
    const std::size_t centre = (std::size_t(16) * 48 + 24) * 4;
    EXPECT_NEAR(drawn[centre + 3], 0.9f, 0.01f);
    // Premultiplied: the hue 0.95, 0.4, 0.95 times the alpha 0.9.
    EXPECT_NEAR(drawn[centre + 0], 0.95f * 0.9f, 0.01f);
    EXPECT_NEAR(drawn[centre + 1], 0.4f * 0.9f, 0.01f);
    EXPECT_NEAR(drawn[centre + 2], 0.95f * 0.9f, 0.01f);
    EXPECT_EQ(alphaAt(drawn, 4), 0);
    EXPECT_EQ(alphaAt(drawn, 44), 0);

    // 40 pixels a second to the right. Frames without a mask draw nothing and touch nothing;
    // the next frame with one takes up their time (0.25 s, under the 0.5 s bound).
    setParameter(ghosts, "driftX", 40);
    // Longer than the 0.45 s that follow, so no second ghost is captured and entry 0 remains the
    // one being tracked.
    setParameter(ghosts, "captureInterval", 1.5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(alphaSum(render(false)), 0);
    }
    ASSERT_EQ(ghosts.timeline().ghosts().size(), 1u);
    EXPECT_EQ(ghosts.timeline().ghosts()[0].offset[0], 0);
    // 0.45 s in all: 18 pixels, the ghost now over x 34 to 50.
    for (int i = 0; i < 5; ++i) {
        drawn = render(true);
    }
    // The first frame with a mask covers 0.25 s and the other four 0.2 s: 0.45 s * 40 = 18 pixels.
    // The ghost moves from x 16 to 32 to x 34 to 50, cut off at the frame's edge at 48.
    EXPECT_NEAR(ghosts.timeline().ghosts()[0].offset[0], 18, 1e-3);
    EXPECT_EQ(alphaAt(drawn, 31), 0);
    EXPECT_GT(alphaAt(drawn, 36), 0.5f);
    EXPECT_GT(alphaAt(drawn, 47), 0.5f);
}

TEST(GhostEchoTest, NeverMoreThanTwelveGhostsAndANewSizeDropsThemAll) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    Rect extent{0, 0, 32, 18};
    GhostEchoVisualizer ghosts;
    // A capture every frame.
    setParameter(ghosts, "captureInterval", 0.05);
    // Longer than the whole run of 20 frames, about 1 s, so no ghost expires and only the limit
    // can keep the number down.
    setParameter(ghosts, "ghostLifetime", 10);
    double time = 1;
    std::size_t most = 0;
    for (int i = 0; i < 20; ++i) {
        time += 0.05;
        auto layer = ghosts.render(
            frameAt(time, extent, solid(Color::black(), extent), middleThird(extent)));
        ASSERT_TRUE(layer);
        most = std::max(most, ghosts.timeline().ghosts().size());
        ASSERT_LE(ghosts.timeline().ghosts().size(), 12u);
    }
    // Shows that the limit was reached; without this the check in the loop would also pass if
    // hardly anything was captured.
    EXPECT_EQ(most, 12u);
    extent = {0, 0, 40, 18};
    // Clears the mask kept from the 32-pixel frames before the size changes.
    ComputeVisualizer::dropSharedMask();
    // A step of 1/60 s is shorter than the capture interval of 0.05 s, so no new ghost should
    // appear in this frame and hide whether the old ones were dropped.
    time += 1.0 / 60.0;
    auto drawn = floats(
        ghosts.render(frameAt(time, extent, solid(Color::black(), extent), middleThird(extent))),
        extent);
    EXPECT_TRUE(ghosts.timeline().ghosts().empty());
    EXPECT_EQ(alphaSum(drawn), 0);
}
}  // namespace
}  // namespace lumetra
