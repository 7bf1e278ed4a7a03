// The rows of the compute visualizer harness: one entry per visualizer.

#include "Platform/GPU/StorageBuffer.h"
#include "Visualizers/AThousandLinesVisualizer.h"
#include "Visualizers/BandsVisualizer.h"
#include "Visualizers/BrushFlockVisualizer.h"
#include "Visualizers/ComputeVisualizerHarness.h"
#include "Visualizers/DestroyerVisualizer.h"
#include "Visualizers/EdgeParticlesVisualizer.h"
#include "Visualizers/FeedbackSculptureVisualizer.h"
#include "Visualizers/GhostEchoVisualizer.h"
#include "Visualizers/GhostEchoWallVisualizer.h"
#include "Visualizers/GoldSwarmVisualizer.h"
#include "Visualizers/InkInWaterVisualizer.h"
#include "Visualizers/LightningDischargeVisualizer.h"
#include "Visualizers/LuminanceDebrisVisualizer.h"
#include "Visualizers/MetaballFieldVisualizer.h"
#include "Visualizers/ReactionDiffusionVisualizer.h"
#include "Visualizers/RibbonTrailsVisualizer.h"
#include "Visualizers/SignalShredderVisualizer.h"
#include "Visualizers/SilhouetteBurnFieldVisualizer.h"
#include "Visualizers/SmoothLifeVisualizer.h"
#include "Visualizers/ThresholdBleedVisualizer.h"
#include "Visualizers/WaistEqualizerVisualizer.h"
#include "Visualizers/WaveLatticeVisualizer.h"
#include "Visualizers/WhiteoutReactorVisualizer.h"

#include <cmath>

namespace lumetra::testing {

namespace {

// Each call of the returned function makes a fresh V with its default constructor, so two calls
// give two visualizers that share nothing through the factory. A visualizer that needs arguments,
// such as the seeded lightning, has to write its own lambda instead.
template <typename V>
std::function<std::shared_ptr<Visualizer>()> maker() {
    return [] { return std::make_shared<V>(); };
}

// The cast is to a reference, so a visualizer of another type throws std::bad_cast instead of
// being read as a V. The result refers to the same object and owns nothing.
template <typename V>
V& as(Visualizer& v) {
    return dynamic_cast<V&>(v);
}

// A probe of a state texture the visualizer hands out.
template <typename V>
StateProbe textureProbe(std::string name, std::shared_ptr<Texture> (*get)(V&), int channels,
                        std::vector<std::pair<float, float>> bounds, int pictureChannel = 0) {
    // The getter is a plain function pointer, so the lambda passed for it may capture nothing. V
    // has to be written out at the call, because it can't be deduced from a lambda.
    return {std::move(name),
            [get, channels](Visualizer& v) {
                // The visualizer comes in with each read and isn't stored in the probe, so one
                // probe can read several instances of V in turn.
                auto texture = get(as<V>(v));
                // A visualizer that has no texture to hand out gives a default StateImage, so the
                // null pointer is not dereferenced.
                return texture ? readTexture(*texture, channels) : StateImage{};
            },
            std::move(bounds), pictureChannel};
}

// Builds a measure that looks at the output picture alone and ignores the visualizer. Channel 0 is
// red, 2 blue and 3 alpha. Channel and region are captured by value, because the measure is called
// long after this function has returned.
Measure outputSum(int channel, Region region = Region::whole()) {
    return [channel, region](Visualizer&, const StateImage& output) {
        return channelSum(output, channel, region);
    };
}

const Region left{0.02, 0.1, 0.25, 0.8};
// The limits lie just inside the largest finite float, about 3.4028e38, so an infinity falls
// outside them. It serves for values such as positions that have no fixed range of their own.
constexpr std::pair<float, float> anyFinite{-3.4e38f, 3.4e38f};

// A probe of the records of a storage buffer the visualizer hands out.
template <typename V>
StateProbe recordProbe(std::string name, const StorageBuffer* (*get)(V&), int floatsPerRecord,
                       std::vector<std::pair<float, float>> bounds) {
    // The counterpart of textureProbe for buffers. The bounds hold one pair for each float of a
    // record, in the order of the record, so their number has to equal floatsPerRecord. As with
    // textures, the getter may capture nothing.
    return {std::move(name),
            [get, floatsPerRecord](Visualizer& v) {
                const StorageBuffer* buffer = get(as<V>(v));
                // The pointer is borrowed from the visualizer and used for this read only. Null
                // gives a default StateImage.
                return buffer ? readRecords(*buffer, floatsPerRecord) : StateImage{};
            },
            std::move(bounds)};
}

// The mean distance of the records' positions from the frame's centre.
double meanDistanceFromCentre(const StateImage& records, const Size& frame) {
    // Records come as an image of one row: the width is the number of records, and the channel
    // picks a float within the record. Floats 0 and 1 have to be the position, in the same unit as
    // the frame passed in.
    double sum = 0;
    for (int i = 0; i < records.width; ++i) {
        sum += std::hypot(records.at(i, 0, 0) - frame.width / 2,
                          records.at(i, 0, 1) - frame.height / 2);
    }
    // With no records the divisor becomes 1, so the result is 0 / 1 = 0 and not a NaN.
    return sum / std::max(records.width, 1);
}

// How many records have their position (the first two floats) in the region of the frame.
double recordsWithin(const StateImage& records, const Size& frame, const Region& region) {
    double count = 0;
    for (int i = 0; i < records.width; ++i) {
        // Positions are divided by the frame's size because regions are given in fractions. On a
        // frame 200 wide, a record at x 70 becomes 0.35 and lies within the x range of maskRegion.
        double x = records.at(i, 0, 0) / frame.width;
        double y = records.at(i, 0, 1) / frame.height;
        // The comparison adds 0 or 1. Lower edges belong to the region and upper edges don't, so a
        // record on the border of two adjoining regions counts once, and a region of zero width or
        // height holds no record.
        count += x >= region.x && x < region.x + region.width && y >= region.y &&
                 y < region.y + region.height;
    }
    return count;
}

// The input is taken by value and returned changed, so the caller's copy stays as it was and these
// helpers can be nested, as in withMask(withPulse({}, 1), left).
FrameInput withPulse(FrameInput in, double pulse) {
    in.beatPulse = pulse;
    return in;
}

// Replaces a mask that the input already has; it doesn't add to it. The reactions that start from
// one mask and stimulate with another rely on this.
FrameInput withMask(FrameInput in, Region region) {
    in.mask = region;
    return in;
}

// A camera picture: a grey square on black.
FrameInput withCamera(FrameInput in, double level) {
    // A second call on the same input overwrites the level and sets the same square again. So a
    // reaction that goes from level 0.3 to 0.9 changes the brightness and nothing about the shape.
    in.cameraLevel = level;
    // These numbers are repeated in cameraRegion, which bounds where a reaction to the camera may
    // show. The two have to be changed together.
    in.cameraRegion = {0.2, 0.15, 0.5, 0.6};
    return in;
}

// Spans x from 0.3 to 0.6 and y from 0.25 to 0.75. That lies within the camera's square, x from
// 0.2 to 0.7 and y from 0.15 to 0.75, so a camera look has grey picture under the whole mask. The
// strip besideMask starts at its right edge, x 0.6.
const Region maskRegion{0.3, 0.25, 0.3, 0.5};

// A camera picture, a person mask and the beat: what the stateless camera looks read.
FrameInput cameraShow(int i) {
    // The pulse climbs in eight steps, 0, 1/7, 2/7 and so on to 1 at frame 7, and is back at 0 on
    // frame 8. The divisor is 7.0 because an integer division would give 0 for every frame but the
    // eighth.
    return withMask(withPulse(withCamera({}, 0.8), (i % 8) / 7.0), maskRegion);
}

// Both reactions are measured in the state texture and not in the output, so the colour parameters
// have no part in them. Channel 0 of the texture is A and channel 1 is B.
ComputeVisualizerRow reactionDiffusion() {
    using V = ReactionDiffusionVisualizer;
    ComputeVisualizerRow row;
    row.id = "viz-reaction-diffusion";
    row.make = maker<V>();
    // The last argument makes channel 1, B, the picture channel in place of the default 0.
    row.state = {textureProbe<V>(
        "A and B", [](V& v) { return v.currentState(); }, 2, {{0, 1}, {0, 1}}, 1)};
    row.resize = ResizeRule::carriesPicture;
    row.release = ReleaseRule::restarts;
    row.colourParameters = {"colorAR", "colorAG", "colorAB", "colorCR", "colorCG",
                            "colorCB", "colorBR", "colorBG", "colorBB"};
    // The frame index is ignored: each frame gets the same mask and no beat.
    row.distinctInput = [](int) { return withMask({}, left); };
    // A copy of the probe, which the measures below capture by value again. They hold no reference
    // into the row, so they stay valid when the row is returned and copied into the table.
    StateProbe b = row.state[0];
    // Each entry pairs a baseline input with a stimulate function that alters the input it is
    // given, and a measure taken on the result. The fields are designated initializers, which C++
    // accepts only in the order of their declaration, so a new field can't be put in at just any
    // place.
    row.reactions = {
        {.what = "the beat speeds the reaction up: more of A is used up",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 1); },
         .frames = 20,
         .measure =
             [b](Visualizer& v, const StateImage&) {
                 StateImage s = b.read(v);
                 // Turns the loss of A into a number that grows. With A between 0 and 1, a lattice
                 // of 100 cells whose A averages 0.9 gives 100 - 90 = 10, and an untouched one
                 // with A at 1 everywhere gives 0.
                 return double(s.width * s.height) - channelSum(s, 0);
             }},
        {.what = "the person mask seeds B inside it",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withMask(in, left); },
         .frames = 16,
         .measure = [b](Visualizer& v,
                        const StateImage&) { return channelSum(b.read(v), 1, left); },
         .baselineAtMost = 0.05 * 24 * 43},
    };
    return row;
}

