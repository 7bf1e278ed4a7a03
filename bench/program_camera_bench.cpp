// The program camera's picture at 1920 × 1080 and at the half notch (range 100 or 50, percent)
// on the process device, beside the GPU layer's floor measured in the same run:
//   BareCopyPass: one full-target pass copying an RGBA16F texture;
//   Mix/<cameras>/<percent>/<new>: the equal-weight mix of 2 or 4 cameras;
//   Composition/<percent>/<new>: a four-slot composition (fill; fit, filled by a tag; a turned
//     slot at half opacity; a screen-blended person-mask slot, its segmenter a brightness
//     threshold, so that the figure is the composition's and not the model's); <new> 2: new
//     camera frames under the last mask (the clock held), as the floor draws its given mask;
//   Dissolve/<percent>/<new>: a tick while a dissolve between two cameras runs (its 1/60 s
//     ticker included; a new dissolve starts when one ends);
//   MixFloor/<percent>, CompositionFloor/<percent>: the same pictures as Mix/4 and Composition
//     drawn by one hand-written GL pass each (four camera textures mixed; four slots with their
//     transforms and one person mask), the floor the two are read against;
//   CameraSource/<kind>: one 720p camera on program at 30 frames a second, each frame shown (the
//     program at 1080p and a 320 x 180 thumbnail): kind 0 the demo camera's generators as they
//     were delivered before, 1 the demo camera itself (its frames painted ahead on its queue),
//     2 a played-back clip (decoded frames as CPU pixels; the decoding itself is left out).
//     Counters "mainCpuMsPerFrame" (the main thread's CPU time a frame), "cpuMsPerFrame" (the
//     process's, llvmpipe's and the painting's threads included), "passesPerFrame" and
//     "paintedPerFrame";
//   ReceiveFrame: one camera's frame taken in, four cameras at 30 frames a second, one of them
//     on program (main-thread CPU time per frame, "cpuUsPerFrame").
// <new> is 1 when every tick brings a new frame of each camera, 0 for a cached tick. A tick asks
// the receiver for the picture and renders it only when it is a new picture, as a display does.
// Counters: "allocsPerTick" (the receiver's allocations on the main thread, the render
// excluded), "passesPerTick" (the renderer's passes), "drawsPerTick" (its draws: a composite
// pass drawn in rectangles of their own layers makes several), "newPicturePerTick" and
// "cpuMsPerTick" (the process's CPU time a tick, llvmpipe's threads included: steadier than the
// wall clock on a loaded machine).
// After the table the program prints the targets with each figure against its own.
//
// Short run (a look that everything works): --short. The full run, for the figures, on a quiet
// machine: no arguments (each case at least 1 s, median of five).

#include "Compositions/CameraComposition.h"
#include "CountingAllocator.h"
#include "Diagnostics/EventLog.h"
#include "Effects/SilhouetteEffect.h"
#include "GPUBench.h"
#include "Media/DemoSource.h"
#include "Pairing/PairedDevicesStore.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/Image/ImageFilters.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/RoomReceiver.h"
#include "Styles/EffectFrame.h"

#include "../tests/TestSupport/ThresholdSegmenter.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumetra {
namespace {

using bench::threadCPUSeconds;

struct Scene : bench::NoiseScene {
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("lumetra-program-camera-bench-" + std::to_string(getpid()));
    std::map<int, std::unique_ptr<Texture>> targets;

    Scene() : NoiseScene(4) {
        // The mask effects post their work to the process's main queue.
        MainQueue::setShared(main);
        std::filesystem::create_directories(folder);
        if (device) {
            targets[100] = Texture::make(bench::width, bench::height, TextureFormat::rgba8);
            targets[50] = Texture::make(bench::width / 2, bench::height / 2, TextureFormat::rgba8);
        }
    }
    ~Scene() { std::filesystem::remove_all(folder); }

    // The camera pictures at the scale.
    std::vector<Image> pictures(std::int64_t percent) const {
        std::vector<Image> made;
        const double scale = double(percent) / 100;
        for (const auto& layer : layers) {
            made.push_back(Image::fromTexture(layer)
                               .transformed(AffineTransform::scale(scale, scale))
                               .cropped({0, 0, bench::width * scale, bench::height * scale}));
        }
        return made;
    }

    // A receiver with four played cameras "cam-1" … "cam-4" holding a frame each.
    std::shared_ptr<RoomReceiver> receiver(const std::vector<Image>& pictures) {
        PairedDevicesStore::Configuration configuration;
        configuration.directory = folder / std::to_string(++made);
        configuration.health = PersistenceHealth::create(main);
        configuration.mainQueue = main;
        auto store = PairedDevicesStore::make(configuration);
        auto receiver = RoomReceiver::make(store, main, main->clock(), &events);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const auto identity = "cam-" + std::to_string(i + 1);
            receiver->registerPlaybackIdentity(identity, identity, false);
            receiver->receiveFrame(pictures[i], identity);
        }
        return receiver;
    }

    EventLog events;
    int made = 0;
};

Scene& scene() {
    static Scene s;
    return s;
}

