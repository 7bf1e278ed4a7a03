// Main-thread cost of one diagnostics capture and of rendering it with its redaction: 20 camera
// lines, 200 events and 256 hub entries (targets: capture 1 ms, render 10 ms).
#include "AppDiagnostics/DiagnosticsReport.h"

#include <benchmark/benchmark.h>

namespace {

using namespace lumetra;

// Builds the input both benchmarks share. The result holds a pointer to the caller's event log
// rather than a copy, so the log has to outlive every use of the returned value.
DiagnosticsReport::Sources sources(EventLog& events) {
    DiagnosticsReport::Sources in;
    for (int i = 0; i < 20; ++i) {
        const auto id = "camera-" + std::to_string(i + 1);
        // The index alternates the guest flag, so 10 of the 20 cameras carry it, while all 20
        // display names also go into guestNames.
        in.receiver.cameras.push_back({.identity = id,
                                       .displayName = "Guest camera " + std::to_string(i),
                                       .status = "Live",
                                       .battery = "80% charging",
                                       .isGuestNamed = i % 2 == 0,
                                       .admission = "admitted",
                                       .client = "Lumetra Camera 2.1 (Android 14)"});
        // Uses the same identity as the camera entry, so each health line belongs to a camera in
        // the list.
        in.receiver.streamHealth.push_back(
            {.identity = id, .quality = "good", .bitrateKbps = 2500, .resolution = "1280x720"});
        in.receiver.guestNames.push_back("Guest camera " + std::to_string(i));
    }
    // The modulo keeps every event on an existing camera: i = 37 gives camera-18. With i below
    // 200, i % 250 never wraps, so all 200 texts differ.
    for (int i = 0; i < 200; ++i) {
        events.record("camera", "camera-" + std::to_string(i % 20 + 1) + " joined from 10.0.0." +
                                    std::to_string(i % 250));
    }
    in.eventLog = &events;
    in.moreSecrets = {"join-secret-0123456789", "482913"};
    // Neither these names nor the folder and host below occur in the camera and event texts built
    // above.
    in.userNames = {"ann", "Ann Example"};
    in.homeFolder = "/home/ann";
    in.localHostName = "stage-pc";
    return in;
}

void BM_Capture(benchmark::State& state) {
    EventLog events(200, 0);
    // Built once outside the loop, so that the timing covers the capture and not the string
    // building.
    const auto in = sources(events);
    (void)DiagnosticsReport::SystemFacts::stable();
    for (auto _ : state) {
        benchmark::DoNotOptimize(DiagnosticsReport::capture(in));
    }
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMicrosecond);

void BM_RenderWithRedaction(benchmark::State& state) {
    EventLog events(200, 0);
    auto snapshot = DiagnosticsReport::capture(sources(events));
    // The hub's ring at capacity: 256 entries, of which the report keeps the last 10 failures.
    for (int i = 0; i < 256 && snapshot.recentErrors.size() < 10; ++i) {
        // The size test ends the loop, not the 256: starting from an empty list it appends 10
        // entries and stops.
        snapshot.recentErrors.push_back(
            {WallClockTime{}, "param.set", "invalid_value", "value out of range"});
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(DiagnosticsReport::render(snapshot));
    }
}
BENCHMARK(BM_RenderWithRedaction)->Unit(benchmark::kMicrosecond);

}  // namespace