// A square about the middle of the frame, x and y both from 0.4 to 0.6.
const Region centre{0.4, 0.4, 0.2, 0.2};

// The output limit of 6.1 follows from the formula given below: 1 + 0.35 × 1.5 = 1.525, times 4 is
// 6.1. It has to be worked out again if the gain or the top brightness changes.
ComputeVisualizerRow waveLattice() {
    using V = WaveLatticeVisualizer;
    ComputeVisualizerRow row;
    row.id = "viz-wave-lattice";
    row.make = maker<V>();
    // Colour up to (1 + 0.35 × 1.5) × brightness 4, not premultiplied.
    row.outputBounds = {{{0, 6.1f}, {0, 6.1f}, {0, 6.1f}, {0, 1}}};
    // Amplitudes swing to both sides of zero, hence the limits from -8 to 8. A sum over a region
    // therefore adds signed values, in which crests and troughs can cancel.
    row.state = {textureProbe<V>("amplitudes", [](V& v) { return v.newestLattice(); }, 2,
                                 {{-8, 8}, {-8, 8}})};
    row.resize = ResizeRule::restartsAtRest;
    row.release = ReleaseRule::restarts;
    row.colourParameters = {"colorPosR", "colorPosG",  "colorPosB",  "colorNegR", "colorNegG",
                            "colorNegB", "colorZeroR", "colorZeroG", "colorZeroB"};
    // Beat and mask are both on in each frame, so the two ways of putting amplitude in, which the
    // reactions below test one at a time, act together here.
    row.distinctInput = [](int) { return withMask(withPulse({}, 1), left); };
    StateProbe amplitude = row.state[0];
    // Both baselines have neither beat nor mask, and their ceiling of 0 holds only while the
    // lattice stays at rest without input. The regions don't overlap, as left ends at x 0.27 and
    // centre starts at 0.4, so each effect is measured where its own source acts. Three frames
    // keep the run short.
    row.reactions = {
        {.what = "the beat drops a bump in the centre",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 1); },
         .frames = 3,
         .measure = [amplitude](
                        Visualizer& v,
                        const StateImage&) { return channelSum(amplitude.read(v), 0, centre); },
         .baselineAtMost = 0},
        {.what = "the person mask pushes amplitude in where it is",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withMask(in, left); },
         .frames = 3,
         .measure = [amplitude](
                        Visualizer& v,
                        const StateImage&) { return channelSum(amplitude.read(v), 0, left); },
         .baselineAtMost = 0},
    };
    return row;
}

// The picture is a tone-mapped view of the state, so the two sets of bounds hang together: colour
// up to 2 in the state gives 2 / 1.5 = 1.333 in the output, rounded up to 1.34. A new limit for
// the state needs a new one for the output.
ComputeVisualizerRow feedbackSculpture() {
    using V = FeedbackSculptureVisualizer;
    ComputeVisualizerRow row;
    row.id = "viz-feedback-sculpture";
    row.make = maker<V>();
    // The tone map of colour up to 2: 2 / 1.5.
    row.outputBounds = {{{0, 1.34f}, {0, 1.34f}, {0, 1.34f}, {0, 1}}};
    // Four channels, with the colour allowed up to 2 and alpha up to 1. These are the values
    // before the tone map.
    row.state = {textureProbe<V>("colour", [](V& v) { return v.newestState(); }, 4,
                                 {{0, 2}, {0, 2}, {0, 2}, {0, 1}})};
    row.resize = ResizeRule::carriesPicture;
    row.release = ReleaseRule::restarts;
    row.clearParameter = "clear";
    row.distinctInput = [](int) { return withMask(withPulse({}, 1), left); };
    // Both effects are read from the red of the output after three frames. The ring may be
    // anywhere in the frame, so its sum takes in the whole picture; the outline's light is summed
    // within the region that the mask covers.
    row.reactions = {
        {.what = "the beat pulse sends a ring of light out from the centre",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 0.6); },
         .frames = 3,
         .measure = outputSum(0)},
        {.what = "the person's outline injects light",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withMask(in, left); },
         .frames = 3,
         .measure = outputSum(0, left)},
    };
    return row;
}

// No probe, resize rule or release rule is set here, so the row keeps the defaults of
// ComputeVisualizerRow for them, and the reactions are judged by the output alone.
ComputeVisualizerRow signalShredder() {
    ComputeVisualizerRow row;
    row.id = "viz-signal-shredder";
    row.make = maker<SignalShredderVisualizer>();
    // A plain function fits here because cameraShow takes the frame index and returns the input,
    // as the lambdas of the other rows do.
    row.distinctInput = cameraShow;
    // Fine bands, so that the beat decides for many of them.
    std::vector<std::pair<std::string, double>> fine = {{"bandHeight", 4}};
    // The first reaction sums alpha, since torn bands show as more opaque, and the other two sum
    // red. The mask's reaction sets tearFrequency to 0 and maskTear to 1.5, so that the tearing it
    // looks for is the mask's own and can be held to maskRegion.
    row.reactions = {
        {.what = "the beat tears more bands, which show more opaque",
         .baseline = [](int) { return withCamera({}, 0.6); },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 1); },
         .frames = 2,
         .measure = outputSum(3),
         .settings = fine},
        {.what = "the person mask shifts the rows inside it",
         .baseline = [](int) { return withCamera({}, 0.6); },
         .stimulate = [](FrameInput in, int) { return withMask(in, maskRegion); },
         .frames = 2,
         .measure = outputSum(0),
         .settings = {{"tearFrequency", 0}, {"maskTear", 1.5}},
         .onlyWithin = maskRegion},
        {.what = "a brighter camera gives a brighter picture",
         .baseline = [](int) { return withCamera({}, 0.3); },
         .stimulate = [](FrameInput in, int) { return withCamera(in, 0.9); },
         .frames = 2,
         .measure = outputSum(0)},
    };
    return row;
}

// A look without state probes: camera, mask and beat go in, and the red of the output is measured.
ComputeVisualizerRow whiteoutReactor() {
    ComputeVisualizerRow row;
    row.id = "viz-whiteout-reactor";
    row.make = maker<WhiteoutReactorVisualizer>();
    row.distinctInput = cameraShow;
    // The baselines use camera levels of 0.5, 0.7 and 0.4, below full brightness, because a
    // picture that is already white could not become whiter. The mask's reaction is both summed
    // and confined within maskRegion.
    row.reactions = {
        {.what = "the beat raises the exposure: more white",
         .baseline = [](int) { return withCamera({}, 0.5); },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 1); },
         .frames = 2,
         .measure = outputSum(0)},
        {.what = "the person mask burns whiter inside it",
         .baseline = [](int) { return withCamera({}, 0.7); },
         .stimulate = [](FrameInput in, int) { return withMask(in, maskRegion); },
         .frames = 2,
         .measure = outputSum(0, maskRegion),
         .onlyWithin = maskRegion},
        {.what = "a brighter camera gives more white",
         .baseline = [](int) { return withCamera({}, 0.4); },
         .stimulate = [](FrameInput in, int) { return withCamera(in, 0.9); },
         .frames = 2,
         .measure = outputSum(0)},
    };
    return row;
}

// The agents are read back from their buffer, so the reactions test where the agents are and how
// they fare, and not the ink they leave behind.
ComputeVisualizerRow brushFlock() {
    using V = BrushFlockVisualizer;
    ComputeVisualizerRow row;
    row.id = "viz-brush-flock";
    row.make = maker<V>();
    // The light version passes 256 to the constructor, where make uses the default. V has to keep
    // both ways of being constructed.
    row.makeLight = [] { return std::make_shared<V>(256); };
    // Ink up to 1 × 1.15 over alpha, premultiplied source-over keeps that share.
    row.outputBounds = {{{0, 1.15f}, {0, 1.15f}, {0, 1.15f}, {0, 1}}};
    // Eight floats per agent. The first two are the position that recordsWithin reads. The odd
    // thousandths, as in 1.001 and 1.2001, leave room for rounding. Float 6 may exceed 1, and the
    // respawn reaction below depends on that.
    row.state = {recordProbe<V>("agents", [](V& v) { return v.agents(); }, 8,
                                {anyFinite,
                                 anyFinite,
                                 anyFinite,
                                 anyFinite,
                                 {-1.001f, 1.001f},
                                 {-1.001f, 1.001f},
                                 {0, 1.2001f},
                                 {0, 1}})};
    row.resize = ResizeRule::keepsAgentsClearsTrails;
    row.release = ReleaseRule::keeps;
    row.distinctInput = [](int) { return withMask({}, left); };
    StateProbe agents = row.state[0];
    // Steering needs time to show, so the silhouette runs for 90 frames with its attraction
    // settings raised, while a respawn shows within 10. The respawn's baseline has to stay at 0:
    // without a beat, no agent may have float 6 above 1.
    row.reactions = {
        {.what = "the silhouette attracts the agents inside it",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withMask(in, maskRegion); },
         .frames = 90,
         .measure =
             [agents](Visualizer& v, const StateImage&) {
                 // The extent is asked of the visualizer when the measure runs, so the positions
                 // are divided by the size they were made for.
                 return recordsWithin(agents.read(v), as<V>(v).outputExtent, maskRegion);
             },
         .settings = {{"maskAttract", 1}, {"maskInfluence", 3}}},
        {.what = "the beat respawns agents",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 1); },
         .frames = 10,
         .measure =
             [agents](Visualizer& v, const StateImage&) {
                 StateImage a = agents.read(v);
                 double reborn = 0;
                 for (int i = 0; i < a.width; ++i) {
                     // Float 6 above 1 marks an agent that the beat has just respawned; its bound
                     // of 1.2001 leaves that range open. Of three agents with 0.4, 1.0 and 1.1,
                     // only the last counts, because the comparison is strict.
                     reborn += a.at(i, 0, 6) > 1.0f;
                 }
                 return reborn;
             },
         .settings = {{"beatRespawn", 1}},
         .baselineAtMost = 0},
    };
    return row;
}

