// The flash guard's per-frame cost and one frame of a compute visualizer, at 1920 × 1080:
//   FlashGuardAnalyzerPerFrame: what the main thread spends per frame: encode the analyser's
//     dispatch into the frame's command buffer, commit, let the main queue's fence poll run,
//     take the newest measurement and run the detector on it. The GPU is never waited for;
//     "measuredPerFrame" is the share of frames whose measurement came back (the rest found
//     all three buffers in flight), "allocsPerFrame" the operator new calls per frame (of
//     which "guardAllocsPerFrame" in the encoding, the slot and the detector; the rest is the
//     command queue's poll scheduling on the main queue);
//   FlashGuardAnalyzerRoundTrip: the same dispatch waited for, with its GPU time ("gpuMs");
//   ReadbackProgramFrame: the per-tick read-back of a 1920 × 1080 RGBA8 frame through the
//     read-back ring (three buffers), never waited for: the main thread's cost per tick, and
//     "deliveredPerFrame", the share of ticks whose pixels arrived;
//   ComputeVisualizerFrame: one frame of the test compute visualizer (person mask, camera
//     texture, two compute passes), waited for, at 1920 × 1080 and 960 × 540.
//   BareComputePass: one compute pass that only writes every pixel of an RGBA16F texture in
//     16 × 16 work groups, the floor of a compute visualizer's passes;
//   BareCopyPass: the GPU layer's bare full-frame pass (as in image_layer_bench), the floor the
//     figures above are read against, measured in the same run.

#include "CountingAllocator.h"
#include "GPUBench.h"
#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/ComputeLibrary.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/ReadbackRing.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Render/FlashGuard.h"
#include "Render/FlashGuardAnalyzer.h"
#include "Render/GLRenderContext.h"
#include "TestSupport/TestComputeVisualizer.h"

#include <benchmark/benchmark.h>

namespace lumetra {
namespace {

using bench::allocations;
using bench::height;
using bench::width;

struct Setup {
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    GPUDevice* device = nullptr;
    std::shared_ptr<Texture> frame;

