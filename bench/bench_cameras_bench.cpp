// The main thread's share of one bench-camera tick: 8 cameras on the application's receiver,
// each getting the synthetic demo frame at 1280 x 720 (no demo video in the resources), camera
// 1 on program. "cpuUsPerTick" is the main thread's CPU time of BenchCameraDriver::tick (eight
// images made and handed over), "allocsPerTick" its allocations.

#include "AppDiagnostics/BenchCameraDriver.h"
#include "CountingAllocator.h"
#include "Diagnostics/EventLog.h"
#include "GPUBench.h"
#include "Pairing/PairedDevicesStore.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/RoomReceiver.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

namespace lumetra {
namespace {

void Tick(benchmark::State& state) {
    auto main = std::make_shared<ManualMainQueue>();
    main->adoptCurrentThread();
    const auto folder = std::filesystem::temp_directory_path() /
                        ("lumetra-bench-cameras-bench-" + std::to_string(getpid()));
    EventLog events;
    PairedDevicesStore::Configuration configuration;
    configuration.directory = folder;
    configuration.health = PersistenceHealth::create(main);
    configuration.mainQueue = main;
    auto receiver =
        RoomReceiver::make(PairedDevicesStore::make(configuration), main, main->clock(), &events);
    BenchCameraDriver driver(main.get());
    driver.startIfRequested(receiver, {{"LUMETRA_BENCH_CAMERAS", std::to_string(state.range(0))}},
                            false);
    // Past the start's dissolve, into the steady state.
    main->advance(2.0);
    double cpu = 0;
    std::uint64_t ticks = 0;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const auto before = bench::threadAllocations;
        const double start = bench::threadCPUSeconds();
        driver.tick();
        cpu += bench::threadCPUSeconds() - start;
        allocations += bench::threadAllocations - before;
        ++ticks;
        // The next period: the frame time moves, the receiver runs its timers.
        state.PauseTiming();
        main->advance(BenchCameraDriver::frameInterval);
        state.ResumeTiming();
    }
    state.counters["cpuUsPerTick"] = cpu * 1e6 / double(std::max<std::uint64_t>(1, ticks));
    state.counters["allocsPerTick"] =
        double(allocations) / double(std::max<std::uint64_t>(1, ticks));
    receiver.reset();
    std::filesystem::remove_all(folder);
}

BENCHMARK(Tick)->Arg(8)->Arg(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(
    benchmark::kMicrosecond);

}  // namespace
}  // namespace lumetra