// Both reactions follow the particles themselves through their buffer: one by their distance from
// the centre, the other by how many lie under the mask.
ComputeVisualizerRow goldSwarm() {
    using V = GoldSwarmVisualizer;
    ComputeVisualizerRow row;
    row.id = "viz-gold-swarm";
    row.make = maker<V>();
    row.makeLight = [] { return std::make_shared<V>(300); };
    // An additive accumulator: finite, the fade keeps it at 1024 and a frame adds its splats.
    constexpr std::pair<float, float> halfFloat{0, 65504};
    // The upper limit, 65504, is the largest finite value of a 16-bit float, so an accumulator
    // that has overflowed to infinity falls outside the bounds. Alpha gets the same limit, because
    // it is added up like the colours.
    row.outputBounds = {{halfFloat, halfFloat, halfFloat, halfFloat}};
    // Six floats per particle, the position first. The measures below read floats 0 and 1 and
    // would go wrong without notice if the record were laid out differently.
    row.state = {recordProbe<V>("particles", [](V& v) { return v.particles(); }, 6,
                                {anyFinite, anyFinite, anyFinite, anyFinite, {0, 1}, {0, 1}})};
    row.resize = ResizeRule::keepsAgentsClearsTrails;
    row.release = ReleaseRule::keeps;
    // The pulse runs through 0, 1/3, 2/3 and 1 and starts again every four frames, while the mask
    // stays on.
    row.distinctInput = [](int i) { return withMask(withPulse({}, (i % 4) / 3.0), left); };
    StateProbe particles = row.state[0];
    row.reactions = {
        {.what = "the beat pushes the swarm outward",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 1); },
         .frames = 30,
         .measure =
             [particles](Visualizer& v, const StateImage&) {
                 // An outward push raises this mean, which is in the units of the output extent.
                 // It tells nothing about direction: a swarm that only circles the centre leaves
                 // it unchanged.
                 return meanDistanceFromCentre(particles.read(v), as<V>(v).outputExtent);
             }},
        {.what = "the silhouette gathers the particles inside it",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withMask(in, maskRegion); },
         .frames = 60,
         .measure =
             [particles](Visualizer& v, const StateImage&) {
                 return recordsWithin(particles.read(v), as<V>(v).outputExtent, maskRegion);
             },
         .settings = {{"maskAttract", 1}, {"maskInfluence", 3}}},
    };
    return row;
}

// Two buffers are probed: the ribbons, twelve floats each, whose position steers the reactions,
// and the points of the chains that trail behind them, two floats each.
ComputeVisualizerRow ribbonTrails() {
    using V = RibbonTrailsVisualizer;
    ComputeVisualizerRow row;
    row.id = "viz-ribbons";
    row.make = maker<V>();
    row.makeLight = [] { return std::make_shared<V>(60); };
    // Strips added on a cleared output: finite, alpha not limited to 1 where they cross.
    constexpr std::pair<float, float> halfFloat{0, 65504};
    row.outputBounds = {{halfFloat, halfFloat, halfFloat, halfFloat}};
    // The order matters, because heads below takes entry 0 and needs the ribbons there. Floats 7,
    // 9, 10 and 11 of a ribbon have the bounds 0 to 0, so they must read exactly 0.
    row.state = {
        recordProbe<V>("ribbons", [](V& v) { return v.ribbons(); }, 12,
                       {anyFinite,
                        anyFinite,
                        anyFinite,
                        anyFinite,
                        {0, 1},
                        {0, 1},
                        {0, 1},
                        {0, 0},
                        {0, 1},
                        {0, 0},
                        {0, 0},
                        {0, 0}}),
        recordProbe<V>("chains", [](V& v) { return v.segments(); }, 2, {anyFinite, anyFinite})};
    row.resize = ResizeRule::reinitialises;
    row.release = ReleaseRule::keeps;
    // Measures what has built up over time as the summed length of the chains. It is 0 when the
    // points of each ribbon all coincide, and it grows as the ribbons move and draw their points
    // apart.
    row.carriedOver = [](Visualizer& v) {
        StateImage points = readRecords(*as<V>(v).segments(), 2);
        double length = 0;
        for (int i = 1; i < points.width; ++i) {
            // The points of all ribbons stand one after another, so an index divisible by
            // segmentsPerRibbon starts a new ribbon. The step from the point before it is a gap
            // between two ribbons and not part of either. With four points each, 1, 2 and 3 count,
            // 4 is skipped, and 5 counts again.
            if (i % V::segmentsPerRibbon != 0) {
                length += std::hypot(points.at(i, 0, 0) - points.at(i - 1, 0, 0),
                                     points.at(i, 0, 1) - points.at(i - 1, 0, 1));
            }
        }
        return length;
    };
    row.distinctInput = [](int i) { return withMask(withPulse({}, (i % 4) / 3.0), left); };
    // Entry 0 holds the ribbons, not the chain points, so the distance and the count below are
    // taken over one position for each ribbon.
    StateProbe heads = row.state[0];
    row.reactions = {
        {.what = "the beat pushes the ribbons outward",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 1); },
         .frames = 30,
         .measure =
             [heads](Visualizer& v, const StateImage&) {
                 return meanDistanceFromCentre(heads.read(v), as<V>(v).outputExtent);
             }},
        {.what = "the silhouette steers the heads into it",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withMask(in, maskRegion); },
         .frames = 60,
         .measure =
             [heads](Visualizer& v, const StateImage&) {
                 return recordsWithin(heads.read(v), as<V>(v).outputExtent, maskRegion);
             },
         .settings = {{"maskAttract", 1}, {"maskInfluence", 3}}},
    };
    return row;
}

// The live bolts are kept in a list and not in a texture or buffer, so the probes here pack that
// list into a StateImage by hand, in the layout that readRecords gives: one row with one column
// for each record.
ComputeVisualizerRow lightningDischarge() {
    using V = LightningDischargeVisualizer;
    ComputeVisualizerRow row;
    row.id = "viz-lightning";
    // Seeded, so that twins draw the same bolts.
    row.make = [] { return std::make_shared<V>(7u); };
    // The same seed as in make, with 512 as a second argument, so the light version is repeatable
    // as well.
    row.makeLight = [] { return std::make_shared<V>(7u, 512); };
    constexpr std::pair<float, float> halfFloat{0, 65504};
    row.outputBounds = {{halfFloat, halfFloat, halfFloat, halfFloat}};
    // One column per segment, counted over all bolts, with four floats each: the start point and
    // then the end point. With no live bolts the image has width 0 and no values.
    auto segments = [](Visualizer& v) {
        StateImage image{0, 1, 4, {}};
        for (const auto& bolt : as<V>(v).liveBolts()) {
            for (const auto& s : bolt.segments) {
                image.values.insert(image.values.end(), s.begin(), s.end());
                // The width grows by one for each four values added, so that width times channels
                // stays equal to the number of values, as at() needs.
                ++image.width;
            }
        }
        return image;
    };
    // One column per bolt with age, maximum age and brightness. The bounds given for "bolts" below
    // follow this order.
    auto bolts = [](Visualizer& v) {
        StateImage image{0, 1, 3, {}};
        for (const auto& bolt : as<V>(v).liveBolts()) {
            image.values.insert(image.values.end(),
                                {float(bolt.age), float(bolt.maxAge), bolt.brightness});
            ++image.width;
        }
        return image;
    };
    // The lower bound of 0.01 on the second value rules out a bolt with no lifetime, and the
    // brightness may stray a quarter to either side of 1.
    row.state = {{"bolt segments", segments, {anyFinite, anyFinite, anyFinite, anyFinite}, 0, true},
                 {"bolts", bolts, {{0, 2}, {0.01f, 2}, {0.75f, 1.25f}}, 0, true}};
    row.resize = ResizeRule::dropsLiveItems;
    row.release = ReleaseRule::keeps;
    // Bolts older than one frame can be.
    row.carriedOver = [](Visualizer& v) {
        double older = 0;
        for (const auto& bolt : as<V>(v).liveBolts()) {
            // Adds 1 for each bolt past 0.05, so ages of 0.02 and 0.3 give 1. Bolts that have just
            // spawned don't count, which tells those kept from earlier apart from new ones.
            older += bolt.age > 0.05;
        }
        return older;
    };
    row.distinctInput = [](int i) { return withPulse({}, (i % 4) / 3.0); };
    // Spawning is raised to 5 in both reactions, so that there are bolts to measure after 20 or 30
    // frames. The first counts the bolts alive at the end, and the second looks at where they end.
    row.reactions = {
        {.what = "the beat brings more bolts a second",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 1); },
         .frames = 30,
         .measure = [](Visualizer& v,
                       const StateImage&) { return double(as<V>(v).liveBolts().size()); },
         .settings = {{"spawnRate", 5}, {"beatTrigger", 4}}},
        {.what = "a person mask pulls the bolts' ends to the centre",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withMask(in, maskRegion); },
         .frames = 20,
         .measure =
             [](Visualizer& v, const StateImage&) {
                 // Detail 1: the main path is the first two segments, without branches.
                 double distance = 0;
                 const auto& live = as<V>(v).liveBolts();
                 for (const auto& bolt : live) {
                     // Elements 2 and 3 of a segment are its end point, and segment 1 is the last
                     // of the main path, so this is the distance from the bolt's end to the
                     // frame's centre. It holds only with detail at 1, which the settings below
                     // fix; a higher detail would put the end at another index.
                     distance += std::hypot(bolt.segments[1][2] - as<V>(v).outputExtent.width / 2,
                                            bolt.segments[1][3] - as<V>(v).outputExtent.height / 2);
                 }
                 // The mean over the live bolts, with the divisor kept at 1 or more so that an
                 // empty list gives 0. The type is spelled out because size() and the literal 1
                 // differ in type and std::max takes two of the same. A stronger pull makes the
                 // mean smaller, hence higher = false.
                 return distance / double(std::max<std::size_t>(live.size(), 1));
             },
         .higher = false,
         .settings = {{"spawnRate", 5}, {"detail", 1}, {"maskBias", 1}}},
    };
    return row;
}

