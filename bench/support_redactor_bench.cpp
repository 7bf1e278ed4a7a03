// Cost of masking a 1,000,000-byte crash report with 3 host, 5 guest and 2 user names (one core;
// the support bundle's largest single text).
#include "Diagnostics/SupportRedactor.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using lumetra::RedactionContext;
using lumetra::SupportRedactor;

// Cycles through five sample lines until the text reaches 1,000,000 bytes, so names, addresses and
// identifiers recur evenly from start to end and each run gets the same input.
std::string crashReport() {
    const std::vector<std::string> lines{
        "Thread 3 Crashed:: camera-3 decode  0x00007ff8a1b2c3d4 lumetra + 1234567\n",
        "  frame #12: /home/alice/.local/share/lumetra/Logs at stagebox.local\n",
        "  peer 192.168.1.44:7881 wan 81.2.69.160 via 2a02:8070:aa::1 (Marta's iPhone)\n",
        "  \"incident_id\" : \"6B2F0E9A-1C4D-4E5F-8A9B-0C1D2E3F4A5B\", \"userID\" : 1000,\n",
        "  Machine ID: 0123456789abcdef0123456789abcdef  at 2026-12-17T02:41:21Z\n",
    };
    std::string text;
    for (std::size_t i = 0; text.size() < 1'000'000; ++i) {
        text += lines[i % lines.size()];
    }
    // The last appended line can overshoot the target, so the text is cut to the exact size,
    // possibly in mid-line.
    text.resize(1'000'000);
    return text;
}

void BM_RedactMegabyteCrashReport(benchmark::State& state) {
    const std::string report = crashReport();
    RedactionContext context;
    context.hostNames = {"stagebox.local", "stagebox", "Stage Box"};
    context.guestNames = {"Marta's iPhone", "Bob", "Stage Left", "Pixel 7", "Front Cam"};
    context.userNames = {"alice", "Alice Doe"};
    context.homeFolder = "/home/alice";
    // Neither string occurs in the generated report, so this input holds no secret to replace.
    const std::vector<std::string> secrets{"api-secret-0123456789", "control-token-abcdef"};
    for (auto _ : state) {
        auto result = SupportRedactor::redact(report, context, secrets);
        // The second pass reads the output of the first, so the measured time covers both in
        // sequence.
        result.text = SupportRedactor::redactCrashReportIdentifiers(result.text);
        benchmark::DoNotOptimize(result);
    }
    // Throughput counts input bytes, whatever length the redacted text has.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(report.size()));
}
BENCHMARK(BM_RedactMegabyteCrashReport)->Unit(benchmark::kMillisecond);

}  // namespace
