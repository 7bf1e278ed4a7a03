// Every check of the compute visualizer harness over every row of computeVisualizerRows().

#include "Diagnostics/GPUErrorMonitor.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/GPU/StorageBuffer.h"
#include "Platform/GPU/UniformBuffer.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Render/ShaderPrewarmer.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "Visualizers/ComputeVisualizerHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace lumetra::testing {
namespace {

// These sizes are all 16:9, so a 16 × 9 coarse grid splits each into equal square blocks (12
// pixels wide at 192 × 108, 120 at 1920 × 1080) and block means can be compared across sizes.
const Rect small{0, 0, 64, 36};
const Rect tiny{0, 0, 16, 9};
const Rect medium{0, 0, 192, 108};
const Rect hd{0, 0, 1280, 720};
const Rect fullHD{0, 0, 1920, 1080};

// Camera, mask and a beat in one: every input a visualizer may read.
FrameInput everything(int i) {
    FrameInput in;
    // Ramps from 0 at frame 0 to 1 at frame 29, then drops back to 0 at frame 30.
    in.beatPulse = (i % 30) / 29.0;
    in.cameraLevel = 0.9;
    in.cameraRegion = {0.25, 0.25, 0.5, 0.5};
    in.mask = Region{0.3, 0.2, 0.4, 0.6};
    in.audio = AudioFrame{0.5, 0.5, 0.5, 0.5, 0};
    return in;
}

// The initialisers read process-wide counters when an object is constructed, so declaring a Counts
// takes a snapshot at that very line. Moving the declaration changes what a later comparison
// covers.
struct Counts {
    std::uint64_t programs = ShaderProgram::madeCount();
    std::uint64_t stages = ShaderProgram::compiledCount();
    std::uint64_t textures = Texture::madeCount();
    std::uint64_t buffers = StorageBuffer::madeCount() + UniformBuffer::madeCount();
};

// The index given to input starts at 0 on each call, so a caller that continues a sequence adds
// its own offset. The final wait means that all frames are finished when this returns.
void run(FrameFeeder& feeder, int frames, const std::function<FrameInput(int)>& input) {
    for (int i = 0; i < frames; ++i) {
        feeder.render(input(i));
        // Waits after every 64th frame, so a long run doesn't pile up unfinished GPU work.
        if (i % 64 == 63) {
            finishGPUWork();
        }
    }
    finishGPUWork();
}

FrameInput plain(int) {
    return {};
}

// Every value finite and within its channel's bounds; the first offence is reported.
void expectWithin(const StateImage& image, const std::vector<std::pair<float, float>>& bounds,
                  const std::string& what, bool mayBeEmpty = false) {
    // The assertion leaves only this helper; the calling test goes on. An empty image that is
    // allowed passes, as the loop has nothing to visit.
    ASSERT_TRUE(mayBeEmpty || !image.empty()) << what << ": nothing to read";
    for (std::size_t i = 0; i < image.values.size(); ++i) {
        // Values are interleaved by channel: with 4 channels, value 6 is channel 2 of texel 1.
        // Channels beyond the bounds list are skipped.
        int channel = int(i % std::size_t(image.channels));
        if (std::size_t(channel) >= bounds.size()) {
            continue;
        }
        float v = image.values[i];
        auto [lo, hi] = bounds[std::size_t(channel)];
        // The finite test is needed besides the bounds, because NaN compares false with both of
        // them.
        if (!std::isfinite(v) || v < lo || v > hi) {
            ADD_FAILURE() << what << ": value " << v << " at record/texel "
                          << i / std::size_t(image.channels) << " channel " << channel
                          << " outside " << lo << " to " << hi;
            // One bad step can spoil a whole texture, so reporting stops at the first value.
            return;
        }
    }
}

void expectStateAndOutputWithin(const ComputeVisualizerRow& row, const FrameFeeder& feeder,
                                const std::string& when, bool withOutput = true) {
    for (const StateProbe& probe : row.state) {
        expectWithin(probe.read(feeder.visualizer()), probe.bounds, when + ", " + probe.name,
                     probe.mayBeEmpty);
    }
    if (withOutput) {
        expectWithin(feeder.output(), {row.outputBounds.begin(), row.outputBounds.end()},
                     when + ", output");
    }
}

class ComputeVisualizerHarness : public ::testing::TestWithParam<ComputeVisualizerRow> {
protected:
    void SetUp() override {
        if (!hasGPU()) {
            GTEST_SKIP() << "no OpenGL 4.5 device";
        }
    }
    const ComputeVisualizerRow& row() const { return GetParam(); }
    // A fixture member is destroyed after the test body has ended, so the wait and the dropping of
    // the shared mask come after the body's own visualizers and feeders are gone.
    GPUWork work;
};

// Counts what is made in stages: a first frame, a warm-up on the background queue, steady frames,
// then a size change and a release. Each stage is measured against a snapshot taken just before it
// or, for the last one, against the steady frames' snapshot.
TEST_P(ComputeVisualizerHarness, CompilesOncePerInstanceAndSteadyFramesMakeNothing) {
    LogCapture log;
    {
        // Warms the image layer's passes for these inputs, which every instance shares.
        auto warm = row().light();
        FrameFeeder feeder(*warm, small);
        run(feeder, 2, everything);
    }
    // Taken after the warming instance has run, so anything made once per process is already in
    // the count and doesn't show up as the first instance's work.
    Counts before;
    auto first = row().light();
    FrameFeeder feeder(*first, small);
    feeder.render(everything(0));
    // The number this instance needed is kept, as the warm-up of another instance must later make
    // exactly as many.
    std::uint64_t programs = ShaderProgram::madeCount() - before.programs;
    if (row().programsPerProcess) {
        EXPECT_EQ(programs, 0u) << "made once per process, by the first instance";
    } else {
        EXPECT_GT(programs, 0u);
    }

    auto prewarmed = row().light();
    // The warm-up's own first step (the palette kernel and the image layer's) out of the count.
    ShaderPrewarmer::prewarmInBackground({});
    // Draining waits for the queued step, so its programs are counted before programsBefore is
    // read and not as the instance's own.
    ShaderPrewarmer::queue().drain();
    std::uint64_t programsBefore = ShaderProgram::madeCount();
    // The queued closure holds only a weak reference, so it doesn't extend the visualizer's life
    // and does nothing if the visualizer is gone.
    std::weak_ptr<Visualizer> weak = prewarmed;
    ShaderPrewarmer::prewarmInBackground({[weak] {
        if (auto v = weak.lock()) {
            prewarm(*v);
        }
    }});
    ShaderPrewarmer::queue().drain();
    EXPECT_EQ(ShaderProgram::madeCount() - programsBefore, programs)
        << "each instance makes its own programs, here on the warm-up thread";
    Counts warmed;
    FrameFeeder prewarmedFeeder(*prewarmed, small);
    prewarmedFeeder.render(everything(0));
    EXPECT_EQ(ShaderProgram::compiledCount(), warmed.stages) << "its first frame compiles nothing";

    // Four more frames let resources made on first use appear before the steady snapshot.
    run(feeder, 4, everything);
    Counts steady;
    // The offset continues the input at frame 4; starting again at 0 would make the pulse jump
    // back.
    run(feeder, 3, [](int i) { return everything(i + 4); });
    EXPECT_EQ(Texture::madeCount(), steady.textures) << "a steady frame makes no texture";
    EXPECT_EQ(StorageBuffer::madeCount() + UniformBuffer::madeCount(), steady.buffers)
        << "nor a buffer";

    // From here textures and buffers may be made again, for the new size and after the release.
    // Only the program and stage counts must still equal the steady ones.
    feeder.setExtent(tiny);
    run(feeder, 2, everything);
    releaseResources(*first);
    run(feeder, 2, everything);
    EXPECT_EQ(ShaderProgram::madeCount(), steady.programs) << "sizes and a release make no program";
    EXPECT_EQ(ShaderProgram::compiledCount(), steady.stages) << "and compile nothing";
    // The capture began at the top of the test, so this covers the warm-up and the release as
    // well.
    for (const Log::Entry& entry : log.entries()) {
        EXPECT_NE(entry.level, LogLevel::error) << entry.message;
    }
}

TEST_P(ComputeVisualizerHarness, RendersAtEverySizeWithoutAGPUError) {
    // Uses the full instance, not the light one, so the real load is drawn at each size.
    auto v = row().make();
    FrameFeeder feeder(*v, fullHD);
    // The small size comes back at the end to show that drawing works again after frames of one
    // pixel and of no size.
    for (const Rect& extent : {fullHD, small, Rect{0, 0, 1, 1}, Rect{0, 0, 0, 0}, small}) {
        feeder.setExtent(extent);
        // Read anew for each size, so an error is reported against the size that caused it.
        std::int64_t errors = GPUErrorMonitor::shared().snapshot().totalErrors;
        // A look drawn as an image has nothing to draw on a frame of no size.
        const bool mayDrawNothing = !dynamic_cast<ComputeVisualizer*>(v.get()) && extent.width < 1;
        // The second frame runs on the state the first one left at this size.
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(feeder.render(everything(i)) || mayDrawNothing)
                << extent.width << " × " << extent.height;
        }
        finishGPUWork();
        EXPECT_EQ(GPUErrorMonitor::shared().snapshot().totalErrors, errors)
            << "no GL error and no failed buffer at " << extent.width << " × " << extent.height;
        // Must be fatal, because the next line dereferences the texture. For an extent of 0 × 0
        // the expected width is max(1, 0) = 1.
        ASSERT_TRUE(feeder.outputTexture());
        EXPECT_EQ(feeder.outputTexture()->width(), std::max(1, int(extent.width)));
        expectStateAndOutputWithin(
            row(), feeder,
            std::to_string(int(extent.width)) + " × " + std::to_string(int(extent.height)),
            !mayDrawNothing);
    }
}

