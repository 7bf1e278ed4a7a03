/*
 * Drives one visualizer frame by frame on a virtual clock and reads its picture and state back as
 * plain float arrays. FrameFeeder::render moves the clock, has frame() build the input and calls
 * the visualizer. The picture is then a ComputeVisualizer's own texture or, for another look, a
 * texture the feeder owns and draws the layer into. output() reads whichever applies. The free
 * functions below reach parameters, reduce images to numbers that can be compared, and wait for
 * the GPU.
 */
#include "Visualizers/ComputeVisualizerHarness.h"

#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/StorageBuffer.h"
#include "Platform/GPU/Texture.h"
#include "Platform/Image/ImageRenderer.h"
#include "Styles/ShaderPrewarmable.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace lumetra::testing {

namespace {

// Turns a top-left region into a rectangle whose y grows upwards. On an extent 36 high, y 0.2 and
// height 0.6 give y = (1 - 0.2 - 0.6) * 36 = 7.2 and height 21.6.
Rect rectOf(const Region& r, const Rect& extent) {
    return {extent.x + r.x * extent.width, extent.y + (1 - r.y - r.height) * extent.height,
            r.width * extent.width, r.height * extent.height};
}

}  // namespace

FrameFeeder::FrameFeeder(Visualizer& visualizer, Rect extent, double startTime)
    : visualizer_(visualizer), extent_(extent), time_(startTime) {}

VisualizerFrame FrameFeeder::frame(const FrameInput& input) const {
    VisualizerFrame frame;
    frame.extent = extent_;
    frame.time = time_;
    frame.dt = input.dt;
    frame.bpm = 120;
    Image black = Image::constantColor(Color::black()).cropped(extent_);
    if (input.cameraLevel) {
        float level = float(*input.cameraLevel);
        frame.upstream = Image::constantColor(Color{level, level, level, 1})
                             .cropped(rectOf(input.cameraRegion, extent_))
                             .composited(CompositeMode::sourceOver, black);
    } else {
        frame.upstream = black;
    }
    if (input.mask) {
        frame.personMask =
            Image::constantColor(Color::white()).cropped(rectOf(*input.mask, extent_));
    }
    // Half a beat is a pulse of 1: the position's fraction is half the pulse.
    frame.clock.isActive = true;
    frame.clock.playing = true;
    // The whole part is the number of frames rendered so far, so each rendered frame falls in a
    // new beat: the fourth frame with a pulse of 1 is at 3.5.
    frame.clock.positionBeats = double(frames_) + std::clamp(input.beatPulse, 0.0, 1.0) / 2;
    frame.audio = input.audio;
    if (input.kick) {
        // The trigger's time comes from the virtual clock, and the same moment is given as the
        // envelopes' present, so no time has passed since the kick.
        auto now = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(time_)));
        frame.triggers =
            TriggerEnvelopes{std::make_shared<TriggerBus::EventList>(
                                 TriggerBus::EventList{{"kick", *input.kick, {}, now}}),
                             now};
    }
    return frame;
}

std::optional<Image> FrameFeeder::render(const FrameInput& input) {
    // A zero, negative or non-finite dt leaves the clock still, though the frame carries it
    // unchanged. The clock moves before the frame is built, so the first frame is at startTime +
    // dt.
    if (std::isfinite(input.dt) && input.dt > 0) {
        time_ += input.dt;
    }
    VisualizerFrame f = frame(input);
    auto layer = visualizer_.render(f);
    ++frames_;
    if (!dynamic_cast<ComputeVisualizer*>(&visualizer_)) {
        int w = std::max(1, int(extent_.width)), h = std::max(1, int(extent_.height));
        // The texture is kept while the size stays the same; remaking it would raise the texture
        // count that steady frames must leave alone.
        if (!drawn_ || drawn_->width() != w || drawn_->height() != h) {
            drawn_ = Texture::make(w, h, TextureFormat::rgba16f);
        }
        Rect bounds{extent_.x, extent_.y, double(w), double(h)};
        // Drawing clear for a missing layer overwrites the previous frame's picture, which would
        // otherwise be read back as this one's.
        imageRenderer().render(
            layer ? *layer : Image::constantColor(Color::clear()).cropped(bounds), *drawn_, bounds);
    }
    return layer;
}

const Texture* FrameFeeder::outputTexture() const {
    if (auto* compute = dynamic_cast<ComputeVisualizer*>(&visualizer_)) {
        return compute->outputTexture.get();
    }
    return drawn_.get();
}