    Setup() {
        MainQueue::setShared(main);
        device = GLRenderContext::device();
        if (!device) {
            return;
        }
        std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
        for (std::size_t i = 0; i < rgba.size(); ++i) {
            rgba[i] = std::uint8_t(i * 7 % 251);
        }
        frame = Texture::make(width, height, TextureFormat::rgba8);
        frame->uploadRGBA8(rgba);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void FlashGuardAnalyzerPerFrame(benchmark::State& state) {
    Setup& s = setup();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    auto slot = std::make_shared<FlashGuard::MeasurementSlot>();
    auto analyzer = FlashGuardAnalyzer::make(*s.device, slot);
    FlashGuard::Detector detector;
    CommandQueue& queue = s.device->commandQueue();
    std::int64_t index = 0;
    std::uint64_t readings = 0;
    std::uint64_t guardAllocations = 0;
    auto frame = [&] {
        CommandBuffer& buffer = queue.makeCommandBuffer("shared-composite");
        std::uint64_t before = allocations.load();
        analyzer->encode(*s.frame, buffer, ++index);
        guardAllocations += allocations.load() - before;
        buffer.commit();
        // The main queue's fence poll, as it runs between display ticks; the measurement is
        // read in the completed handler it runs.
        s.main->advance(0.001);
        before = allocations.load();
        if (auto reading = slot->takeNew()) {
            ++readings;
            detector.observe(reading->luma, reading->red, double(index) / 60, true, true, true);
        }
        guardAllocations += allocations.load() - before;
    };
    for (int i = 0; i < 10; ++i) {
        frame();
    }
    readings = 0;
    guardAllocations = 0;
    std::uint64_t allocationsBefore = allocations.load();
    for (auto _ : state) {
        frame();
    }
    auto frames = double(state.iterations());
    state.counters["measuredPerFrame"] = double(readings) / frames;
    state.counters["allocsPerFrame"] = double(allocations.load() - allocationsBefore) / frames;
    state.counters["guardAllocsPerFrame"] = double(guardAllocations) / frames;
    queue.waitUntilAllCompleted();
}

void FlashGuardAnalyzerRoundTrip(benchmark::State& state) {
    Setup& s = setup();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    auto slot = std::make_shared<FlashGuard::MeasurementSlot>();
    auto analyzer = FlashGuardAnalyzer::make(*s.device, slot);
    CommandQueue& queue = s.device->commandQueue();
    std::int64_t index = 0;
    double gpuSeconds = 0;
    for (auto _ : state) {
        CommandBuffer& buffer = queue.makeCommandBuffer("shared-composite");
        analyzer->encode(*s.frame, buffer, ++index);
        buffer.addCompletedHandler(
            [&](const CommandBuffer& b) { gpuSeconds += b.gpuEndTime() - b.gpuStartTime(); });
        buffer.waitUntilCompleted();
        benchmark::DoNotOptimize(slot->takeNew());
    }
    state.counters["gpuMs"] = gpuSeconds * 1000 / double(state.iterations());
}

void ReadbackProgramFrame(benchmark::State& state) {
    Setup& s = setup();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    std::uint64_t delivered = 0;
    ReadbackRing ring(3, [&](const Readback& r) {
        delivered += r.succeeded;
        benchmark::DoNotOptimize(r.bytes.data());
    });
    CommandQueue& queue = s.device->commandQueue();
    std::int64_t index = 0;
    auto frame = [&] {
        CommandBuffer& buffer = queue.makeCommandBuffer("stream-snapshot");
        ring.readTexture(buffer, *s.frame, 0, 0, width, height, ReadbackFormat::rgba8,
                         {++index, 0});
        buffer.commit();
        s.main->advance(0.001);
    };
    for (int i = 0; i < 10; ++i) {
        frame();
    }
    delivered = 0;
    for (auto _ : state) {
        frame();
    }
    state.counters["deliveredPerFrame"] = double(delivered) / double(state.iterations());
    queue.waitUntilAllCompleted();
}

void ComputeVisualizerFrame(benchmark::State& state) {
    Setup& s = setup();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    Rect extent{0, 0, double(state.range(0)), double(state.range(1))};
    testing::TestComputeVisualizer visualizer("viz-bench-compute",
                                              testing::TestComputeVisualizer::Source::good, true);
    VisualizerFrame frame;
    frame.extent = extent;
    frame.upstream = Image::fromTexture(s.frame);
    frame.personMask =
        Image::constantColor(Color::white())
            .cropped({extent.width / 4, extent.height / 4, extent.width / 2, extent.height / 2});
    CommandQueue& queue = s.device->commandQueue();
    double time = 1;
    for (int i = 0; i < 3; ++i) {
        frame.time = time += 1.0 / 60;
        visualizer.render(frame);
    }
    queue.waitUntilAllCompleted();
    std::uint64_t madeBefore = Texture::madeCount();
    for (auto _ : state) {
        frame.time = time += 1.0 / 60;
        benchmark::DoNotOptimize(visualizer.render(frame));
        queue.waitUntilAllCompleted();
    }
    state.counters["texturesMade"] = double(Texture::madeCount() - madeBefore);
}

// Real time, at least 2 s, five repetitions summed up.
void medianOfFive(benchmark::internal::Benchmark* b) {
    b->UseRealTime()->MinTime(2)->Repetitions(5)->ReportAggregatesOnly(true);
}

void BareCopyPass(benchmark::State& state) {
    setup();
    static bench::NoiseScene scene(0);
    bench::runBareCopyPass(state, scene);
}

void BareComputePass(benchmark::State& state) {
    Setup& s = setup();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    auto library = ComputeLibrary::compile(R"(
layout(rgba16f, binding = 0) writeonly uniform image2D target;
void fill() { imageStore(target, ivec2(gl_GlobalInvocationID.xy), vec4(0.5)); })");
    auto program = (*library)->makeComputePipeline("fill");
    auto target = Texture::make(width, height, TextureFormat::rgba16f);
    for (auto _ : state) {
        CommandBuffer& buffer = s.device->commandQueue().makeCommandBuffer("bench-compute");
        dispatchCompute(**program, *target);
        buffer.waitUntilCompleted();
    }
}

BENCHMARK(BareComputePass)->Apply(medianOfFive)->Unit(benchmark::kMillisecond);
BENCHMARK(BareCopyPass)->Apply(medianOfFive)->Unit(benchmark::kMillisecond);
BENCHMARK(FlashGuardAnalyzerPerFrame)->Apply(medianOfFive)->Unit(benchmark::kMicrosecond);
BENCHMARK(FlashGuardAnalyzerRoundTrip)->Apply(medianOfFive)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadbackProgramFrame)->Apply(medianOfFive)->Unit(benchmark::kMicrosecond);
BENCHMARK(ComputeVisualizerFrame)
    ->Args({1920, 1080})
    ->Args({960, 540})
    ->Apply(medianOfFive)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumetra
