// The glitch looks, the heavy premium scenes and silhouette looks, and one scene's mask-motion
// sample, over a camera-like picture (an RGBA8 texture, as camera frames arrive) with its person
// mask (an R8 texture, as segmentation delivers it), each layer rendered into an RGBA8 frame,
// one GPU wait per iteration.
//   Look/<id>/<percent>: at the render scale's notches, /100 at 1920 × 1080, /75 and /50 at
//   1440 × 810 and 960 × 540 (the heavy looks; the glitch looks and the corona at /100 only).
//   MaskMotion/sample: the main thread's part of one scene's motion sample (the difference, the
//   area average into its slot, the pixel-pack copy and the commit; the fence poll runs between
//   frames), without any wait: the render call of a frame that samples, less one that does not.
// Counters: passesPerFrame (the renderer's GL passes), cpuMsPerFrame (the process's CPU time per
// frame: on llvmpipe the rendering itself, which unlike the wall clock does not grow when other
// programs load the machine), barePasses (that CPU time over a bare copy pass's, measured when
// the scene is made; the glitch looks' goal is 8), and what steady frames made: texturesMade and
// shadersCompiled (both must stay 0). Reference/BareCopyPass is the bare pass itself.

#include "GPUBench.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Visualizers/BlackoutStrobeGateVisualizer.h"
#include "Visualizers/ChromePetalRiftVisualizer.h"
#include "Visualizers/FrameCollapseVisualizer.h"
#include "Visualizers/NuclearBloomVisualizer.h"
#include "Visualizers/PhantomWhiteMaskVisualizer.h"
#include "Visualizers/PremiumReactiveSceneVisualizer.h"
#include "Visualizers/PremiumReactiveSceneVisualizers.h"
#include "Visualizers/ScanlineTunnelVisualizer.h"
#include "Visualizers/SilhouetteShowPackVisualizers.h"