StateImage FrameFeeder::output() const {
    const Texture* texture = outputTexture();
    if (!texture) {
        return {};
    }
    StateImage image = readTexture(*texture, 4);
    // Only the feeder's own drawing is flipped. With 9 rows, rows 0 to 3 swap with 8 to 5 and row
    // 4 stays.
    if (texture == drawn_.get()) {
        // The renderer puts the bottom row first.
        const std::size_t row = std::size_t(image.width) * 4;
        for (int y = 0; y < image.height / 2; ++y) {
            std::swap_ranges(
                image.values.begin() + std::ptrdiff_t(std::size_t(y) * row),
                image.values.begin() + std::ptrdiff_t(std::size_t(y + 1) * row),
                image.values.begin() + std::ptrdiff_t(std::size_t(image.height - 1 - y) * row));
        }
    }
    return image;
}

StateImage readTexture(const Texture& texture, int channels) {
    std::vector<float> rgba = texture.readRGBAFloat();
    StateImage image{texture.width(), texture.height(), channels, {}};
    image.values.reserve(rgba.size() / 4 * std::size_t(channels));
    // Keeps the first `channels` values of each RGBA texel, so channels must not exceed 4: a
    // larger count would run into the next texel.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        for (int c = 0; c < channels; ++c) {
            image.values.push_back(rgba[i + std::size_t(c)]);
        }
    }
    return image;
}

StateImage readOutput(ComputeVisualizer& visualizer) {
    if (!visualizer.outputTexture) {
        return {};
    }
    return readTexture(*visualizer.outputTexture, 4);
}

StateImage readRecords(const StorageBuffer& buffer, int floatsPerRecord) {
    std::vector<std::byte> bytes = buffer.read();
    // The division drops an incomplete last record: 40 bytes at 4 floats per record give 2
    // records, and 32 bytes are copied. floatsPerRecord must not be 0.
    StateImage image{int(bytes.size() / 4 / std::size_t(floatsPerRecord)), 1, floatsPerRecord, {}};
    image.values.resize(std::size_t(image.width) * std::size_t(floatsPerRecord));
    std::memcpy(image.values.data(), bytes.data(), image.values.size() * 4);
    return image;
}

void releaseResources(Visualizer& visualizer) {
    if (auto* compute = dynamic_cast<ComputeVisualizer*>(&visualizer)) {
        compute->releaseResources();
    }
}

void prewarm(Visualizer& visualizer) {
    if (auto* prewarmable = dynamic_cast<ShaderPrewarmable*>(&visualizer)) {
        prewarmable->prewarm();
    }
}

void setParameter(Visualizer& visualizer, const std::string& id, double value) {
    for (auto& parameter : visualizer.parameters()) {
        if (parameter.id == id) {
            parameter.set(value);
            return;
        }
    }
    // Marks the test as failed but lets it run on.
    ADD_FAILURE() << visualizer.id() << " has no parameter " << id;
}

double parameterValue(Visualizer& visualizer, const std::string& id) {
    for (auto& parameter : visualizer.parameters()) {
        if (parameter.id == id) {
            return parameter.get();
        }
    }
    ADD_FAILURE() << visualizer.id() << " has no parameter " << id;
    return 0;
}

double channelSum(const StateImage& image, int channel, Region region) {
    // Rounds outwards, so pixels the region only touches count in full. At width 192, x 0.3 and
    // width 0.4 span 57.6 to 134.4 and columns 57 to 134 are summed. Parts outside the image add
    // nothing.
    int x0 = int(std::floor(region.x * image.width));
    int y0 = int(std::floor(region.y * image.height));
    int x1 = int(std::ceil((region.x + region.width) * image.width));
    int y1 = int(std::ceil((region.y + region.height) * image.height));
    double sum = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, image.height); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, image.width); ++x) {
            sum += image.at(x, y, channel);
        }
    }
    return sum;
}

std::vector<double> coarse(const StateImage& image, int channel, int columns, int rows) {
    std::vector<double> sums(std::size_t(columns * rows), 0);
    std::vector<int> counts(sums.size(), 0);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // The row's division has to truncate before the multiplication by columns. On a 64 ×
            // 36 image and a 16 × 9 grid, pixel (63, 35) gives 8 * 16 + 15 = 143, the last cell.
            std::size_t cell =
                std::size_t(y * rows / image.height * columns + x * columns / image.width);
            sums[cell] += image.at(x, y, channel);
            ++counts[cell];
        }
    }
    for (std::size_t i = 0; i < sums.size(); ++i) {
        // An image smaller than the grid leaves some cells without pixels; these become 0 instead
        // of dividing by zero.
        sums[i] /= std::max(counts[i], 1);
    }
    return sums;
}

// Meant for two grids of the same shape, as cells are paired by index.
double meanDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        sum += std::abs(a[i] - b[i]);
    }
    return a.empty() ? 0 : sum / double(a.size());
}

void finishGPUWork() {
    gpuDevice().commandQueue().waitUntilAllCompleted();
}

GPUWork::~GPUWork() {
    // The destructor also runs for tests skipped for want of a GPU, where there is no queue to
    // wait on.
    if (hasGPU()) {
        finishGPUWork();
    }
    ComputeVisualizer::dropSharedMask();
}

}  // namespace lumetra::testing