// One reaction reads a step counter from the visualizer and the other the cells themselves, so
// neither depends on the colours.
ComputeVisualizerRow smoothLife() {
    using V = SmoothLifeVisualizer;
    ComputeVisualizerRow row;
    row.id = "viz-smoothlife";
    row.make = maker<V>();
    row.state = {textureProbe<V>("cells", [](V& v) { return v.currentState(); }, 1, {{0, 1}})};
    row.resize = ResizeRule::carriesPicture;
    row.release = ReleaseRule::restarts;
    row.colourParameters = {"aliveR", "aliveG", "aliveB", "midR", "midG",
                            "midB",   "deadR",  "deadG",  "deadB"};
    row.distinctInput = [](int) { return withMask({}, left); };
    StateProbe cells = row.state[0];
    // The counter covers the last frame only, so a single frame is enough for the beat. The mask
    // needs three, for the reason given at its frame count.
    row.reactions = {
        {.what = "the beat adds a step in the middle of the beat",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 1); },
         .frames = 1,
         .measure = [](Visualizer& v,
                       const StateImage&) { return double(as<V>(v).stepsLastFrame()); },
         .settings = {{"beatBoost", 1}}},
        {.what = "the person mask sets cells alive inside it",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withMask(in, maskRegion); },
         // The third frame injects after its steps: up to then both runs are alike.
         .frames = 3,
         .measure = [cells](Visualizer& v,
                            const StateImage&) { return channelSum(cells.read(v), 0, maskRegion); },
         // Without random seeding in either run, the cells set alive are the mask's.
         .settings = {{"randomSeedRate", 0}}},
    };
    return row;
}

// The state and the output have the same bounds, colour up to 4 and alpha up to 1. No reaction
// uses a mask; beat and camera are what this look is tested with.
ComputeVisualizerRow ghostEchoWall() {
    using V = GhostEchoWallVisualizer;
    ComputeVisualizerRow row;
    row.id = "viz-ghost-echo-wall";
    row.make = maker<V>();
    row.outputBounds = {{{0, 4}, {0, 4}, {0, 4}, {0, 1}}};
    row.state = {textureProbe<V>("colour", [](V& v) { return v.newestState(); }, 4,
                                 {{0, 4}, {0, 4}, {0, 4}, {0, 1}})};
    row.resize = ResizeRule::carriesPicture;
    row.release = ReleaseRule::restarts;
    row.clearParameter = "clear";
    // The camera stays at 0.9 while the pulse steps through 0, 1/3, 2/3 and 1, so that successive
    // frames differ.
    row.distinctInput = [](int i) { return withPulse(withCamera({}, 0.9), (i % 4) / 3.0); };
    // Three frames, and the red of the whole picture. The beat is tested over a camera at 0.5, so
    // there is a picture for it to burn; the camera is tested without a beat.
    row.reactions = {
        {.what = "the beat burns the border and the hottest parts",
         .baseline = [](int) { return withCamera({}, 0.5); },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 1); },
         .frames = 3,
         .measure = outputSum(0)},
        {.what = "a brighter camera lights the outlines",
         .baseline = [](int) { return withCamera({}, 0.3); },
         .stimulate = [](FrameInput in, int) { return withCamera(in, 0.9); },
         .frames = 3,
         .measure = outputSum(0)},
    };
    return row;
}

// All three reactions sum the red of the output: thicker traces cover more pixels and brighter
// ones raise each pixel, so either way the sum goes up.
ComputeVisualizerRow aThousandLines() {
    ComputeVisualizerRow row;
    row.id = "viz-a-thousand-lines";
    row.make = maker<AThousandLinesVisualizer>();
    row.distinctInput = cameraShow;
    auto withLow = [](FrameInput in, int) {
        // Gives the input an audio frame in which the second value, the low band, is 1 and the
        // others are 0. The baseline has no audio frame, so the reaction compares a full low band
        // with no audio at all.
        in.audio = AudioFrame{0, 1, 0, 0, 0};
        return in;
    };
    row.reactions = {
        {.what = "the low band thickens the traces",
         .baseline = [](int) { return withCamera({}, 0.6); },
         .stimulate = withLow,
         .frames = 2,
         .measure = outputSum(0)},
        {.what = "the beat thickens the traces",
         .baseline = [](int) { return withCamera({}, 0.6); },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 1); },
         .frames = 2,
         .measure = outputSum(0)},
        {.what = "a brighter camera gives brighter traces",
         .baseline = [](int) { return withCamera({}, 0.3); },
         .stimulate = [](FrameInput in, int) { return withCamera(in, 0.9); },
         .frames = 2,
         .measure = outputSum(0)},
    };
    return row;
}

// The second group.

FrameInput plainInput(int) {
    // Takes the frame index just to have the signature that distinctInput needs; each frame gets a
    // default input with no mask, beat, camera or audio.
    return {};
}