// Silence, full-scale bass, NaN and mid-level audio; beat pulses of 0 and 1 and between;
// intervals from 1/240 s to 0.25 s; camera and mask coming and going.
FrameInput showInput(int i) {
    // The inputs change at different periods, so their combinations vary over the show. Frame 70
    // has dt 1/30 (70 % 6 = 4), pulse 1 (70 % 3 = 1), the NaN audio (14 % 4 = 2), no camera (70 /
    // 40 = 1) and a mask (70 / 60 = 1).
    static const double intervals[] = {1.0 / 60, 1.0 / 240, 1.0 / 60, 0.25, 1.0 / 30, 0.1};
    static const double nan = std::numeric_limits<double>::quiet_NaN();
    static const AudioFrame audio[] = {
        {}, {1, 1, 0, 0, 1}, {nan, nan, nan, nan, nan}, {0.5, 0.4, 0.5, 0.3, 0.2}};
    FrameInput in;
    in.dt = intervals[i % 6];
    in.beatPulse = i % 3 == 0 ? 0.0 : i % 3 == 1 ? 1.0 : 0.5;
    in.audio = audio[(i / 5) % 4];
    if ((i / 40) % 2 == 0) {
        in.cameraLevel = (i / 7) % 2 ? 1.0 : 0.6;
        in.cameraRegion = {0.1, 0.2, 0.6, 0.5};
    }
    if ((i / 60) % 2 == 1) {
        in.mask = Region{0.2, 0.1, 0.5, 0.8};
    }
    return in;
}

