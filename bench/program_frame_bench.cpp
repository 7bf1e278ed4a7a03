// One display tick's program picture at 1920 × 1080 and at the render scale's half notch
// (range 100 or 50, percent), through the starting stack (the built-in catalogue, "passthrough"
// alone), beside the GPU layer's floor measured in the same run:
//   BareCopyPass: one full-target pass copying an RGBA16F texture;
//   ReadBackRGBA8: the image layer's synchronous read of a 1920 × 1080 frame into memory;
//   ComposeOnly: the stack composed and rendered into the RGBA8 composite, waited for;
//   ComposeReadbackSynchronous: the same read back into memory at once (the GPU waited for);
//   ComposeReadbackBuffered: the per-tick composer as the views use it (composite, one
//     read-back through the ring of fenced pixel-pack buffers, the fence poll on the main
//     queue), paced at 60 ticks a second. Its time is the main thread's wall time per tick, never
//     waited for; "mainThreadCpuMs" is that thread's CPU time, "deliveredPerTick" the share of
//     ticks whose frame arrived, "skippedPerTick" the share refused with every buffer in flight,
//     "composeWallMs" the wall time up to the commit (before the fence poll), and
//     "composerAllocsPerTick" what the composer and the poll allocate on the main thread (the
//     stack's image recipe excluded; the shader warm-up thread, which compiles the catalogue's
//     kernels during the first seconds, is not counted), after 70 ticks of warm-up.
// Read the medians; "beyond composing" is ComposeReadbackBuffered's time less ComposeOnly's
// mainThreadCpuMs.