// From 0 to 65504, the largest finite 16-bit float, for outputs that are not clamped. It is
// visible only from here down, so goldSwarm, ribbonTrails and lightningDischarge above each
// declare their own with the same values.
constexpr std::pair<float, float> halfFloat{0, 65504};

ComputeVisualizerRow metaballField() {
    using V = MetaballFieldVisualizer;
    ComputeVisualizerRow row;
    row.id = "viz-metaball-field";
    row.make = maker<V>();
    // Neither colour nor alpha is clamped: hue × (surface + glow of up to 1.5) × brightness 4,
    // surface × brightness 4.
    row.outputBounds = {{{0, 10}, {0, 10}, {0, 10}, {0, 4}}};
    // Base and position in fractions of the frame (an orbit of up to half the frame about the
    // base), phases, frequencies, radius seed, and the hue index read as the float of its bits.
    row.state = {recordProbe<V>("balls", [](V& v) { return v.metaballs(); }, 10,
                                {{0, 1},
                                 {0, 1},
                                 {-0.5f, 1.5f},
                                 {-0.5f, 1.5f},
                                 {0, 6.3f},
                                 {0, 6.3f},
                                 {0.1f, 0.7f},
                                 {0.1f, 0.7f},
                                 {0, 1},
                                 {0, 1e-44f}})};
    row.resize = ResizeRule::keepsRecords;
    row.release = ReleaseRule::restarts;
    row.colourParameters = {"hueAR", "hueAG", "hueAB", "hueBR", "hueBG",
                            "hueBB", "hueCR", "hueCG", "hueCB"};
    row.distinctInput = [](int) { return withMask({}, left); };
    StateProbe balls = row.state[0];
    // Orbits standing still, balls a few pixels wide, the surface close about them.
    std::vector<std::pair<std::string, double>> small = {
        {"orbitSpeed", 0}, {"ballRadius", 3}, {"threshold", 3}};
    // With the orbits stopped, a change in alpha comes from the size of the balls and not from
    // their movement. The mask's reaction keeps the default settings, because it reads the bases,
    // which the orbits turn about.
    row.reactions = {
        {.what = "the beat swells the balls",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 1); },
         .frames = 2,
         .measure = outputSum(3),
         .settings = small},
        {.what = "the person mask draws the bases to it",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withMask(in, centre); },
         .frames = 20,
         .measure =
             [balls](Visualizer& v, const StateImage&) {
                 // The first two floats of a ball are its base, not its current position, which is
                 // in floats 2 and 3. They are fractions of the frame, so the frame passed here
                 // has size 1 by 1. The mask lies in the centre, so bases drawn to it bring the
                 // mean down, hence higher = false.
                 return meanDistanceFromCentre(balls.read(v), Size{1, 1});
             },
         .higher = false},
    };
    return row;
}

// The ghosts live in a timeline, not in a buffer, so their records are gathered by hand as for the
// lightning bolts.
ComputeVisualizerRow ghostEcho() {
    using V = GhostEchoVisualizer;
    ComputeVisualizerRow row;
    row.id = "viz-ghost-echo";
    row.make = maker<V>();
    row.outputBounds = {{halfFloat, halfFloat, halfFloat, halfFloat}};
    auto ghosts = [](Visualizer& v) {
        StateImage image{0, 1, 5, {}};
        for (const auto& ghost : as<V>(v).timeline().ghosts()) {
            // Five values per ghost: age, the two offsets, scale and slot. The bounds in row.state
            // are matched by position, so a new value has to be added in both places and the 5 in
            // the image raised.
            image.values.insert(image.values.end(),
                                {float(ghost.age), ghost.offset[0], ghost.offset[1], ghost.scale,
                                 float(ghost.slot)});
            ++image.width;
        }
        return image;
    };
    // A single value that is there even when no ghost is, so the count can be checked at 0 too.
    auto count = [](Visualizer& v) {
        return StateImage{1, 1, 1, {float(as<V>(v).timeline().ghosts().size())}};
    };
    // Slots run from 0 to 11 and the count from 0 to 12: twelve ghosts, one for each slot, are the
    // most these bounds allow.
    row.state = {{"ghosts", ghosts, {{0, 10}, anyFinite, anyFinite, {0, 1}, {0, 11}}, 0, true},
                 {"ghost count", count, {{0, 12}}}};
    row.resize = ResizeRule::dropsLiveItems;
    row.release = ReleaseRule::keeps;
    row.carriedOver = [](Visualizer& v) { return double(as<V>(v).timeline().ghosts().size()); };
    // A capture every 0.35 s: long frames, so that a few frames leave ghosts.
    row.distinctInput = [](int) {
        FrameInput in = withMask({}, left);
        // Two such frames make 0.4 s, which is past the capture interval of 0.35 s, so ghosts
        // appear within a few frames.
        in.dt = 0.2;
        return in;
    };
    // Only a frame with a mask looks at the pool and the size.
    row.afterChange = withMask({}, left);
    // Alpha is summed because any visible ghost raises it. Without a mask nothing may be drawn,
    // hence the ceiling of 0 after 30 frames.
    row.reactions = {
        {.what = "ghosts come with the person mask only",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withMask(in, maskRegion); },
         .frames = 30,
         .measure = outputSum(3),
         .baselineAtMost = 0},
    };
    return row;
}

ComputeVisualizerRow inkInWater() {
    using V = InkInWaterVisualizer;
    ComputeVisualizerRow row;
    row.id = "viz-ink-water";
    row.make = maker<V>();
    row.outputBounds = {{halfFloat, halfFloat, halfFloat, {0, 1}}};
    // The limit is taken from the class, so these bounds follow when dyeLimit is changed.
    row.state = {textureProbe<V>("dye", [](V& v) { return v.dye(); }, 3,
                                 {{0, V::dyeLimit}, {0, V::dyeLimit}, {0, V::dyeLimit}})};
    row.resize = ResizeRule::carriesPicture;
    row.release = ReleaseRule::restarts;
    // Without a mask three wandering sources pour dye in.
    row.distinctInput = plainInput;
    StateProbe dye = row.state[0];
    // Both baselines carry a mask, because without one the wandering sources would pour in dye of
    // their own and blur the comparison. In the first reaction the stimulus moves the mask from
    // maskRegion to left and measures in left, where the baseline has no outline.
    row.reactions = {
        {.what = "the person mask puts dye in at its outline",
         .baseline = [](int) { return withMask({}, maskRegion); },
         .stimulate = [](FrameInput in, int) { return withMask(in, left); },
         .frames = 10,
         .measure = [dye](Visualizer& v,
                          const StateImage&) { return channelSum(dye.read(v), 0, left); }},
        {.what = "the beat pushes the dye outward",
         .baseline = [](int) { return withMask({}, centre); },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 1); },
         .frames = 20,
         .measure =
             [dye](Visualizer& v, const StateImage&) {
                 StateImage d = dye.read(v);
                 // The dye outside the centre: a total of 10 with 7 of it in the centre gives 3.
                 // Both sums use the same image, read once. Dye that is pushed outward raises the
                 // result even if the total stays the same.
                 return channelSum(d, 0) - channelSum(d, 0, centre);
             }},
    };
    return row;
}