void setEveryParameter(Visualizer& v, bool top) {
    for (auto& parameter : v.parameters()) {
        parameter.set(top ? parameter.range.upperBound : parameter.range.lowerBound);
    }
}

// The phases share one visualizer and one frame count, so the state built up under one set of
// parameters has to survive the jump to the next set.
TEST_P(ComputeVisualizerHarness, ALongShowStaysFiniteAndWithinBounds) {
    auto v = row().light();
    FrameFeeder feeder(*v, tiny);
    struct Phase {
        const char* name;
        int frames;
        // Three states: none leaves the parameters as they are, false sets the lowest values, true
        // the highest.
        std::optional<bool> topOfRanges;
    };
    int frame = 0;
    for (const Phase& phase :
         {Phase{"defaults", 400, std::nullopt}, Phase{"every parameter at its lowest", 300, false},
          Phase{"every parameter at its highest", 350, true}}) {
        // Tests whether a value is present, not the value itself; false still has to set the
        // lowest values.
        if (phase.topOfRanges) {
            setEveryParameter(*v, *phase.topOfRanges);
        }
        // Checks after each block of 50 frames, that is 8, 6 and 7 times. A phase length that is
        // no multiple of 50 would be rounded up.
        for (int i = 0; i < phase.frames; i += 50) {
            run(feeder, 50, [&](int k) { return showInput(frame + k); });
            frame += 50;
            expectStateAndOutputWithin(
                row(), feeder, std::string(phase.name) + ", frame " + std::to_string(frame));
            // Once a value is out of bounds, later blocks would mostly repeat the same failure.
            if (HasFailure()) {
                return;
            }
        }
    }
}