#include "CountingAllocator.h"
#include "GPUBench.h"
#include "LiveStack/BuiltInCatalogue.h"
#include "LiveStack/StylePipeline.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Program/FrameComposer.h"
#include "Program/ProgramFrameSource.h"
#include "Render/FrameClock.h"
#include "Render/GLRenderContext.h"
#include "TestSupport/FakeCameraReceiver.h"

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace lumetra {
namespace {

using bench::frame;
using bench::height;
using bench::width;

double threadCPUSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Scene : bench::NoiseScene {
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::filesystem::path defaultsFile =
        std::filesystem::temp_directory_path() /
        ("lumetra-program-frame-bench-" + std::to_string(getpid()) + ".json");
    UserDefaults defaults{defaultsFile};
    Image source;

    Scene() : NoiseScene(0) {
        MainQueue::setShared(main);
        main->adoptCurrentThread();
        if (device) {
            source = Image::fromTexture(background);
        }
    }
    ~Scene() { std::filesystem::remove(defaultsFile); }

    std::unique_ptr<StylePipeline> pipeline(std::int64_t percent) {
        StylePipelineServices services{.defaults = &defaults, .mainQueue = main.get()};
        auto made = std::make_unique<StylePipeline>(HardwareProfile::Tier::standard,
                                                    std::make_shared<MonotonicFrameClock>(),
                                                    systemWallClock(), false, services);
        made->renderScaleController().setMode(percent == 50 ? RenderScaleController::Mode::half
                                                            : RenderScaleController::Mode::full);
        return made;
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void medianOfFive(benchmark::internal::Benchmark* b) {
    b->UseRealTime()->MinTime(2)->Repetitions(5)->ReportAggregatesOnly(true);
}

#define REQUIRE_DEVICE(s)                     \
    if (!(s).device) {                        \
        state.SkipWithError("no GPU device"); \
        return;                               \
    }

void BareCopyPass(benchmark::State& state) {
    bench::runBareCopyPass(state, scene());
}

void ReadBackRGBA8(benchmark::State& state) {
    Scene& s = scene();
    REQUIRE_DEVICE(s);
    std::vector<std::uint8_t> out(std::size_t(width) * height * 4);
    for (auto _ : state) {
        CommandBuffer& buffer = s.device->commandQueue().makeCommandBuffer("stream-snapshot");
        s.renderer->renderToRGBA8(s.source, frame, out);
        bench::waitForGPU(*s.device, buffer);
        benchmark::DoNotOptimize(out.data());
    }
}

// The composed picture turned upside down into an RGBA8 target, as the composer renders it.
void renderComposite(Scene& s, const Image& image, Texture& target) {
    const Rect e = image.extent();
    s.renderer->render(image.transformed(AffineTransform::translation(-e.x, -e.y)
                                             .then(AffineTransform{1, 0, 0, -1, 0, e.height})),
                       target, {0, 0, e.width, e.height});
}

void ComposeOnly(benchmark::State& state) {
    Scene& s = scene();
    REQUIRE_DEVICE(s);
    auto pipeline = s.pipeline(state.range(0));
    const Rect e = pipeline->applyPipeline(s.source).extent();
    auto target = Texture::make(int(e.width), int(e.height), TextureFormat::rgba8);
    double cpu = 0;
    for (auto _ : state) {
        const double start = threadCPUSeconds();
        CommandBuffer& buffer = s.device->commandQueue().makeCommandBuffer("shared-composite");
        renderComposite(s, pipeline->applyPipeline(s.source), *target);
        buffer.commit();
        cpu += threadCPUSeconds() - start;
        bench::waitForGPU(*s.device, buffer);
    }
    state.counters["mainThreadCpuMs"] = cpu * 1000 / double(state.iterations());
}

void ComposeReadbackSynchronous(benchmark::State& state) {
    Scene& s = scene();
    REQUIRE_DEVICE(s);
    auto pipeline = s.pipeline(state.range(0));
    const Rect e = pipeline->applyPipeline(s.source).extent();
    std::vector<std::uint8_t> out(std::size_t(e.width * e.height * 4));
    for (auto _ : state) {
        CommandBuffer& buffer = s.device->commandQueue().makeCommandBuffer("shared-composite");
        s.renderer->renderToRGBA8(pipeline->applyPipeline(s.source), e, out);
        bench::waitForGPU(*s.device, buffer);
        benchmark::DoNotOptimize(out.data());
    }
}

void ComposeReadbackBuffered(benchmark::State& state) {
    Scene& s = scene();
    REQUIRE_DEVICE(s);
    auto pipeline = s.pipeline(state.range(0));
    auto receiver = std::make_shared<testing::FakeCameraReceiver>();
    receiver->latest = s.source;
    FrameComposer composer;
    std::int64_t tick = 0;
    // One paced tick: programFrame in its two steps, so that the composer's own allocations
    // (from the composite through the fence poll) are counted apart from the stack's recipe.
    std::uint64_t composerAllocations = 0;
    double composeWall = 0;
    double next = wallSeconds();
    auto paced = [&] {
        const double wall = wallSeconds();
        const std::optional<Image> image = composer.programImage(++tick, [&] {
            return ProgramFrameSource::composeProgramImage(receiver, pipeline.get(), nullptr);
        });
        const auto allocationsBefore = bench::threadAllocations;
        benchmark::DoNotOptimize(
            composer.compositedImage(tick, FrameComposer::programContext, image));
        benchmark::DoNotOptimize(composer.latestFrame());
        const double composed = wallSeconds();
        // The fence poll the main queue runs between ticks.
        s.main->advance(0.001);
        composerAllocations += bench::threadAllocations - allocationsBefore;
        composeWall += composed - wall;
        const double elapsed = wallSeconds() - wall;
        next += 1.0 / 60;
        std::this_thread::sleep_for(std::chrono::duration<double>(next - wallSeconds()));
        return elapsed;
    };
    // Warm: programs compiled, textures, buffers and frames made; then a second of paced ticks,
    // so that the pools of command buffers and CPU frames reach the depth this load keeps in
    // flight.
    for (int i = 0; i < 10; ++i) {
        composer.programFrame(++tick, receiver, pipeline.get(), nullptr);
        s.device->commandQueue().waitUntilAllCompleted();
    }
    next = wallSeconds();
    for (int i = 0; i < 60; ++i) {
        paced();
    }
    composerAllocations = 0;
    composeWall = 0;
    const auto delivered = composer.readbackDeliveredCount();
    const auto skipped = composer.readbackSkippedCount();
    double cpu = 0;
    for (auto _ : state) {
        const double start = threadCPUSeconds();
        const double elapsed = paced();
        cpu += threadCPUSeconds() - start;
        state.SetIterationTime(elapsed);
    }
    const double ticks = double(state.iterations());
    state.counters["mainThreadCpuMs"] = cpu * 1000 / ticks;
    state.counters["composeWallMs"] = composeWall * 1000 / ticks;
    state.counters["composerAllocsPerTick"] = double(composerAllocations) / ticks;
    state.counters["deliveredPerTick"] =
        double(composer.readbackDeliveredCount() - delivered) / ticks;
    state.counters["skippedPerTick"] = double(composer.readbackSkippedCount() - skipped) / ticks;
    s.device->commandQueue().waitUntilAllCompleted();
}

BENCHMARK(BareCopyPass)->Apply(medianOfFive)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadBackRGBA8)->Apply(medianOfFive)->Unit(benchmark::kMillisecond);
BENCHMARK(ComposeOnly)->Arg(100)->Arg(50)->Apply(medianOfFive)->Unit(benchmark::kMillisecond);
BENCHMARK(ComposeReadbackSynchronous)
    ->Arg(100)
    ->Arg(50)
    ->Apply(medianOfFive)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ComposeReadbackBuffered)
    ->Arg(100)
    ->Arg(50)
    ->UseManualTime()
    ->Iterations(180)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumetra
