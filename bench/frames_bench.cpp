// Recording a frame time must not allocate, nor may a camera frame that is coalesced in its
// mailbox: every operator new in this program is counted, and each benchmark reports the
// allocations per iteration it saw.
#include "CameraBookkeeping/CaptureLatencyMeter.h"
#include "Concurrency/LatestFrameMailbox.h"
#include "Diagnostics/FrameTimeAggregator.h"
#include "Render/TickAccumulator.h"

#include "CountingAllocator.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

using lumetra::bench::allocations;

namespace {

void reportAllocations(benchmark::State& state, std::uint64_t before) {
    const auto counted = allocations.load() - before;
    state.counters["allocs_per_iter"] =
        benchmark::Counter(static_cast<double>(counted) / static_cast<double>(state.iterations()));
}

void BM_FrameTimeAggregatorRecord(benchmark::State& state) {
    lumetra::FrameTimeAggregator aggregator(240);
    std::int64_t tick = 0;
    double at = 1000.0;
    const auto before = allocations.load();
    for (auto _ : state) {
        aggregator.record(0.004 + (tick % 7) * 0.001, tick / 2, at);
        ++tick;
        at += 1.0 / 120;
    }
    reportAllocations(state, before);
    benchmark::DoNotOptimize(aggregator.averageMs());
}
BENCHMARK(BM_FrameTimeAggregatorRecord);

// The performance monitor's read: average, percentile and rate over a full ring.
void BM_FrameTimeAggregatorStatistics(benchmark::State& state) {
    lumetra::FrameTimeAggregator aggregator(240);
    for (int i = 0; i < 240; ++i) {
        aggregator.record(0.001 * (i % 17), i, 1000.0 + i / 60.0);
    }
    const auto before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(aggregator.averageMs());
        benchmark::DoNotOptimize(aggregator.p95Ms());
        benchmark::DoNotOptimize(aggregator.effectiveFPS(1004.0));
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_FrameTimeAggregatorStatistics);

// A camera's capture latency on every frame: after the ring's first 120 entries, a million more
// recordings overwrite in place.
void BM_CaptureLatencyMeterRecord(benchmark::State& state) {
    lumetra::CaptureLatencyMeter meter(120);
    double at = 1000.0;
    for (int i = 0; i < 120; ++i, at += 1.0 / 30) {
        meter.record(at - 0.030, at);
    }
    const auto before = allocations.load();
    for (auto _ : state) {
        meter.record(at - 0.030 - (static_cast<int>(at) % 5) * 0.001, at);
        at += 1.0 / 30;
    }
    reportAllocations(state, before);
    benchmark::DoNotOptimize(meter.capacity());
}
BENCHMARK(BM_CaptureLatencyMeterRecord)->Iterations(1'000'000);

// Shows that the counting sees allocations: one vector per iteration reads 1.
void BM_AllocationCounterControl(benchmark::State& state) {
    const auto before = allocations.load();
    for (auto _ : state) {
        std::vector<double> samples(240);
        benchmark::DoNotOptimize(samples.data());
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_AllocationCounterControl);

struct CPUFrame {
    int sequence = 0;
};
using FramePointer = std::shared_ptr<const CPUFrame>;
using Mailbox = lumetra::LatestFrameMailbox<FramePointer>;

// A decoder thread that outruns the main thread: every submit after the first replaces the
// pending frame.
void BM_MailboxSubmitCoalesced(benchmark::State& state) {
    Mailbox::WorkItem scheduled;
    auto mailbox = Mailbox::make([&](Mailbox::WorkItem item) { scheduled = std::move(item); });
    const auto frame = std::make_shared<const CPUFrame>();
    mailbox->submit(frame);
    const auto before = allocations.load();
    for (auto _ : state) {
        mailbox->submit(frame);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_MailboxSubmitCoalesced);

// A main thread that keeps up: each frame schedules one delivery and is delivered. What this
// allocates is the scheduled work item.
void BM_MailboxSubmitAndDeliver(benchmark::State& state) {
    Mailbox::WorkItem scheduled;
    auto mailbox = Mailbox::make([&](Mailbox::WorkItem item) { scheduled = std::move(item); });
    int delivered = 0;
    mailbox->setOnFrame([&](FramePointer) { ++delivered; });
    const auto frame = std::make_shared<const CPUFrame>();
    const auto before = allocations.load();
    for (auto _ : state) {
        mailbox->submit(frame);
        scheduled();
    }
    reportAllocations(state, before);
    benchmark::DoNotOptimize(delivered);
}
BENCHMARK(BM_MailboxSubmitAndDeliver);

void BM_TickAccumulatorAdvance(benchmark::State& state) {
    lumetra::TickAccumulator accumulator{1.0 / 120, 4};
    double dt = 1.0 / 60;
    for (auto _ : state) {
        benchmark::DoNotOptimize(accumulator.advance(dt));
        dt = dt > 0.02 ? 1.0 / 90 : dt + 0.0001;
    }
}
BENCHMARK(BM_TickAccumulatorAdvance);

}  // namespace