// The camera-like picture and its mask, shared with the tests.
#include "../tests/TestSupport/BuiltinStyleList.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace lumetra {
namespace {

using bench::height;
using bench::width;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Scene : bench::NoiseScene {
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::map<int, std::shared_ptr<Texture>> cameras;
    std::map<int, std::shared_ptr<Texture>> masks;
    std::map<int, std::unique_ptr<Texture>> targets;
    double bareCopyCPUSeconds = 0;

    Scene() : NoiseScene(0) {
        if (!device) {
            return;
        }
        MainQueue::setShared(main);
        for (int percent : {100, 75, 50}) {
            const double w = width * percent / 100.0, h = height * percent / 100.0;
            cameras[percent] = renderer->renderToTexture(testing::cameraLikePicture(w, h),
                                                         {0, 0, w, h}, TextureFormat::rgba8);
            masks[percent] = renderer->renderToTexture(testing::cameraLikeMask(w, h), {0, 0, w, h},
                                                       TextureFormat::r8);
            targets[percent] = Texture::make(int(w), int(h), TextureFormat::rgba8);
        }
        device->commandQueue().waitUntilAllCompleted();
        TextureCopyPass copy;
        auto target = Texture::make(width, height, TextureFormat::rgba16f);
        const double before = bench::processCPUSeconds();
        for (int i = 0; i < 40; ++i) {
            CommandBuffer& buffer = device->commandQueue().makeCommandBuffer("bench-copy");
            copy.copy(*background, *target);
            bench::waitForGPU(*device, buffer);
        }
        bareCopyCPUSeconds = (bench::processCPUSeconds() - before) / 40;
    }

    // The R8 mask as the opaque grey image segmentation hands on.
    Image mask(int percent, double dx) const {
        ColorMatrix greyOfRed;
        greyOfRed.r = {1, 0, 0, 0};
        greyOfRed.g = {1, 0, 0, 0};
        greyOfRed.b = {1, 0, 0, 0};
        greyOfRed.a = {0, 0, 0, 0};
        greyOfRed.bias = {0, 0, 0, 1};
        return Image::fromTexture(masks.at(percent))
            .colorMatrixed(greyOfRed)
            .transformed(AffineTransform::translation(dx, 0))
            .cropped(Image::fromTexture(masks.at(percent)).extent());
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

VisualizerFrame frameAt(Scene& s, int percent, int tick, bool withMask) {
    VisualizerFrame frame;
    frame.upstream = Image::fromTexture(s.cameras.at(percent));
    frame.extent = frame.upstream.extent();
    frame.bpm = 120;
    frame.time = 1 + tick / 60.0;
    frame.clock = ClockSnapshot{.positionBeats = tick / 30.0, .isActive = true};
    frame.audio = AudioFrame{.level = 0.5, .low = 0.6, .mid = 0.4, .high = 0.3};
    if (withMask) {
        // The performer sways: the mask moves a little every frame.
        frame.personMask = s.mask(percent, 12 * std::sin(tick * 0.2));
    }
    return frame;
}

void renderLook(benchmark::State& state, const std::shared_ptr<Visualizer>& look) {
    Scene& s = scene();
    Texture* target = bench::warmedLookTarget(state, s.device, look.get(), s.targets);
    if (!target) {
        return;
    }
    const int percent = int(state.range(0));
    int tick = 0;
    auto frameOnce = [&] {
        VisualizerFrame frame = frameAt(s, percent, tick++, look->usesPersonMask());
        CommandBuffer& buffer = s.device->commandQueue().makeCommandBuffer("bench-reactive");
        if (auto layer = look->render(frame)) {
            s.renderer->render(*layer, *target, frame.extent);
        }
        bench::waitForGPU(*s.device, buffer);
        s.main->advance(0.001);  // the fence poll between ticks
    };
    for (int i = 0; i < 3; ++i) {
        frameOnce();  // the first frames may fill the pool, build programs and make slots
    }
    const auto passes = s.renderer->statistics().passes;
    const auto textures = Texture::madeCount();
    const auto shaders = ShaderProgram::compiledCount();
    const double cpuBefore = bench::processCPUSeconds();
    for (auto _ : state) {
        frameOnce();
    }
    const double frames = double(state.iterations());
    const double cpuSeconds = (bench::processCPUSeconds() - cpuBefore) / frames;
    state.counters["barePasses"] = cpuSeconds / s.bareCopyCPUSeconds;
    state.counters["cpuMsPerFrame"] = cpuSeconds * 1000;
    state.counters["passesPerFrame"] = double(s.renderer->statistics().passes - passes) / frames;
    state.counters["texturesMade"] = double(Texture::madeCount() - textures);
    state.counters["shadersCompiled"] = double(ShaderProgram::compiledCount() - shaders);
}

// The main thread's part of one motion sample: a scene's render call on frames 50 ms apart
// (each takes a sample) against the same call on a frame 10 ms later (none), never waiting.
void MaskMotionSample(benchmark::State& state) {
    Scene& s = scene();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    PremiumReactiveSceneVisualizer motion(
        {"viz-premium-constellation-wall", "Premium Constellation Wall"});
    motion.prewarm();
    int tick = 0;
    double sampling = 0, plain = 0;
    std::int64_t samples = 0;
    auto step = [&](bool measure) {
        VisualizerFrame frame = frameAt(s, 100, tick, true);
        frame.time = 1 + tick * 0.05;
        auto start = std::chrono::steady_clock::now();
        const int before = motion.motionSamplesInFlight();
        motion.render(frame);
        const double took = secondsSince(start);
        const bool sampled = motion.motionSamplesInFlight() > before;
        frame.time += 0.01;
        start = std::chrono::steady_clock::now();
        motion.render(frame);
        const double without = secondsSince(start);
        if (measure && sampled) {
            sampling += took;
            plain += without;
            ++samples;
        }
        ++tick;
        // What the GPU does with the sample is not the main thread's; the poll then delivers.
        s.device->finish();
        s.main->advance(0.001);
    };
    for (int i = 0; i < 3; ++i) {
        step(false);
    }
    for (auto _ : state) {
        step(true);
    }
    state.counters["sampleMainThreadMs"] =
        samples ? (sampling - plain) / double(samples) * 1000 : 0;
    state.counters["samplesTaken"] = double(samples);
    state.counters["smoothedMotion"] = motion.smoothedMaskMotion();
}

void BareCopyPass(benchmark::State& state) {
    bench::runBareCopyPass(state, scene());
}

void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3)->Repetitions(3);
    b->ReportAggregatesOnly(true);
}

const std::vector<std::shared_ptr<Visualizer>>& looks() {
    static const auto made = [] {
        std::vector<std::shared_ptr<Visualizer>> list = {
            std::make_shared<BlackoutStrobeGateVisualizer>(),
            std::make_shared<NuclearBloomVisualizer>(),
            std::make_shared<PhantomWhiteMaskVisualizer>(),
            std::make_shared<ChromePetalRiftVisualizer>(),
            std::make_shared<FrameCollapseVisualizer>(),
            std::make_shared<ScanlineTunnelVisualizer>()};
        for (auto& look : PremiumReactiveSceneVisualizers::makeAll()) {
            list.push_back(look);
        }
        for (auto& look : SilhouetteShowPackVisualizers::makeAll()) {
            list.push_back(look);
        }
        return list;
    }();
    return made;
}

std::shared_ptr<Visualizer> lookNamed(const std::string& id) {
    for (const auto& look : looks()) {
        if (look->id() == id) {
            return look;
        }
    }
    return nullptr;
}

const bool registered = [] {
    configure(benchmark::RegisterBenchmark("Reference/BareCopyPass", BareCopyPass));
    configure(benchmark::RegisterBenchmark("MaskMotion/sample", MaskMotionSample));
    const char* fullSizeOnly[] = {"viz-blackout-strobe-gate", "viz-nuclear-bloom",
                                  "viz-phantom-white-mask",   "viz-chrome-petal-rift",
                                  "viz-frame-collapse",       "viz-scanline-tunnel",
                                  "viz-silhouette-corona"};
    const char* atNotches[] = {"viz-faint-backlight-wall", "viz-premium-smoke-engine",
                               "viz-premium-liquid-metal", "viz-premium-feedback-corridor"};
    for (const char* id : fullSizeOnly) {
        configure(benchmark::RegisterBenchmark(
                      (std::string("Look/") + id).c_str(),
                      [id](benchmark::State& state) { renderLook(state, lookNamed(id)); })
                      ->Arg(100));
    }
    for (const char* id : atNotches) {
        configure(benchmark::RegisterBenchmark(
                      (std::string("Look/") + id).c_str(),
                      [id](benchmark::State& state) { renderLook(state, lookNamed(id)); })
                      ->Arg(100)
                      ->Arg(75)
                      ->Arg(50));
    }
    return true;
}();

}  // namespace
}  // namespace lumetra
