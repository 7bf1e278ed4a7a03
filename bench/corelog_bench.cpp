// Cost of recording an event (memory, crash tail; no file) and of one frame's clock snapshot.
#include "Audio/ClockBus.h"
#include "Diagnostics/EventLog.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using lumetra::ClockBus;
using lumetra::EventLog;

// Steady state: 200 entries and a full 64-line tail, so each record drops the oldest line and
// rewrites the whole block.
void BM_EventLogRecordNew(benchmark::State& state) {
    EventLog log;
    std::vector<std::string> texts;
    for (int i = 0; i < 256; ++i) {
        texts.push_back("camera " + std::to_string(i) + " refused: not paired");
    }
    for (const auto& text : texts) {
        log.record("receiver", text);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        log.record("receiver", texts[i++ % texts.size()]);
    }
}
BENCHMARK(BM_EventLogRecordNew);

void BM_EventLogRecordRepeat(benchmark::State& state) {
    EventLog log;
    for (auto _ : state) {
        log.record("control", "OSC rate-limited: messages dropped");
    }
}
BENCHMARK(BM_EventLogRecordRepeat);

void BM_EventLogCopyRawTail(benchmark::State& state) {
    EventLog log;
    for (int i = 0; i < 64; ++i) {
        log.record("server", std::string(150, 'x') + std::to_string(i));
    }
    static char copy[EventLog::rawTailCapacity];
    for (auto _ : state) {
        benchmark::DoNotOptimize(log.copyRawTail(copy, sizeof copy));
    }
}
BENCHMARK(BM_EventLogCopyRawTail);

void BM_ClockBusSnapshot(benchmark::State& state) {
    ClockBus clock;
    clock.updateFromExternal(128, 0.0, 0.0, true);
    double t = lumetra::systemUptime();
    for (auto _ : state) {
        benchmark::DoNotOptimize(clock.snapshot(t));
        t += 1.0 / 60.0;
    }
}
BENCHMARK(BM_ClockBusSnapshot);

}  // namespace