bool shortRun = false;

// One draw of a floor pass, waited for; none without one.
using FloorDraw = std::function<void()>;

bool hasDevice(benchmark::State& state, const Scene& s) {
    if (!s.device) {
        state.SkipWithError("no GPU device");
    }
    return s.device != nullptr;
}

void medianOfFive(benchmark::internal::Benchmark* b) {
    if (shortRun) {
        b->UseRealTime()->MinTime(0.05);
        return;
    }
    b->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
}

// Runs the ticks: feed (new frames or nothing), then the receiver's picture, rendered when new.
// afterTick runs at the end of each tick, timed and with its allocations counted.
// With a floor, each tick is followed by one draw of the floor, timed apart: counters
// "floorCpuMsPerTick" and "cpuVsFloor", a ratio taken tick by tick beside its floor, which a
// machine's drifting speed moves far less than two figures measured one after the other.
template <typename Picture, typename AfterTick = void (*)()>
void runTicks(
    benchmark::State& state, Scene& s, std::int64_t percent, bool newFrames, RoomReceiver& receiver,
    const std::vector<Image>& pictures, Picture picture, AfterTick afterTick = [] {},
    const FloorDraw& floor = {}) {
    Texture& target = *s.targets.at(int(percent));
    const Rect bounds{0, 0, double(target.width()), double(target.height())};
    std::shared_ptr<const ImageNode> shown;
    std::uint64_t allocations = 0;
    std::uint64_t fresh = 0;
    // Warm: the first ticks fill the caches and the scratch lists; the last picture is shown.
    for (int i = 0; i < 3; ++i) {
        for (std::size_t c = 0; c < pictures.size(); ++c) {
            receiver.receiveFrame(pictures[c], "cam-" + std::to_string(c + 1));
        }
        if (const auto image = picture()) {
            shown = image->node();
            CommandBuffer& buffer = s.device->commandQueue().makeCommandBuffer("bench-program");
            s.renderer->render(*image, target, bounds);
            bench::waitForGPU(*s.device, buffer);
        }
        afterTick();
    }
    const auto passesBefore = s.renderer->statistics().passes;
    const auto drawsBefore = s.renderer->statistics().draws;
    const std::vector<std::string> names{"cam-1", "cam-2", "cam-3", "cam-4"};
    double floorCPU = 0;
    if (floor) {
        floor();
    }
    const double cpuBefore = bench::processCPUSeconds();
    for (auto _ : state) {
        const auto before = bench::threadAllocations;
        if (newFrames) {
            for (std::size_t c = 0; c < pictures.size(); ++c) {
                receiver.receiveFrame(pictures[c], names[c]);
            }
        }
        const std::optional<Image> image = picture();
        allocations += bench::threadAllocations - before;
        if (image && image->node() != shown) {
            shown = image->node();
            ++fresh;
            CommandBuffer& buffer = s.device->commandQueue().makeCommandBuffer("bench-program");
            s.renderer->render(*image, target, bounds);
            bench::waitForGPU(*s.device, buffer);
        }
        const auto beforeAfter = bench::threadAllocations;
        afterTick();
        allocations += bench::threadAllocations - beforeAfter;
        if (floor) {
            state.PauseTiming();
            const double floorStart = bench::processCPUSeconds();
            floor();
            floorCPU += bench::processCPUSeconds() - floorStart;
            state.ResumeTiming();
        }
    }
    const double cpu = bench::processCPUSeconds() - cpuBefore - floorCPU;
    const double ticks = double(std::max<std::int64_t>(1, state.iterations()));
    state.counters["cpuMsPerTick"] = cpu * 1000 / ticks;
    if (floor && floorCPU > 0) {
        state.counters["floorCpuMsPerTick"] = floorCPU * 1000 / ticks;
        state.counters["cpuVsFloor"] = cpu / floorCPU;
    }
    state.counters["allocsPerTick"] = double(allocations) / ticks;
    state.counters["passesPerTick"] =
        double(s.renderer->statistics().passes - passesBefore) / ticks;
    state.counters["drawsPerTick"] = double(s.renderer->statistics().draws - drawsBefore) / ticks;
    state.counters["newPicturePerTick"] = double(fresh) / ticks;
}

void BareCopyPass(benchmark::State& state) {
    const double before = bench::processCPUSeconds();
    bench::runBareCopyPass(state, scene());
    state.counters["cpuMsPerTick"] = (bench::processCPUSeconds() - before) * 1000 /
                                     double(std::max<std::int64_t>(1, state.iterations()));
}

// MARK: Floors

// One full-target pass of a hand-written fragment shader: what the mix and the composition
// would cost were each written by hand for its case.
class FloorPass {
public:
    explicit FloorPass(std::string_view fragment) {
        auto made = ShaderProgram::graphics(ShaderProgram::fullTargetVertexSource(), fragment);
        if (!made) {
            std::cerr << "floor pass: " << made.error().description() << "\n";
            return;
        }
        program_ = std::move(*made);
        glCreateFramebuffers(1, &framebuffer_);
    }
    ~FloorPass() {
        if (framebuffer_) {
            glDeleteFramebuffers(1, &framebuffer_);
        }
    }
    const ShaderProgram* program() const { return program_.get(); }