void expectChangedOnlyWithin(const StateImage& a, const StateImage& b, const Region& region,
                             const std::string& what) {
    ASSERT_EQ(a.values.size(), b.values.size());
    // Rounds outwards like channelSum, so a pixel the region only partly covers may change.
    int x0 = int(std::floor(region.x * a.width)),
        x1 = int(std::ceil((region.x + region.width) * a.width));
    int y0 = int(std::floor(region.y * a.height)),
        y1 = int(std::ceil((region.y + region.height) * a.height));
    int changedInside = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            for (int c = 0; c < a.channels; ++c) {
                // Exact equality: outside the region not even a rounding difference is accepted.
                bool same = a.at(x, y, c) == b.at(x, y, c);
                if (inside) {
                    changedInside += !same;
                } else if (!same) {
                    ADD_FAILURE() << what << ": changed outside its region at " << x << ", " << y;
                    return;
                }
            }
        }
    }
    // Without this, an input that has no effect at all would pass.
    EXPECT_GT(changedInside, 0) << what << ": nothing changed inside its region";
}

TEST_P(ComputeVisualizerHarness, FollowsEachInputItReads) {
    for (const Reaction& reaction : row().reactions) {
        // Two fresh instances get the same settings and start at the same time, so a difference
        // between them comes from the stimulated input.
        auto without = row().light();
        auto with = row().light();
        for (const auto& [id, value] : reaction.settings) {
            setParameter(*without, id, value);
            setParameter(*with, id, value);
        }
        FrameFeeder a(*without, reaction.extent), b(*with, reaction.extent);
        for (int i = 0; i < reaction.frames; ++i) {
            // The stimulated frame is derived from this same baseline frame, so stimulate need
            // only change the input under test.
            FrameInput input = reaction.baseline(i);
            // The shared mask is kept for a frame time, which both runs have: each its own.
            ComputeVisualizer::dropSharedMask();
            a.render(input);
            ComputeVisualizer::dropSharedMask();
            b.render(reaction.stimulate(input, i));
        }
        finishGPUWork();
        StateImage baseOutput = a.output();
        StateImage stimulatedOutput = b.output();
        double base = reaction.measure(*without, baseOutput);
        double stimulated = reaction.measure(*with, stimulatedOutput);
        if (reaction.onlyWithin) {
            expectChangedOnlyWithin(baseOutput, stimulatedOutput, *reaction.onlyWithin,
                                    reaction.what);
        }
        // Strict in both directions: equal measures mean the input did nothing, and fail.
        if (reaction.higher) {
            EXPECT_GT(stimulated, base) << reaction.what;
        } else {
            EXPECT_LT(stimulated, base) << reaction.what;
        }
        if (reaction.baselineAtMost) {
            EXPECT_LE(base, *reaction.baselineAtMost) << reaction.what << ", and none without it";
        }
    }
}