// The strip just right of maskRegion.
const Region besideMask{0.6, 0.3, 0.06, 0.4};

// The halo is measured in besideMask, x from 0.6 to 0.66 and y from 0.3 to 0.7, which begins where
// maskRegion ends, so the glow inside the mask doesn't count. The baseline for it has a mask too,
// but at the left, whose edge at x 0.27 is far from that strip.
ComputeVisualizerRow silhouetteBurnField() {
    ComputeVisualizerRow row;
    row.id = "viz-silhouette-burn-field";
    row.make = maker<SilhouetteBurnFieldVisualizer>();
    row.outputBounds = {{halfFloat, halfFloat, halfFloat, {0, 1}}};
    row.distinctInput = cameraShow;
    row.reactions = {
        {.what = "the beat raises the glow",
         .baseline = [](int) { return withMask({}, maskRegion); },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 1); },
         .frames = 2,
         .measure = outputSum(0)},
        {.what = "the person mask lights a halo just outside it",
         .baseline = [](int) { return withMask({}, left); },
         .stimulate = [](FrameInput in, int) { return withMask(in, maskRegion); },
         .frames = 2,
         .measure = outputSum(0, besideMask)},
    };
    return row;
}

// No state is probed. The reactions tell the mask's effect, which dims and so lowers the sum, from
// those of a kick and of a brighter camera.
ComputeVisualizerRow destroyer() {
    ComputeVisualizerRow row;
    row.id = "viz-destroyer";
    row.make = maker<DestroyerVisualizer>();
    row.outputBounds = {{halfFloat, halfFloat, halfFloat, {0, 1}}};
    row.distinctInput = cameraShow;
    auto camera = [](int) { return withCamera({}, 0.6); };
    // The region that bounds the first reaction runs over x from 0.28 to 0.62 and y from 0.22 to
    // 0.78. That is maskRegion with a margin of 0.02 at the sides and 0.03 above and below, to
    // take in the outline.
    row.reactions = {
        // The outline reaches 2 pixels beyond the mask; the scattered sparks, anywhere, are off.
        {.what = "the person mask shatters and dims the picture inside it only",
         .baseline = camera,
         .stimulate = [](FrameInput in, int) { return withMask(in, maskRegion); },
         .frames = 2,
         .measure = outputSum(0, maskRegion),
         .higher = false,
         .settings = {{"sparkStrength", 0}},
         .onlyWithin = Region{0.28, 0.22, 0.34, 0.56}},
        {.what = "a kick shatters more",
         .baseline = [](int) { return withMask(withCamera({}, 0.6), maskRegion); },
         .stimulate =
             [](FrameInput in, int) {
                 // Camera and mask stay as the baseline set them, so the kick is the one
                 // difference between the two inputs.
                 in.kick = 1;
                 return in;
             },
         .frames = 2,
         .measure = outputSum(0, maskRegion)},
        {.what = "the camera passes through",
         .baseline = [](int) { return withCamera({}, 0.3); },
         .stimulate = [](FrameInput in, int) { return withCamera(in, 0.9); },
         .frames = 2,
         .measure = outputSum(0)},
    };
    return row;
}

// The row sets a release rule although it probes no state; its reactions see the debris through
// the output.
ComputeVisualizerRow luminanceDebris() {
    ComputeVisualizerRow row;
    row.id = "viz-luminance-debris";
    row.make = maker<LuminanceDebrisVisualizer>();
    row.outputBounds = {{halfFloat, halfFloat, halfFloat, {0, 1}}};
    row.release = ReleaseRule::restarts;
    row.distinctInput = cameraShow;
    // Alpha is summed, and over six frames instead of the two of most camera looks, to give the
    // debris time to be shed. The beat is tested on a camera already at 0.9, so it has to add to
    // debris that is there without it.
    row.reactions = {
        {.what = "a bright camera sheds debris",
         .baseline = [](int) { return withCamera({}, 0.3); },
         .stimulate = [](FrameInput in, int) { return withCamera(in, 0.9); },
         .frames = 6,
         .measure = outputSum(3)},
        {.what = "the beat sheds more",
         .baseline = [](int) { return withCamera({}, 0.9); },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 1); },
         .frames = 6,
         .measure = outputSum(3)},
    };
    return row;
}

// The image-kernel looks: no state of their own, the layer drawn by the feeder.

// A person mask with nobody in it.
FrameInput withNobody(FrameInput in) {
    // A mask that is present but covers nothing, which is not the same as an input without a mask.
    // The person gates below start from it, so that the stimulus changes who is in the mask and
    // not whether there is one.
    return withMask(in, Region{0, 0, 0, 0});
}

// Replaces the whole audio frame. After it the input has audio, so a later step may change a
// single band through in.audio->.
FrameInput withAudio(FrameInput in, AudioFrame audio) {
    in.audio = audio;
    return in;
}

// The blue of the layer beyond its red: a tint of pure blue over a grey picture.
Measure blueOverRed(Region region = Region::whole()) {
    return [region](Visualizer&, const StateImage& output) {
        // Grey has as much blue as red and cancels out. A grey of 0.5 with 0.3 of pure blue added
        // gives 0.8 - 0.5 = 0.3, so what is left is the tint, however bright the picture under it.
        return channelSum(output, 2, region) - channelSum(output, 0, region);
    };
}

// The square that withCamera fills, repeated here as a region to confine reactions to.
const Region cameraRegion{0.2, 0.15, 0.5, 0.6};

// The input here is audio or, failing that, the beat; no camera or mask is used. The bars and
// rings are measured by alpha, so their colour plays no part.
ComputeVisualizerRow bands() {
    ComputeVisualizerRow row;
    row.id = "viz-bands";
    row.make = maker<BandsVisualizer>();
    row.programsPerProcess = true;
    row.distinctInput = [](int i) {
        // The second value, the low band, goes through 0, 1/3, 2/3 and 1 while the other four stay
        // fixed.
        return withAudio({}, AudioFrame{0.5, (i % 4) / 3.0, 0.4, 0.3, 0.2});
    };
    const AudioFrame quiet{0.2, 0.2, 0.2, 0.2, 0};
    // The first reaction sums the left quarter and allows changes in the left half. The second
    // runs the other way round from the other beat reactions: its baseline has a pulse of 1 and
    // its stimulus sets it to 0.
    row.reactions = {
        // The bars of the lower half of the spectrum stand left of the middle.
        {.what = "a strong low band raises the left bars only",
         .baseline = [quiet](int) { return withAudio({}, quiet); },
         .stimulate =
             [](FrameInput in, int) {
                 // Changes one band and keeps the rest of the quiet frame. This needs the baseline
                 // to have set an audio frame, which withAudio does.
                 in.audio->low = 1;
                 return in;
             },
         .frames = 2,
         .measure = outputSum(3, Region{0, 0, 0.25, 1}),
         .onlyWithin = Region{0, 0, 0.5, 1}},
        {.what = "without audio the bars stand highest on the beat",
         .baseline = [](int) { return withPulse({}, 1); },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 0); },
         .frames = 2,
         .measure = outputSum(3)},
        {.what = "the rings swell with the bands",
         .baseline = [quiet](int) { return withAudio({}, quiet); },
         .stimulate =
             [](FrameInput in, int) {
                 // Lifts the first four values from 0.2 to 1 and leaves the last at 0, as it is in
                 // quiet.
                 return withAudio(in, {1, 1, 1, 1, 0});
             },
         .frames = 2,
         .measure = outputSum(3),
         .settings = {{"shape", 1}}},
    };
    return row;
}