    // Binds the inputs to units 0, 1, … and draws the whole target.
    void draw(std::span<const Texture* const> inputs, Texture& target) const {
        glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, target.name(), 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, target.width(), target.height());
        glDisable(GL_BLEND);
        program_->use();
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            bindSampledTexture(unsigned(i), *inputs[i]);
        }
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }

private:
    std::unique_ptr<ShaderProgram> program_;
    GLuint framebuffer_ = 0;
};

// One draw of the pass into the target, waited for; none when the shader did not build.
FloorDraw floorDraw(Scene& s, const FloorPass& pass, std::vector<const Texture*> inputs,
                    Texture& target, std::function<void()> uniforms) {
    if (!pass.program()) {
        return {};
    }
    return [&s, &pass, inputs = std::move(inputs), &target, uniforms = std::move(uniforms)] {
        CommandBuffer& buffer = s.device->commandQueue().makeCommandBuffer("bench-floor");
        uniforms();
        pass.draw(inputs, target);
        bench::waitForGPU(*s.device, buffer);
    };
}

// Runs the floor each iteration; counter cpuMsPerTick.
void runFloor(benchmark::State& state, const FloorDraw& draw) {
    if (!draw) {
        state.SkipWithError("the floor's shader did not build");
        return;
    }
    draw();
    const double before = bench::processCPUSeconds();
    for (auto _ : state) {
        draw();
    }
    state.counters["cpuMsPerTick"] = (bench::processCPUSeconds() - before) * 1000 /
                                     double(std::max<std::int64_t>(1, state.iterations()));
}

// The four cameras, each weighing the same, as the mix draws them: camera k over the mix of the
// ones before with alpha 1 / (k + 1). The pictures fill the target (at the half notch they are
// the full-size textures read at half scale).
FloorDraw mixFloor(Scene& s, std::int64_t percent) {
    static const FloorPass pass(R"(#version 450 core
layout(binding = 0) uniform sampler2D camera0;
layout(binding = 1) uniform sampler2D camera1;
layout(binding = 2) uniform sampler2D camera2;
layout(binding = 3) uniform sampler2D camera3;
uniform vec2 texelScale;
layout(location = 0) out vec4 color;
void main() {
    vec2 uv = gl_FragCoord.xy * texelScale;
    vec4 mixed = texture(camera0, uv);
    vec4 c = texture(camera1, uv) * 0.5;
    mixed = c + mixed * (1.0 - c.a);
    c = texture(camera2, uv) * (1.0 / 3.0);
    mixed = c + mixed * (1.0 - c.a);
    c = texture(camera3, uv) * 0.25;
    color = c + mixed * (1.0 - c.a);
}
)");
    Texture& target = *s.targets.at(int(percent));
    std::vector<const Texture*> inputs;
    for (std::size_t i = 0; i < 4; ++i) {
        inputs.push_back(s.layers[i].get());
    }
    return floorDraw(s, pass, std::move(inputs), target, [&target] {
        pass.program()->use();
        pass.program()->setVec2("texelScale", 1.0f / float(target.width()),
                                1.0f / float(target.height()));
    });
}

void MixFloor(benchmark::State& state) {
    Scene& s = scene();
    if (hasDevice(state, s)) {
        runFloor(state, mixFloor(s, state.range(0)));
    }
}