double channelMean(const StateImage& image, int channel) {
    // The lower limit of 1 avoids dividing by zero for an empty image.
    return channelSum(image, channel) / std::max(1, image.width * image.height);
}

double largestMagnitude(const StateImage& image) {
    // An empty image gives 0, so a check that wants movement fails on it.
    double largest = 0;
    for (float value : image.values) {
        largest = std::max(largest, double(std::abs(value)));
    }
    return largest;
}

// Takes channels 0 and 1 of a record as its position and pairs records by index. The median
// ignores a minority that moved far: distances of 1, 2, 3 and 50 give 3, the upper of the middle
// two.
double medianDistance(const StateImage& a, const StateImage& b) {
    std::vector<double> d;
    for (int i = 0; i < std::min(a.width, b.width); ++i) {
        d.push_back(std::hypot(a.at(i, 0, 0) - b.at(i, 0, 0), a.at(i, 0, 1) - b.at(i, 0, 1)));
    }
    std::nth_element(d.begin(), d.begin() + std::ptrdiff_t(d.size() / 2), d.end());
    return d.empty() ? 0 : d[d.size() / 2];
}

// Builds up a distinct state at 1280 × 720, renders a single frame at 1920 × 1080, and judges the
// result by the row's rule, where needed against a fresh instance.
TEST_P(ComputeVisualizerHarness, ASizeChangeDoesWhatItsRuleSays) {
    auto v = row().light();
    FrameFeeder feeder(*v, hd);
    run(feeder, 6, row().distinctInput);
    // State, output and carried-over amount are read before the extent changes, as the next frame
    // may replace them.
    StateImage stateBefore = row().state.empty() ? StateImage{} : row().state[0].read(*v);
    StateImage outputBefore = feeder.output();
    double carriedBefore = row().carriedOver ? row().carriedOver(*v) : 0;
    feeder.setExtent(fullHD);
    feeder.render(row().afterChange);
    finishGPUWork();
    StateImage stateAfter = row().state.empty() ? StateImage{} : row().state[0].read(*v);
    StateImage outputAfter = feeder.output();

    // A fresh instance's first frame at the new size, at the same time.
    auto fresh = row().light();
    // render adds dt before it draws, so starting one dt earlier puts the fresh frame at the same
    // time as the resized one.
    FrameFeeder freshFeeder(*fresh, fullHD, feeder.time() - row().afterChange.dt);
    freshFeeder.render(row().afterChange);
    finishGPUWork();

    switch (row().resize) {
        case ResizeRule::carriesPicture: {
            // at() throws for a row that names this rule but lists no state, instead of reading
            // past the end.
            const StateProbe& probe = row().state.at(0);
            StateImage freshState = probe.read(*fresh);
            auto before = coarse(stateBefore, probe.pictureChannel, 16, 9);
            double carried =
                meanDifference(coarse(stateAfter, probe.pictureChannel, 16, 9), before);
            double restarted =
                meanDifference(coarse(freshState, probe.pictureChannel, 16, 9), before);
            // Relative to a restart: if a fresh state differs from the old one by 0.2 per block,
            // the carried state must differ by less than 0.1.
            EXPECT_LT(carried, restarted * 0.5)
                << "the first frame at 1920 × 1080 resembles the last at 1280 × 720";
            EXPECT_EQ(stateAfter.width, freshState.width) << "no state of the old size in use";
            break;
        }
        case ResizeRule::restartsAtRest:
            // Rest after the change proves something only if there was movement before it.
            EXPECT_GT(largestMagnitude(stateBefore), 0.01) << "moving before";
            EXPECT_EQ(largestMagnitude(stateAfter), 0.0) << "at rest after the size change";
            break;
        case ResizeRule::keepsAgentsClearsTrails:
            EXPECT_LT(medianDistance(stateBefore, stateAfter), 10) << "the agents are kept";
            // Channel 3 is alpha; its mean has to fall below half of what the trails had built up.
            EXPECT_LT(channelMean(outputAfter, 3), channelMean(outputBefore, 3) * 0.5)
                << "the trails are cleared";
            break;
        case ResizeRule::reinitialises:
        case ResizeRule::dropsLiveItems:
            EXPECT_GT(carriedBefore, 0) << "something to lose before the change";
            // A row with either of these two rules must set carriedOver, since the call after the
            // change is made without testing for it.
            EXPECT_EQ(row().carriedOver(*v), 0) << "nothing of it after the change";
            break;
        case ResizeRule::keepsRecords: {
            StateImage freshState = row().state.at(0).read(*fresh);
            // A fresh start is the yardstick: the kept records must be less than half as far from
            // the old ones as new records are.
            EXPECT_LT(medianDistance(stateBefore, stateAfter),
                      medianDistance(stateBefore, freshState) * 0.5)
                << "the records are kept, not started again";
            break;
        }
        case ResizeRule::stateless: {
            StateImage freshOutput = freshFeeder.output();
            // Equal to the last bit, so both frames must have the same time and input. Their beat
            // positions still differ by whole beats, 6 against 0, so such a picture may depend on
            // the beat's fraction but not on its count.
            EXPECT_EQ(outputAfter.values, freshOutput.values) << "what a fresh instance draws";
            break;
        }
    }
}

