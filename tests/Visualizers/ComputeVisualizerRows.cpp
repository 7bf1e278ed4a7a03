// The rows of the compute visualizer harness: one entry per visualizer.

#include "Visualizers/ComputeVisualizerHarness.h"
#include "Visualizers/ReactionDiffusionVisualizer.h"
#include "Visualizers/WaveLatticeVisualizer.h"

namespace lumetra::testing {

namespace {

template <typename V>
std::function<std::shared_ptr<ComputeVisualizer>()> maker() {
    return [] { return std::make_shared<V>(); };
}

template <typename V>
V& as(ComputeVisualizer& v) {
    return dynamic_cast<V&>(v);
}

// A probe of a state texture the visualizer hands out.
template <typename V>
StateProbe textureProbe(std::string name, std::shared_ptr<Texture> (*get)(V&), int channels,
                        std::vector<std::pair<float, float>> bounds, int pictureChannel = 0) {
    return {std::move(name),
            [get, channels](ComputeVisualizer& v) {
                auto texture = get(as<V>(v));
                return texture ? readTexture(*texture, channels) : StateImage{};
            },
            std::move(bounds), pictureChannel};
}

Measure outputSum(int channel, Region region = Region::whole()) {
    return [channel, region](ComputeVisualizer&, const StateImage& output) {
        return channelSum(output, channel, region);
    };
}

const Region left{0.02, 0.1, 0.25, 0.8};

FrameInput withPulse(FrameInput in, double pulse) {
    in.beatPulse = pulse;
    return in;
}

FrameInput withMask(FrameInput in, Region region) {
    in.mask = region;
    return in;
}

ComputeVisualizerRow reactionDiffusion() {
    using V = ReactionDiffusionVisualizer;
    ComputeVisualizerRow row;
    row.id = "viz-reaction-diffusion";
    row.make = maker<V>();
    row.state = {textureProbe<V>(
        "A and B", [](V& v) { return v.currentState(); }, 2, {{0, 1}, {0, 1}}, 1)};
    row.resize = ResizeRule::carriesPicture;
    row.release = ReleaseRule::restarts;
    row.colourParameters = {"colorAR", "colorAG", "colorAB", "colorCR", "colorCG",
                            "colorCB", "colorBR", "colorBG", "colorBB"};
    row.distinctInput = [](int) { return withMask({}, left); };
    StateProbe b = row.state[0];
    row.reactions = {
        {.what = "the beat speeds the reaction up: more of A is used up",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 1); },
         .frames = 20,
         .measure =
             [b](ComputeVisualizer& v, const StateImage&) {
                 StateImage s = b.read(v);
                 return double(s.width * s.height) - channelSum(s, 0);
             }},
        {.what = "the person mask seeds B inside it",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withMask(in, left); },
         .frames = 16,
         .measure = [b](ComputeVisualizer& v,
                        const StateImage&) { return channelSum(b.read(v), 1, left); },
         .baselineAtMost = 0.05 * 24 * 43},
    };
    return row;
}

const Region centre{0.4, 0.4, 0.2, 0.2};

ComputeVisualizerRow waveLattice() {
    using V = WaveLatticeVisualizer;
    ComputeVisualizerRow row;
    row.id = "viz-wave-lattice";
    row.make = maker<V>();
    // Colour up to (1 + 0.35 × 1.5) × brightness 4, not premultiplied.
    row.outputBounds = {{{0, 6.1f}, {0, 6.1f}, {0, 6.1f}, {0, 1}}};
    row.state = {textureProbe<V>("amplitudes", [](V& v) { return v.newestLattice(); }, 2,
                                 {{-8, 8}, {-8, 8}})};
    row.resize = ResizeRule::restartsAtRest;
    row.release = ReleaseRule::restarts;
    row.colourParameters = {"colorPosR", "colorPosG",  "colorPosB",  "colorNegR", "colorNegG",
                            "colorNegB", "colorZeroR", "colorZeroG", "colorZeroB"};
    row.distinctInput = [](int) { return withMask(withPulse({}, 1), left); };
    StateProbe amplitude = row.state[0];
    row.reactions = {
        {.what = "the beat drops a bump in the centre",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 1); },
         .frames = 3,
         .measure = [amplitude](
                        ComputeVisualizer& v,
                        const StateImage&) { return channelSum(amplitude.read(v), 0, centre); },
         .baselineAtMost = 0},
        {.what = "the person mask pushes amplitude in where it is",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withMask(in, left); },
         .frames = 3,
         .measure = [amplitude](
                        ComputeVisualizer& v,
                        const StateImage&) { return channelSum(amplitude.read(v), 0, left); },
         .baselineAtMost = 0},
    };
    return row;
}

}  // namespace

const std::vector<ComputeVisualizerRow>& computeVisualizerRows() {
    static const std::vector<ComputeVisualizerRow> rows = {
        reactionDiffusion(),
        waveLattice(),
    };
    return rows;
}

}  // namespace lumetra::testing