// The composition's four slots: quarters filled (slot 2 fitted, the same here), slot 3 turned
// by 12 degrees about its centre at half opacity, slot 4 its camera under a person mask (an R8
// texture of the frame's size, bilinear), screen-blended.
FloorDraw compositionFloor(Scene& s, std::int64_t percent) {
    static const FloorPass pass(R"(#version 450 core
layout(binding = 0) uniform sampler2D camera0;
layout(binding = 1) uniform sampler2D camera1;
layout(binding = 2) uniform sampler2D camera2;
layout(binding = 3) uniform sampler2D camera3;
layout(binding = 4) uniform sampler2D personMask;
uniform vec2 canvas;
uniform mat2 turn;
layout(location = 0) out vec4 color;
// Slot rectangle in canvas fractions (x, y, width, height); a texture fills it.
vec4 slot(sampler2D camera, vec2 p, vec4 rect) {
    vec2 uv = (p / canvas - rect.xy) / rect.zw;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThanEqual(uv, vec2(1.0)))) return vec4(0.0);
    return texture(camera, uv);
}
void main() {
    vec2 p = gl_FragCoord.xy;
    vec4 result = slot(camera0, p, vec4(0.0, 0.5, 0.5, 0.5));
    vec4 c = slot(camera1, p, vec4(0.5, 0.5, 0.5, 0.5));
    result = c + result * (1.0 - c.a);
    vec2 centre = vec2(0.25, 0.25) * canvas;
    c = slot(camera2, turn * (p - centre) + centre, vec4(0.0, 0.0, 0.5, 0.5)) * 0.5;
    result = c + result * (1.0 - c.a);
    vec2 uv = (p / canvas - vec2(0.5, 0.0)) / 0.5;
    c = vec4(0.0);
    if (all(greaterThanEqual(uv, vec2(0.0))) && all(lessThan(uv, vec2(1.0)))) {
        c = texture(camera3, uv) * texture(personMask, uv).r;
    }
    color = c + result - c * result;
}
)");
    Texture& target = *s.targets.at(int(percent));
    static const auto mask = [] {
        auto made = Texture::make(bench::width, bench::height, TextureFormat::r8);
        std::vector<std::uint8_t> pixels(std::size_t(bench::width) * bench::height);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = (i / 7) % 3 == 0 ? 255 : 0;
        }
        made->uploadR8(pixels);
        return made;
    }();
    std::vector<const Texture*> inputs;
    for (std::size_t i = 0; i < 4; ++i) {
        inputs.push_back(s.layers[i].get());
    }
    inputs.push_back(mask.get());
    return floorDraw(s, pass, std::move(inputs), target, [&target] {
        const double radians = 12 * std::numbers::pi / 180;
        const float cosine = float(std::cos(radians)), sine = float(std::sin(radians));
        pass.program()->use();
        pass.program()->setVec2("canvas", float(target.width()), float(target.height()));
        // From the canvas to the slot's own space: the slot turned back (columns of the mat2).
        const float turn[4] = {cosine, -sine, sine, cosine};
        glProgramUniformMatrix2fv(pass.program()->name(), pass.program()->uniformLocation("turn"),
                                  1, GL_FALSE, turn);
    });
}

void CompositionFloor(benchmark::State& state) {
    Scene& s = scene();
    if (hasDevice(state, s)) {
        runFloor(state, compositionFloor(s, state.range(0)));
    }
}

void Mix(benchmark::State& state) {
    Scene& s = scene();
    if (!hasDevice(state, s)) {
        return;
    }
    const auto cameras = std::size_t(state.range(0));
    const auto percent = state.range(1);
    auto pictures = s.pictures(percent);
    pictures.resize(cameras);
    auto receiver = s.receiver(pictures);
    std::vector<std::string> program;
    for (std::size_t i = 0; i < cameras; ++i) {
        program.push_back("cam-" + std::to_string(i + 1));
    }
    receiver->setCameraProgram(program, program.front());
    const bool newFrames = state.range(2) != 0;
    runTicks(
        state, s, percent, newFrames, *receiver, pictures, [&] { return receiver->latestImage(); },
        [] {}, cameras == 4 && newFrames ? mixFloor(s, percent) : FloorDraw{});
}

void Composition(benchmark::State& state) {
    Scene& s = scene();
    if (!hasDevice(state, s)) {
        return;
    }
    const auto percent = state.range(0);
    const bool newFrames = state.range(1) != 0;
    const bool newMasks = state.range(1) == 1;
    const auto pictures = s.pictures(percent);
    auto receiver = s.receiver(pictures);
    receiver->compositor().maskSegmenter = std::make_shared<testing::ThresholdSegmenter>();
    auto& store = *receiver->pairedDevices();
    store.registerCamera("cam-2", CameraSourceKind::wifi, std::nullopt, std::nullopt);
    store.updateMetadata("cam-2", "Two", {"Stage"});
    CameraComposition composition;
    composition.id = UUID::random();
    composition.name = "Four";
    const NormalizedRect quarters[] = {
        {0, 0, 0.5, 0.5}, {0.5, 0, 0.5, 0.5}, {0, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}};
    for (int i = 0; i < 4; ++i) {
        CompositionSlot slot;
        slot.id = UUID::random();
        slot.name = "Slot " + std::to_string(i + 1);
        slot.frame = quarters[i];
        slot.source = {CompositionSlotSourceKind::camera, "cam-" + std::to_string(i + 1)};
        slot.fit = i == 1 ? CompositionFitMode::fit : CompositionFitMode::fill;
        if (i == 2) {
            slot.rotationDegrees = 12;
            slot.opacity = 0.5;
        }
        if (i == 1) {
            slot.source = {CompositionSlotSourceKind::tag, "stage"};
        }
        if (i == 3) {
            slot.blend = CompositionBlendMode::screen;
            slot.mode = CompositionSlotMode::personMask;
        }
        composition.slots.push_back(slot);
    }
    const CameraReceiver::SlotSelections selections;
    const auto render = [&] {
        return receiver->renderComposition(composition, selections, nullptr);
    };
    // The person-mask slot draws once its camera's first mask is ready.
    SilhouetteEffect& mask = receiver->compositionMaskEffect("cam-4");
    for (int i = 0; i < 100 && !mask.cachedMask(); ++i) {
        receiver->receiveFrame(pictures[3], "cam-4");
        (void)render();
        s.device->finish();
        s.main->advance(1.0 / 30);
        mask.waitForVisionQueue();
        s.main->runUntilIdle();
    }
    if (!mask.cachedMask()) {
        state.SkipWithError("the person mask never came");
        return;
    }
    (void)render();
    if (receiver->compositionProgramIdentities().size() != 4) {
        state.SkipWithError("not every slot is filled");
        return;
    }
    // With new masks the clock moves on a frame's time each tick, so that masks are made at the
    // camera's rate and post-processed on the main queue, as in a show; held, the clock stands
    // and every tick draws the last mask, as the floor draws its given one.
    runTicks(
        state, s, percent, newFrames, *receiver, pictures, render,
        [&] {
            if (newMasks) {
                s.main->advance(1.0 / 30);
            }
        },
        newFrames ? compositionFloor(s, percent) : FloorDraw{});
    mask.waitForVisionQueue();
    s.main->runUntilIdle();
}