TEST_P(ComputeVisualizerHarness, DisablingAndEnablingRestartsOrKeepsTheState) {
    auto v = row().light();
    // The twin gets the same frames but is never released, so it shows what an undisturbed run
    // looks like.
    auto twin = row().light();
    FrameFeeder feeder(*v, medium), twinFeeder(*twin, medium);
    run(feeder, 20, row().distinctInput);
    run(twinFeeder, 20, row().distinctInput);
    // A row without state is judged by its output picture instead.
    auto probeOf = [&](const FrameFeeder& x) {
        return row().state.empty() ? x.output() : row().state[0].read(x.visualizer());
    };
    StateImage before = probeOf(feeder);
    releaseResources(*v);
    feeder.render(row().afterChange);
    twinFeeder.render(row().afterChange);
    finishGPUWork();
    StateImage after = probeOf(feeder);
    if (row().release == ReleaseRule::keeps) {
        // Keeping means exactly equal values, not merely similar ones.
        EXPECT_EQ(after.values, probeOf(twinFeeder).values) << "as if it had never been disabled";
        return;
    }
    auto fresh = row().light();
    FrameFeeder freshFeeder(*fresh, medium, feeder.time() - row().afterChange.dt);
    freshFeeder.render(row().afterChange);
    finishGPUWork();
    // Without a state probe the image is the RGBA output, and its alpha channel is compared.
    int channel = row().state.empty() ? 3 : row().state[0].pictureChannel;
    auto afterCoarse = coarse(after, channel, 16, 9);
    // Only asks which one is nearer: after one frame the state must be closer to a fresh start
    // than to the state before the release.
    EXPECT_LT(meanDifference(afterCoarse, coarse(probeOf(freshFeeder), channel, 16, 9)),
              meanDifference(afterCoarse, coarse(before, channel, 16, 9)))
        << "a fresh state, not the one before";
}

// A suite of its own, so that it can be instantiated with only the rows that have a clear
// parameter; the same holds for ColouredVisualizer below.
class ClearingVisualizer : public ComputeVisualizerHarness {};

TEST_P(ClearingVisualizer, ClearResetsTheStateAndReadsOneUntilTheNextFrameTookIt) {
    const std::string& clear = *row().clearParameter;
    auto v = row().light();
    FrameFeeder feeder(*v, medium);
    run(feeder, 20, row().distinctInput);
    StateImage before = row().state.at(0).read(*v);
    setParameter(*v, clear, 0.4);
    EXPECT_EQ(parameterValue(*v, clear), 0) << "below 0.5 asks for nothing";
    setParameter(*v, clear, 1);
    EXPECT_EQ(parameterValue(*v, clear), 1) << "pending";
    // The second read would fail if the getter itself reset the request.
    EXPECT_EQ(parameterValue(*v, clear), 1) << "still pending: reading takes nothing";
    // A plain frame rather than the distinct input, so nothing builds the old state up again while
    // the request is taken.
    feeder.render(plain(0));
    finishGPUWork();
    EXPECT_EQ(parameterValue(*v, clear), 0) << "the frame took it";

    auto fresh = row().light();
    FrameFeeder freshFeeder(*fresh, medium, feeder.time() - plain(0).dt);
    freshFeeder.render(plain(0));
    finishGPUWork();
    int channel = row().state[0].pictureChannel;
    auto after = coarse(row().state[0].read(*v), channel, 16, 9);
    double toFresh = meanDifference(after, coarse(row().state[0].read(*fresh), channel, 16, 9));
    // Stricter than the release check: if the state is now 0.5 away from the old one, it must be
    // less than 0.1 away from a fresh start.
    EXPECT_LT(toFresh, meanDifference(after, coarse(before, channel, 16, 9)) * 0.2)
        << "cleared as a fresh start is";
}

class ColouredVisualizer : public ComputeVisualizerHarness {};

TEST_P(ColouredVisualizer, AColourChangeLeavesTheSimulationAsATwinsRun) {
    auto v = row().light();
    auto twin = row().light();
    FrameFeeder feeder(*v, medium), twinFeeder(*twin, medium);
    run(feeder, 5, row().distinctInput);
    run(twinFeeder, 5, row().distinctInput);
    for (const std::string& id : row().colourParameters) {
        double value = parameterValue(*v, id);
        // Moves by 0.4 away from the nearer end, so a value between 0 and 1 stays in that range:
        // 0.5 becomes 0.9 and 0.7 becomes 0.3.
        setParameter(*v, id, value > 0.5 ? value - 0.4 : value + 0.4);
    }
    // The offset continues the input where the first 5 frames stopped, in the same way for both
    // runs.
    run(feeder, 10, [&](int i) { return row().distinctInput(i + 5); });
    run(twinFeeder, 10, [&](int i) { return row().distinctInput(i + 5); });
    for (const StateProbe& probe : row().state) {
        // Any influence of a colour on the simulation would show, as the values must match
        // exactly.
        EXPECT_EQ(probe.read(*v).values, probe.read(*twin).values) << probe.name;
    }
    // Guards the check above: if the parameters had no effect, equal states would prove nothing.
    EXPECT_NE(feeder.output().values, twinFeeder.output().values) << "the colour did change";
}

// Takes a plain function pointer, so the filter can be a lambda without captures. Rows are copied
// in their original order.
std::vector<ComputeVisualizerRow> rowsWhere(bool (*keep)(const ComputeVisualizerRow&)) {
    std::vector<ComputeVisualizerRow> rows;
    for (const auto& row : computeVisualizerRows()) {
        if (keep(row)) {
            rows.push_back(row);
        }
    }
    return rows;
}

std::string rowName(const ::testing::TestParamInfo<ComputeVisualizerRow>& info) {
    std::string name;
    for (char c : info.param.id) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them to
        // be unique, so two ids that differ only in punctuation, such as a-b and ab, would clash.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        }
    }
    return name;
}

// Until a row has a clear parameter or colour parameters.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ClearingVisualizer);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ColouredVisualizer);

INSTANTIATE_TEST_SUITE_P(Rows, ComputeVisualizerHarness,
                         ::testing::ValuesIn(computeVisualizerRows()), rowName);
INSTANTIATE_TEST_SUITE_P(Rows, ClearingVisualizer,
                         ::testing::ValuesIn(rowsWhere([](const ComputeVisualizerRow& r) {
                             // This filter is what lets the suite dereference clearParameter
                             // without testing it.
                             return r.clearParameter.has_value();
                         })),
                         rowName);
INSTANTIATE_TEST_SUITE_P(Rows, ColouredVisualizer,
                         ::testing::ValuesIn(rowsWhere([](const ComputeVisualizerRow& r) {
                             // A row without colour parameters would leave both runs alike and
                             // fail the check that the output changed.
                             return !r.colourParameters.empty();
                         })),
                         rowName);

}  // namespace
}  // namespace lumetra::testing