ComputeVisualizerRow edgeParticles() {
    ComputeVisualizerRow row;
    row.id = "viz-edge-particles";
    row.make = maker<EdgeParticlesVisualizer>();
    row.programsPerProcess = true;
    // The picture with the particles added.
    row.outputBounds = {{{0, 2}, {0, 2}, {0, 2}, {0, 2}}};
    row.distinctInput = cameraShow;
    // Blue particles only where there are edges, so that a grey picture shows them apart.
    std::vector<std::pair<std::string, double>> blueOnEdges = {
        {"edgeBias", 1}, {"density", 1}, {"hueR", 0}, {"hueG", 0}, {"hueB", 1}};
    // A copy with the gate added, so both reactions use the same particles and differ in
    // personGate alone.
    std::vector<std::pair<std::string, double>> gated = blueOnEdges;
    gated.emplace_back("personGate", 1);
    // In the first reaction the baseline has no camera, so there are no edges and no blue, hence
    // the ceiling of 0. In the second both runs have the camera, and the mask goes from empty to
    // maskRegion, so what appears has been let through by the gate.
    row.reactions = {
        {.what = "the camera's edges grow particles",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withCamera(in, 0.5); },
         .frames = 2,
         .measure = blueOverRed(),
         .settings = blueOnEdges,
         .baselineAtMost = 0},
        {.what = "the person gate keeps the particles to the person",
         .baseline = [](int) { return withNobody(withCamera({}, 0.5)); },
         .stimulate = [](FrameInput in, int) { return withMask(in, maskRegion); },
         .frames = 2,
         .measure = blueOverRed(maskRegion),
         .settings = gated,
         .onlyWithin = maskRegion},
    };
    return row;
}

// Each pixel is opaque, so alpha can't show a change here and the reactions sum red.
ComputeVisualizerRow thresholdBleed() {
    ComputeVisualizerRow row;
    row.id = "viz-threshold-bleed";
    row.make = maker<ThresholdBleedVisualizer>();
    row.programsPerProcess = true;
    // Opaque everywhere.
    row.outputBounds = {{{0, 1}, {0, 1}, {0, 1}, {1, 1}}};
    row.distinctInput = cameraShow;
    // The camera's step from 0.3 to 0.9 has to cross from ink to paper, and the change may show
    // only within the camera's square. For the gate the camera stays at 0.9 and the mask goes from
    // empty to maskRegion.
    row.reactions = {
        {.what = "a bright camera turns ink to paper where it is",
         .baseline = [](int) { return withCamera({}, 0.3); },
         .stimulate = [](FrameInput in, int) { return withCamera(in, 0.9); },
         .frames = 2,
         .measure = outputSum(0),
         .onlyWithin = cameraRegion},
        {.what = "the person gate keeps the print to the person",
         .baseline = [](int) { return withNobody(withCamera({}, 0.9)); },
         .stimulate = [](FrameInput in, int) { return withMask(in, maskRegion); },
         .frames = 2,
         // Paper a little brighter than the camera's grey.
         .measure = outputSum(0, maskRegion),
         .settings = {{"personOnly", 1}},
         .onlyWithin = maskRegion},
    };
    return row;
}

// Opaque like the threshold print, so the rings are measured by the blue they add to black, not by
// alpha.
ComputeVisualizerRow waistEqualizer() {
    ComputeVisualizerRow row;
    row.id = "viz-waist-eq";
    row.make = maker<WaistEqualizerVisualizer>();
    row.programsPerProcess = true;
    row.outputBounds = {{{0, 1}, {0, 1}, {0, 1}, {1, 1}}};
    row.distinctInput = cameraShow;
    // Blue rings over black.
    std::vector<std::pair<std::string, double>> blue = {{"hueR", 0}, {"hueG", 0}, {"hueB", 1}};
    // The gate's reaction sends no pulse, and at beat react 1 the rings would then be invisible in
    // both runs. So beatReact is set to 0 here and to 1 in the list for the beat.
    std::vector<std::pair<std::string, double>> gated = blue;
    gated.emplace_back("personGate", 1);
    gated.emplace_back("beatReact", 0);
    std::vector<std::pair<std::string, double>> reacting = blue;
    reacting.emplace_back("beatReact", 1);
    // The first baseline leaves the pulse at its default and has to stay at 0 blue. The second
    // starts from an empty mask and sums within maskRegion, where the gate then opens.
    row.reactions = {
        {.what = "at beat react 1 the rings are invisible on the beat and light up after it",
         .baseline = [](int) { return FrameInput{}; },
         .stimulate = [](FrameInput in, int) { return withPulse(in, 1); },
         .frames = 2,
         .measure = outputSum(2),
         .settings = reacting,
         .baselineAtMost = 0},
        {.what = "the person gate keeps the rings to the person",
         .baseline = [](int) { return withNobody({}); },
         .stimulate = [](FrameInput in, int) { return withMask(in, maskRegion); },
         .frames = 2,
         .measure = outputSum(2, maskRegion),
         .settings = gated,
         .onlyWithin = maskRegion},
    };
    return row;
}

}  // namespace

// The table is built once, on the first call, and later calls return the same vector, so the
// reference stays good until the program ends. Building it makes no visualizer, just the functions
// that will. The rows are copied in from the list, which works because their lambdas capture by
// value. A row function has to be listed here to take part.
const std::vector<ComputeVisualizerRow>& computeVisualizerRows() {
    // One row per visualizer, in catalogue order within each issue's group.
    // clang-format off
    static const std::vector<ComputeVisualizerRow> rows = {
        reactionDiffusion(),
        waveLattice(),
        feedbackSculpture(),
        ghostEchoWall(),
        signalShredder(),
        aThousandLines(),
        whiteoutReactor(),
        brushFlock(),
        goldSwarm(),
        ribbonTrails(),
        lightningDischarge(),
        smoothLife(),
        silhouetteBurnField(),
        destroyer(),
        luminanceDebris(),
        inkInWater(),
        metaballField(),
        ghostEcho(),
        thresholdBleed(),
        edgeParticles(),
        waistEqualizer(),
        bands(),
    };
    // clang-format on
    return rows;
}

}  // namespace lumetra::testing
