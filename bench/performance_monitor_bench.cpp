// One sample of the performance monitor, with its real CPU and footprint queries and a
// render-scale controller in auto: it must not allocate in the steady state (every operator
// new in this program is counted; allocs_per_iter should read 0) and stays far below a
// millisecond of the main thread's second.
#include "AppDiagnostics/PerformanceMonitor.h"
#include "Diagnostics/FrameTimeAggregator.h"
#include "Diagnostics/MainQueueLatencyMonitor.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Render/RenderScaleController.h"

#include "CountingAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

using lumetra::bench::allocations;

namespace {

void BM_PerformanceMonitorSample(benchmark::State& state) {
    lumetra::ManualMainQueue queue;
    lumetra::FrameTimeAggregator frames(240);
    for (int i = 0; i < 240; ++i) {
        frames.record(0.004 + (i % 7) * 0.001, i, queue.now() - 1 + i / 240.0);
    }
    lumetra::RenderScaleController renderScale(lumetra::RenderScaleController::Mode::automatic,
                                               lumetra::HardwareProfile::Tier::standard, {},
                                               queue.clock());
    lumetra::PerformanceMonitor::Options options;
    options.renderScaleController = &renderScale;
    options.mainQueueLatencyMonitor = std::make_shared<lumetra::MainQueueLatencyMonitor>(
        queue.clock(), lumetra::MainQueueLatencyMonitor::HopScheduler{}, &queue);
    options.clock = queue.clock();
    options.activeCameraCountProvider = [] { return std::int64_t{2}; };
    options.gpuTimeMsProvider = [] { return 6.0; };
    options.queue = &queue;
    lumetra::PerformanceMonitor monitor(frames, std::move(options));
    // Warm-up: the controller's windows reach their size.
    for (int i = 0; i < 16; ++i) {
        monitor.sample();
    }
    const auto before = allocations.load();
    for (auto _ : state) {
        monitor.sample();
    }
    state.counters["allocs_per_iter"] = benchmark::Counter(
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
    benchmark::DoNotOptimize(monitor.processCPUPercent());
}
BENCHMARK(BM_PerformanceMonitorSample);

}  // namespace