// MARK: The mask's clean-up at its own resolution against the frame's

// The threshold segmenter, keeping a copy of the last mask it made.
class KeepingSegmenter final : public PersonSegmenter {
public:
    std::expected<void, std::string> segment(const VisionPixels& rgba, int,
                                             SegmentationMask& mask) override {
        testing::thresholdPersonMask(rgba, mask);
        std::lock_guard guard(lock);
        kept = mask;
        return {};
    }
    std::mutex lock;
    SegmentationMask kept;
};

Image greyOfRed(const Image& image) {
    ColorMatrix m;
    m.r = {1, 0, 0, 0};
    m.g = {1, 0, 0, 0};
    m.b = {1, 0, 0, 0};
    m.a = {0, 0, 0, 0};
    m.bias = {0, 0, 0, 1};
    return image.colorMatrixed(m);
}

double psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) {
            continue;
        }
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++count;
    }
    const double mse = sum / double(std::max<std::size_t>(1, count));
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A frame, its first mask from the effect (no previous mask to blend with) and the same mask
// cleaned up as before at the frame's size: the PSNR of the two masks and of the two slot
// pictures they make (the frame under its mask, as a person-mask slot draws it), in dB.
std::pair<double, double> maskCleanUpPSNR(Scene& s, const Image& frame, double growUnits) {
    auto segmenter = std::make_shared<KeepingSegmenter>();
    auto effect = std::make_shared<SilhouetteEffect>(
        1, std::make_unique<VisionCadenceGate>(1.0 / 30, s.main->clock()), segmenter);
    for (auto& parameter : effect->parameters()) {
        if (parameter.id == "maskExpansionRadiusUnits") {
            parameter.set(growUnits);
        }
    }
    for (int i = 0; i < 100 && !effect->cachedMask(); ++i) {
        EffectFrame input{frame, std::nullopt};
        effect->apply(input, {});
        s.device->finish();
        s.main->advance(1.0 / 30);
        effect->waitForVisionQueue();
        s.main->runUntilIdle();
    }
    const auto fresh = effect->cachedMask();
    if (!fresh) {
        return {0, 0};
    }
    const Rect extent = frame.extent();
    SegmentationMask raw;
    {
        std::lock_guard guard(segmenter->lock);
        raw = segmenter->kept;
    }
    auto upload = Texture::make(raw.width, raw.height, TextureFormat::r8);
    upload->uploadR8(raw.pixels);
    const double scale = extent.width / 1920;
    Image before = greyOfRed(Image::fromTopDownTexture(std::move(upload)))
                       .transformed(AffineTransform::scale(extent.width / raw.width,
                                                           extent.height / raw.height))
                       .clampedToExtent();
    if (growUnits * scale > 0.01) {
        before = ImageFilters::morphologyMaximum(before, growUnits * scale);
    }
    before = before.gaussianBlurred(25 * scale).cropped(extent);
    auto beforeTexture = Texture::make(int(extent.width), int(extent.height), TextureFormat::r8);
    s.renderer->render(before, *beforeTexture, extent);
    before = greyOfRed(Image::fromTexture(std::shared_ptr<Texture>(std::move(beforeTexture))));

    const std::size_t bytes = std::size_t(extent.width) * std::size_t(extent.height) * 4;
    std::vector<std::uint8_t> picture(bytes), oldMask(bytes), newMask(bytes);
    s.renderer->renderToRGBA8(frame, extent, picture);
    s.renderer->renderToRGBA8(before, extent, oldMask);
    s.renderer->renderToRGBA8(*fresh, extent, newMask);
    std::vector<std::uint8_t> oldPicture(bytes), newPicture(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::size_t grey = i - i % 4;
        oldPicture[i] = std::uint8_t(std::lround(picture[i] * oldMask[grey] / 255.0));
        newPicture[i] = std::uint8_t(std::lround(picture[i] * newMask[grey] / 255.0));
    }
    return {psnr(oldMask, newMask), psnr(oldPicture, newPicture)};
}

