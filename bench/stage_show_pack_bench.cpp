// Every stage show look at its defaults over a camera-like picture (an RGBA8 texture, as camera
// frames arrive), its graded layer rendered into an RGBA8 frame, one GPU wait per iteration.
// Each look runs at the render scale's notches: Look/<id>/100 at 1920 × 1080, /75 and /50 at
// 1440 × 810 and 960 × 540 (where the pipeline works once the render scale steps down; the
// looks' pixel lengths follow the width). Beside them, in the same run, Reference/BareCopyPass,
// one full-frame pass copying an RGBA16F texture at 1920 × 1080.
// Counters: passesPerFrame (the renderer's GL passes: the kernel and the grade); cpuMsPerFrame,
// the process's CPU time per frame, which on llvmpipe is the rendering itself and, unlike the
// wall clock, does not grow when other programs load the machine; barePasses, that CPU time
// over a bare copy pass's, measured when the scene is made (goals: 4 for a low-cost look, 8 for
// a medium one), and wallBarePasses, the same of the wall times; and what steady frames made:
// texturesMade and shadersCompiled (both must stay 0).
// Run with --benchmark_filter=/100 for the full-size figures only.

#include "GPUBench.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Visualizers/ConcertPalettes.h"
#include "Visualizers/StageShowPackLook.h"
#include "Visualizers/StageShowPackVisualizers.h"

// The camera-like picture, shared with the tests.
#include "../tests/TestSupport/BuiltinStyleList.h"

#include <algorithm>
#include <chrono>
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
    // The camera picture at each scale, in percent.
    std::map<int, std::shared_ptr<Texture>> cameras;
    std::map<int, std::unique_ptr<Texture>> targets;
    // A bare copy pass at full size: the median wall time and the mean CPU time, in seconds.
    double bareCopySeconds = 0;
    double bareCopyCPUSeconds = 0;

    Scene() : NoiseScene(0) {
        if (!device) {
            return;
        }
        ConcertPalettes::paletteKernel();
        for (int percent : {100, 75, 50}) {
            const double w = width * percent / 100.0, h = height * percent / 100.0;
            cameras[percent] = renderer->renderToTexture(testing::cameraLikePicture(w, h),
                                                         {0, 0, w, h}, TextureFormat::rgba8);
            targets[percent] = Texture::make(int(w), int(h), TextureFormat::rgba8);
        }
        device->commandQueue().waitUntilAllCompleted();
        measureBareCopy();
    }

    void measureBareCopy() {
        TextureCopyPass copy;
        auto target = Texture::make(width, height, TextureFormat::rgba16f);
        std::vector<double> times;
        double cpuBefore = 0;
        for (int i = 0; i < 41; ++i) {
            if (i == 1) {
                cpuBefore = bench::processCPUSeconds();
            }
            auto start = std::chrono::steady_clock::now();
            CommandBuffer& buffer = device->commandQueue().makeCommandBuffer("bench-copy");
            copy.copy(*background, *target);
            bench::waitForGPU(*device, buffer);
            if (i > 0) {
                times.push_back(secondsSince(start));
            }
        }
        std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() / 2),
                         times.end());
        bareCopySeconds = times[times.size() / 2];
        bareCopyCPUSeconds = (bench::processCPUSeconds() - cpuBefore) / double(times.size());
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void renderLook(benchmark::State& state, const std::shared_ptr<Visualizer>& look) {
    Scene& s = scene();
    Texture* target = bench::warmedLookTarget(state, s.device, look.get(), s.targets);
    if (!target) {
        return;
    }
    VisualizerFrame frame;
    frame.upstream = Image::fromTexture(s.cameras.at(int(state.range(0))));
    frame.extent = frame.upstream.extent();
    frame.bpm = 120;
    int tick = 0;
    auto frameOnce = [&] {
        // 60 frames a second at 120 bpm: the beat pulse runs through its whole range.
        frame.time = 1 + tick / 60.0;
        frame.clock = ClockSnapshot{.positionBeats = tick / 30.0, .isActive = true};
        ++tick;
        CommandBuffer& buffer = s.device->commandQueue().makeCommandBuffer("bench-stage-show");
        if (auto layer = look->render(frame)) {
            s.renderer->render(*layer, *target, frame.extent);
        }
        bench::waitForGPU(*s.device, buffer);
    };
    frameOnce();  // the first frame may fill the pool and build pass programs
    const auto passes = s.renderer->statistics().passes;
    const auto textures = Texture::madeCount();
    const auto shaders = ShaderProgram::compiledCount();
    const double cpuBefore = bench::processCPUSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        frameOnce();
    }
    const double frames = double(state.iterations());
    const double cpuSeconds = (bench::processCPUSeconds() - cpuBefore) / frames;
    state.counters["barePasses"] = cpuSeconds / s.bareCopyCPUSeconds;
    state.counters["wallBarePasses"] = secondsSince(start) / frames / s.bareCopySeconds;
    state.counters["cpuMsPerFrame"] = cpuSeconds * 1000;
    state.counters["passesPerFrame"] = double(s.renderer->statistics().passes - passes) / frames;
    state.counters["texturesMade"] = double(Texture::madeCount() - textures);
    state.counters["shadersCompiled"] = double(ShaderProgram::compiledCount() - shaders);
}

void BareCopyPass(benchmark::State& state) {
    bench::runBareCopyPass(state, scene());
}

void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3)->Repetitions(5);
    b->ReportAggregatesOnly(true);
}

// The pack, made on first use, as the pipeline makes it once.
const std::shared_ptr<Visualizer>& lookNamed(const std::string& id) {
    static const auto looks = StageShowPackVisualizers::makeAll();
    for (const auto& look : looks) {
        if (look->id() == id) {
            return look;
        }
    }
    static const std::shared_ptr<Visualizer> none;
    return none;
}

const bool registered = [] {
    configure(benchmark::RegisterBenchmark("Reference/BareCopyPass", BareCopyPass));
    // The pack's table gives the names before main, without making a look.
    auto tables = StageShowPackVisualizers::lowCostLooks();
    for (auto& look : StageShowPackVisualizers::mediumCostLooks()) {
        tables.push_back(std::move(look));
    }
    for (const auto& look : tables) {
        const char* cost = look.cost == PerformanceCost::low ? "low" : "medium";
        auto* b = benchmark::RegisterBenchmark(
            ("Look/" + look.id + "/" + cost).c_str(),
            [id = look.id](benchmark::State& state) { renderLook(state, lookNamed(id)); });
        configure(b->Arg(100)->Arg(75)->Arg(50));
    }
    return true;
}();

}  // namespace
}  // namespace lumetra
