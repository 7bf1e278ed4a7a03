#pragma once

// The shared harness of the compute visualizers and the image-kernel looks: one row per
// visualizer says what it reads, which state to read back and its bounds, what a size change and
// a release do to it and how its picture follows its inputs; ComputeVisualizerHarnessTests.cpp
// runs every check over every row. Adding a visualizer is one entry in computeVisualizerRows()
// (ComputeVisualizerRows.cpp). A look that is not a ComputeVisualizer has its layer drawn by
// the feeder into a texture of the frame's size, as the composition would draw it.

#include "Audio/AudioFrame.h"
#include "Platform/Image/Image.h"
#include "Visualizers/ComputeVisualizer.h"
#include "Visualizers/Visualizer.h"

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lumetra {
class StorageBuffer;
}

namespace lumetra::testing {

// A rectangle in fractions of the frame, top-left origin (as the kernels see the picture).
struct Region {
    double x = 0, y = 0, width = 1, height = 1;
    static Region whole() { return {}; }
};

// What one frame is fed. The harness turns it into a VisualizerFrame: time moves on by dt, the
// tempo clock is active with the given pulse.
struct FrameInput {
    double dt = 1.0 / 60.0;
    double beatPulse = 0;
    // The camera picture: grey of this level inside the region, black elsewhere; none: black.
    std::optional<double> cameraLevel;
    Region cameraRegion = Region::whole();
    // A person mask of 1 inside the region and 0 elsewhere (a region of no size: a mask with
    // nobody in it); none: no mask.
    std::optional<Region> mask;
    std::optional<AudioFrame> audio;
    // A "kick" trigger of this velocity fired at the frame's moment; none: no trigger.
    std::optional<double> kick;
};

// Values read back from a visualizer: width × height texels of `channels` values each, row 0
// the top of the picture (a list of records has height 1).
struct StateImage {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<float> values;

    float at(int x, int y, int channel) const {
        return values[(std::size_t(y) * std::size_t(width) + std::size_t(x)) *
                          std::size_t(channels) +
                      std::size_t(channel)];
    }
    bool empty() const { return values.empty(); }
};

// A part of a visualizer's state and the bounds the design keeps it in.
struct StateProbe {
    std::string name;
    std::function<StateImage(Visualizer&)> read;
    // Per channel: the lowest and highest value allowed (every value must be finite).
    std::vector<std::pair<float, float>> bounds;
    // The channel compared as a picture when a size change carries the state over.
    int pictureChannel = 0;
    // A list that may hold nothing (no bolt alive); a texture or buffer is always there.
    bool mayBeEmpty = false;
};

// What a size change does.
enum class ResizeRule {
    // The state is rescaled into the new size.
    carriesPicture,
    // The state starts again at rest (all zero).
    restartsAtRest,
    // Agents are kept, the accumulated picture is cleared.
    keepsAgentsClearsTrails,
    // Every ribbon chain starts again with zero length.
    reinitialises,
    // Every live item (bolt, ghost) is removed.
    dropsLiveItems,
    // The records are kept as they were (they hold fractions of the frame).
    keepsRecords,
    // Nothing is kept: the picture is what a fresh instance draws.
    stateless,
};

// What disabling and enabling again does.
enum class ReleaseRule { restarts, keeps };

// A measure of one run: a number the input should move.
using Measure = std::function<double(Visualizer&, const StateImage& output)>;

// The picture follows an input: the same frames are fed to two fresh instances, one of them with
// the input; its measure must come out higher (or lower).
struct Reaction {
    std::string what;
    // The frames of the run without the input (i is the frame index).
    std::function<FrameInput(int i)> baseline;
    // The same frame with the input.
    std::function<FrameInput(FrameInput, int i)> stimulate;
    int frames = 30;
    Measure measure;
    bool higher = true;
    // Parameters set on both instances first (id, value).
    std::vector<std::pair<std::string, double>> settings;
    // Where the run without the input must stay (none without it), when it matters.
    std::optional<double> baselineAtMost;
    // The input changes the picture inside this region only: outside it (rounded outwards to
    // whole pixels) both pictures are equal.
    std::optional<Region> onlyWithin;
    Rect extent{0, 0, 192, 108};
};

struct ComputeVisualizerRow {
    std::string id;
    std::function<std::shared_ptr<Visualizer>()> make;
    // An instance whose frames cost less (a smaller flock: llvmpipe sets up triangles on one
    // thread), for every check but the frames at each size; make when none.
    std::function<std::shared_ptr<Visualizer>()> makeLight;
    std::shared_ptr<Visualizer> light() const { return makeLight ? makeLight() : make(); }
    // Its programs are made once per process, not per instance (the kernel of its class, or a
    // kernel source the image layer compiles once): a second instance makes none.
    bool programsPerProcess = false;
    // Output bounds per channel (red, green, blue, alpha).
    std::array<std::pair<float, float>, 4> outputBounds{{{0, 1}, {0, 1}, {0, 1}, {0, 1}}};
    std::vector<StateProbe> state;
    ResizeRule resize = ResizeRule::stateless;
    ReleaseRule release = ReleaseRule::keeps;
    std::vector<Reaction> reactions;
    // Parameters that only colour the picture: changing them leaves the state as a twin's.
    std::vector<std::string> colourParameters;
    // The momentary parameter that clears the state, where there is one.
    std::optional<std::string> clearParameter;
    // The input that makes the state distinct from a fresh start (for the size and release
    // checks): fed before the change, then the plain input.
    std::function<FrameInput(int i)> distinctInput;
    // The input of the frame after the size change or the release (none: a plain frame), for
    // a look that only looks at its state on some frames.
    FrameInput afterChange;
    // For the rules that restart part of the state (reinitialises, dropsLiveItems): how much of the
    // earlier state is there, above 0 before the change and 0 after it.
    std::function<double(Visualizer&)> carriedOver;