// One run (no timing): counters psnrMaskDb and psnrPictureDb for the benchmark's fourth camera
// (argument 0) or a bright figure on a dark ground (1), grown by the second argument in units.
void MaskCleanUpPSNR(benchmark::State& state) {
    Scene& s = scene();
    if (!hasDevice(state, s)) {
        return;
    }
    Image frame = s.pictures(100)[3];
    if (state.range(0) == 1) {
        const Color bright{0.9f, 0.8f, 0.7f, 1};
        frame =
            Image::gaussianGradient({960, 760}, bright, Color::clear(), 260)
                .composited(CompositeMode::sourceOver,
                            Image::constantColor(bright).cropped({700, 0, 520, 640}))
                .composited(CompositeMode::sourceOver,
                            Image::constantColor(Color{0.1f, 0.1f, 0.15f, 1}).cropped(bench::frame))
                .cropped(bench::frame);
    }
    std::pair<double, double> figures;
    for (auto _ : state) {
        figures = maskCleanUpPSNR(s, frame, double(state.range(1)));
    }
    state.counters["psnrMaskDb"] = figures.first;
    state.counters["psnrPictureDb"] = figures.second;
}

void Dissolve(benchmark::State& state) {
    Scene& s = scene();
    if (!hasDevice(state, s)) {
        return;
    }
    const auto percent = state.range(0);
    auto pictures = s.pictures(percent);
    pictures.resize(2);
    auto receiver = s.receiver(pictures);
    receiver->setCameraProgram({"cam-1"}, "cam-1");
    bool toSecond = true;
    // Each tick is one step of the ticker; a new dissolve starts as soon as one ends.
    const auto step = [&] {
        if (!receiver->transitionTickerRunning()) {
            const std::string next = toSecond ? "cam-2" : "cam-1";
            toSecond = !toSecond;
            receiver->setCameraProgram({next}, next, CameraTransition::dissolve);
        }
        s.main->advance(RoomReceiver::transitionTickInterval);
    };
    step();
    runTicks(
        state, s, percent, state.range(1) != 0, *receiver, pictures,
        [&] { return receiver->latestImage(); }, step);
}

void CameraSource(benchmark::State& state) {
    Scene& s = scene();
    if (!hasDevice(state, s)) {
        return;
    }
    const int kind = int(state.range(0));
    auto receiver = s.receiver({});
    const std::string identity = kind == 2 ? "clip" : std::string(DemoSource::identity);
    // The clip: eight decoded frames, each shown as a frame of its own.
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> clip;
    if (kind == 2) {
        for (int i = 0; i < 8; ++i) {
            auto frame = std::make_shared<std::vector<std::uint8_t>>(
                std::size_t(DemoSource::frameWidth) * DemoSource::frameHeight * 4);
            DemoSource::paintFrame(i, DemoSource::frameWidth, DemoSource::frameHeight,
                                   frame->data(), DemoSource::frameWidth * 4);
            clip.push_back(std::move(frame));
        }
    }
    std::optional<DemoSource> demo;
    if (kind == 1) {
        demo.emplace(s.main.get(), [&s] {
            return std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::duration<double>(s.main->now())));
        });
        demo->start(receiver);
    } else {
        receiver->registerPlaybackIdentity(identity, identity, true);
    }
    receiver->setCameraProgram({identity}, identity);
    auto thumbnail = Texture::make(320, 180, TextureFormat::rgba8);
    Texture& program = *s.targets.at(100);
    std::uint64_t tick = 0;
    const auto frame = [&] {
        ++tick;
        if (kind == 1) {
            s.main->advance(DemoSource::frameInterval);
            return;
        }
        const double t = double(tick) * DemoSource::frameInterval;
        if (kind == 0) {
            DemoSource::deliverPlaybackFrame(
                *receiver, identity, identity,
                DemoSource::frame(t, DemoSource::frameWidth, DemoSource::frameHeight));
        } else {
            const auto& pixels = clip[tick % clip.size()];
            receiver->receiveFrame(
                Image::fromCPUPixels(
                    {pixels->data(), DemoSource::frameWidth, DemoSource::frameHeight,
                     DemoSource::frameWidth * 4, PixelFormat::rgba},
                    pixels),
                identity);
        }
        s.main->advance(DemoSource::frameInterval);
    };
    const auto show = [&] {
        const auto image = receiver->latestImage();
        const auto camera = receiver->latestImage(1);
        CommandBuffer& buffer = s.device->commandQueue().makeCommandBuffer("bench-source");
        if (image) {
            s.renderer->render(*image, program, bench::frame);
        }
        if (camera) {
            const Rect e = camera->extent();
            s.renderer->render(
                camera->transformed(AffineTransform::scale(320 / e.width, 180 / e.height)),
                *thumbnail, {0, 0, 320, 180});
        }
        bench::waitForGPU(*s.device, buffer);
    };
    for (int i = 0; i < 5; ++i) {
        frame();
        show();
    }
    const auto painted = demo ? demo->paintedFrames() : 0;
    const auto passes = s.renderer->statistics().passes;
    double main = 0;
    const double process = bench::processCPUSeconds();
    for (auto _ : state) {
        if (demo) {
            // At 30 frames a second the painting has a frame's time; the loop runs faster.
            demo->waitForPainting();
        }
        const double start = threadCPUSeconds();
        frame();
        show();
        main += threadCPUSeconds() - start;
    }
    const double frames = double(std::max<std::int64_t>(1, state.iterations()));
    state.counters["mainCpuMsPerFrame"] = main * 1000 / frames;
    state.counters["cpuMsPerFrame"] = (bench::processCPUSeconds() - process) * 1000 / frames;
    state.counters["passesPerFrame"] = double(s.renderer->statistics().passes - passes) / frames;
    state.counters["paintedPerFrame"] = demo ? double(demo->paintedFrames() - painted) / frames : 0;
    if (demo) {
        demo->stop();
        demo->waitForPainting();
    }
}

// The demo camera's painting of one 1280 x 720 frame, on the calling thread.
void DemoPaint(benchmark::State& state) {
    std::vector<std::uint8_t> pixels(std::size_t(DemoSource::frameWidth) * DemoSource::frameHeight *
                                     4);
    double t = 0;
    for (auto _ : state) {
        DemoSource::paintFrame(t, DemoSource::frameWidth, DemoSource::frameHeight, pixels.data(),
                               DemoSource::frameWidth * 4);
        t += DemoSource::frameInterval;
        benchmark::DoNotOptimize(pixels.data());
    }
}

void ReceiveFrame(benchmark::State& state) {
    Scene& s = scene();
    if (!hasDevice(state, s)) {
        return;
    }
    const auto pictures = s.pictures(100);
    auto receiver = s.receiver(pictures);
    receiver->setCameraProgram({"cam-1"}, "cam-1");
    const std::vector<std::string> names{"cam-1", "cam-2", "cam-3", "cam-4"};
    double cpu = 0;
    std::uint64_t frames = 0;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        // One 30 fps period: a frame of each camera.
        for (std::size_t c = 0; c < names.size(); ++c) {
            const auto before = bench::threadAllocations;
            const double start = threadCPUSeconds();
            receiver->receiveFrame(pictures[c], names[c]);
            cpu += threadCPUSeconds() - start;
            allocations += bench::threadAllocations - before;
            ++frames;
        }
        s.main->advance(1.0 / 30);
    }
    state.counters["cpuUsPerFrame"] = cpu * 1e6 / double(std::max<std::uint64_t>(1, frames));
    state.counters["allocsPerFrame"] =
        double(allocations) / double(std::max<std::uint64_t>(1, frames));
}

// Registered from main, once the short run's flag is read.
void registerBenchmarks() {
    benchmark::RegisterBenchmark("BareCopyPass", BareCopyPass)
        ->Apply(medianOfFive)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Mix", Mix)
        ->ArgsProduct({{2, 4}, {100, 50}, {1, 0}})
        ->Apply(medianOfFive)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Composition", Composition)
        ->ArgsProduct({{100, 50}, {1, 2, 0}})
        ->Apply(medianOfFive)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Dissolve", Dissolve)
        ->ArgsProduct({{100, 50}, {1, 0}})
        ->Apply(medianOfFive)
        ->Unit(benchmark::kMillisecond);
    for (const auto& [name, run] :
         {std::pair{"MixFloor", &MixFloor}, std::pair{"CompositionFloor", &CompositionFloor}}) {
        benchmark::RegisterBenchmark(name, run)
            ->Args({100})
            ->Args({50})
            ->Apply(medianOfFive)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("MaskCleanUpPSNR", MaskCleanUpPSNR)
        ->ArgsProduct({{0, 1}, {0, 20}})
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CameraSource", CameraSource)
        ->DenseRange(0, 2)
        ->Apply(medianOfFive)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("DemoPaint", DemoPaint)
        ->Apply(medianOfFive)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReceiveFrame", ReceiveFrame)
        ->Apply(medianOfFive)
        ->Unit(benchmark::kMicrosecond);
}

// Keeps each case's time per tick and counters (the median where there are repetitions) while
// the console reporter prints the table.
class TargetReporter final : public benchmark::ConsoleReporter {
public:
    struct Figure {
        double milliseconds = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Figure> figures;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) {
                continue;
            }
            Figure figure;
            figure.milliseconds = run.GetAdjustedRealTime() /
                                  (run.time_unit == benchmark::kMicrosecond ? 1000.0 : 1.0);
            for (const auto& [name, counter] : run.counters) {
                figure.counters[name] = counter.value;
            }
            figures[run.run_name.str()] = figure;
        }
    }
};