    friend std::ostream& operator<<(std::ostream& out, const ComputeVisualizerRow& row) {
        return out << row.id;
    }
};

const std::vector<ComputeVisualizerRow>& computeVisualizerRows();

// Feeds frames to one visualizer on its own virtual time line.
class FrameFeeder {
public:
    FrameFeeder(Visualizer& visualizer, Rect extent, double startTime = 10);
    // Renders one frame; the layer, or none. The layer of a look that is not a compute
    // visualizer is drawn into the feeder's texture (transparent for none).
    std::optional<Image> render(const FrameInput& input);
    void setExtent(const Rect& extent) { extent_ = extent; }
    const Rect& extent() const { return extent_; }
    double time() const { return time_; }
    VisualizerFrame frame(const FrameInput& input) const;
    Visualizer& visualizer() const { return visualizer_; }

    // The last layer: a compute visualizer's output texture, or the feeder's drawing of it.
    const Texture* outputTexture() const;
    // Its RGBA values, row 0 the top of the picture, waiting for the GPU.
    StateImage output() const;

private:
    Visualizer& visualizer_;
    Rect extent_;
    double time_;
    std::int64_t frames_ = 0;
    std::unique_ptr<Texture> drawn_;
};

// The output texture (RGBA), waiting for the GPU.
StateImage readOutput(ComputeVisualizer& visualizer);
// Disables the look as the pipeline does: a compute visualizer releases its resources; other
// looks hold nothing to release.
void releaseResources(Visualizer& visualizer);
// Compiles the look's programs as the shader warm-up does.
void prewarm(Visualizer& visualizer);
StateImage readTexture(const Texture& texture, int channels);
StateImage readRecords(const StorageBuffer& buffer, int floatsPerRecord);

// Sets a parameter by id; fails the test when there is none.
void setParameter(Visualizer& visualizer, const std::string& id, double value);
double parameterValue(Visualizer& visualizer, const std::string& id);

// Sums of a channel over a region, and a coarse version of an image for comparisons.
double channelSum(const StateImage& image, int channel, Region region = Region::whole());
// Block means of one channel on a grid of columns × rows.
std::vector<double> coarse(const StateImage& image, int channel, int columns, int rows);
// The mean absolute difference of two coarse images.
double meanDifference(const std::vector<double>& a, const std::vector<double>& b);

// Waits for the GPU and delivers completions.
void finishGPUWork();

// Leaves no work of a test in flight and no mask shared with the next one.
struct GPUWork {
    ~GPUWork();
};

}  // namespace lumetra::testing