void printTargets(const TargetReporter& reporter) {
    const auto find = [&](const std::string& name) -> const TargetReporter::Figure* {
        for (const auto& [key, figure] : reporter.figures) {
            if (key.rfind(name, 0) == 0) {
                return &figure;
            }
        }
        return nullptr;
    };
    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::cout << "\nTargets (read them from the full run on a quiet machine):\n";
    const auto* bare = find("BareCopyPass/");
    for (const char* scale : {"100", "50"}) {
        const std::string percent = scale;
        for (const auto& name : {"Mix/4/" + percent, "Composition/" + percent}) {
            const auto* cached = find(name + "/0/");
            if (cached) {
                const double passes = cached->counters.at("passesPerTick");
                const double allocations = cached->counters.at("allocsPerTick");
                std::cout << "  cached tick, " << name << ": " << passes << " passes, "
                          << allocations << " allocations (target 0 and 0): "
                          << verdict(passes == 0 && allocations == 0) << "\n";
            }
            const auto* fresh = find(name + "/1/");
            if (fresh && bare && bare->milliseconds > 0) {
                const double ratio = fresh->milliseconds / bare->milliseconds;
                std::cout << "  new frames, " << name << ": " << fresh->milliseconds
                          << " ms a tick, " << ratio << " x the bare pass (" << bare->milliseconds
                          << " ms; target at most 2): " << verdict(ratio <= 2) << "\n";
            }
        }
        for (const auto& [name, floorName] :
             {std::pair{"Mix/4/" + percent + "/1/", "MixFloor/" + percent + "/"},
              std::pair{"Composition/" + percent + "/2/", "CompositionFloor/" + percent + "/"},
              std::pair{"Composition/" + percent + "/1/", "CompositionFloor/" + percent + "/"}}) {
            const auto* fresh = find(name);
            const auto* floor = find(floorName);
            if (!fresh || !floor || floor->milliseconds <= 0) {
                continue;
            }
            const double ratio = fresh->milliseconds / floor->milliseconds;
            // Taken tick by tick beside the floor where the case ran it.
            const auto paired = fresh->counters.find("cpuVsFloor");
            const double cpuRatio =
                paired != fresh->counters.end()
                    ? paired->second
                    : fresh->counters.at("cpuMsPerTick") / floor->counters.at("cpuMsPerTick");
            // A new mask each tick is work the floor does not do: shown, with no target.
            const bool madeMask = name.rfind("Composition/", 0) == 0 && name.ends_with("/1/");
            std::cout << "  new frames" << (madeMask ? " and a new mask" : "") << ", " << name
                      << ": " << ratio << " x its floor (" << floor->milliseconds
                      << " ms), CPU time " << cpuRatio << " x, paired tick by tick ("
                      << fresh->counters.at("cpuMsPerTick") << " against "
                      << floor->counters.at("cpuMsPerTick") << " ms; "
                      << fresh->counters.at("passesPerTick") << " passes, "
                      << fresh->counters.at("drawsPerTick") << " draws a tick; "
                      << (madeMask
                              ? std::string("the mask's making included, no target)")
                              : std::string("target at most 1.5): ") + verdict(cpuRatio <= 1.5))
                      << "\n";
        }
        if (const auto* dissolve = find("Dissolve/" + percent + "/1/"); dissolve && bare) {
            std::cout << "  dissolve tick, " << percent << " %: " << dissolve->milliseconds
                      << " ms, " << dissolve->milliseconds / bare->milliseconds
                      << " x the bare pass (no target)\n";
        }
    }
    for (const auto& [key, figure] : reporter.figures) {
        if (key.rfind("MaskCleanUpPSNR/", 0) == 0) {
            const double picture = figure.counters.at("psnrPictureDb");
            std::cout << "  mask clean-up at the mask's resolution, " << key << ": PSNR "
                      << figure.counters.at("psnrMaskDb") << " dB (mask), " << picture
                      << " dB (slot picture) against the frame-size clean-up (target at least 40): "
                      << verdict(picture >= 40) << "\n";
        }
    }
    if (const auto* clip = find("CameraSource/2/")) {
        for (const auto& [kind, name] : {std::pair{"0", "demo camera before (generators)"},
                                         std::pair{"1", "demo camera (painted ahead)"}}) {
            const auto* demo = find(std::string("CameraSource/") + kind + "/");
            if (!demo) {
                continue;
            }
            const double mainRatio =
                demo->counters.at("mainCpuMsPerFrame") / clip->counters.at("mainCpuMsPerFrame");
            const double ratio =
                demo->counters.at("cpuMsPerFrame") / clip->counters.at("cpuMsPerFrame");
            std::cout << "  " << name << ": " << demo->counters.at("mainCpuMsPerFrame")
                      << " ms of main-thread CPU a frame, " << mainRatio << " x the clip's ("
                      << clip->counters.at("mainCpuMsPerFrame") << " ms); process "
                      << demo->counters.at("cpuMsPerFrame") << " ms, " << ratio
                      << " x the clip's (target below 1): " << verdict(mainRatio < 1 && ratio < 1)
                      << "\n";
        }
    }
    if (const auto* receive = find("ReceiveFrame")) {
        const double cpu = receive->counters.at("cpuUsPerFrame");
        std::cout << "  receiveFrame: " << cpu << " us of main-thread CPU a frame, "
                  << receive->counters.at("allocsPerFrame")
                  << " allocations (target under 20 us): " << verdict(cpu < 20) << "\n";
    }
}

}  // namespace
}  // namespace lumetra

int main(int argc, char** argv) {
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) {
            lumetra::shortRun = true;
        } else {
            arguments.push_back(argv[i]);
        }
    }
    lumetra::registerBenchmarks();
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    lumetra::TargetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    lumetra::printTargets(reporter);
    benchmark::Shutdown();
    return 0;
}
