/*
 * Covers the performance snapshot and the provider that fills it. Encoding turns the fields into
 * one line of JSON with sorted keys, rounded to two decimals. The provider reads its sources anew
 * for each snapshot and does not keep the performance monitor or the receiver alive, so their
 * fields fall back to defaults once the owner lets go. Fake clocks, memory and CPU readings make
 * the values exact.
 */
#include "Diagnostics/PerfSnapshot.h"

#include "AppDiagnostics/LivePerfProvider.h"
#include "AppDiagnostics/PerformanceMonitor.h"
#include "Diagnostics/FrameTimeAggregator.h"
#include "Diagnostics/MainQueueLatencyMonitor.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/ProgramReceiverFixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include <limits>
#include <memory>

namespace lumetra {
namespace {

TEST(PerfSnapshot, EncodesNineteenSortedKeysRoundedAndFinite) {
    PerfSnapshot snapshot;
    snapshot.renderFPS = 59.995;
    snapshot.frameP95Ms = 16.664;
    // JSON has no form for infinity or NaN, so both are written as 0.
    snapshot.footprintMB = std::numeric_limits<double>::infinity();
    snapshot.gpuMsPerFrame = std::numeric_limits<double>::quiet_NaN();
    snapshot.cameraReceiveFPS = {{"b-cam", 29.999}, {"a-cam", -0.005}};
    snapshot.usbCaptureDropped = {{"usb-1", 3}};
    const std::string text = snapshot.encoded();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Order and rounding are checked on the raw text, because the parser sorts keys itself. A half
    // rounds away from zero: −0.005 becomes −0.01.
    EXPECT_TRUE(text.starts_with(R"({"cameraReceiveFPS":{"a-cam":-0.01,"b-cam":30.0},)")) << text;
    const auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json.size(), 19u);
    EXPECT_EQ(json["renderFPS"], 60.0);
    EXPECT_EQ(json["frameP95Ms"], 16.66);
    EXPECT_EQ(json["footprintMB"], 0.0);
    EXPECT_EQ(json["gpuMsPerFrame"], 0.0);
    // Fields that were not set keep their defaults, and a render scale defaults to 1 rather than
    // 0.
    EXPECT_EQ(json["renderScale"], 1.0);
    EXPECT_EQ(json["thermalState"], "unknown");
    EXPECT_EQ(json["serverState"], "idle");
    EXPECT_EQ(json["usbCaptureDropped"]["usb-1"], 3);
}

TEST(LivePerfProvider, ReadsTheMonitorWhileItLivesAndEmptyValuesAfter) {
    // Starting at 100 shows that uptime counts from the monitor's creation: after 2.5 s it must
    // read 2.5, not 102.5.
    ManualMainQueue queue{100.0};
    FrameTimeAggregator frames{240};
    PerformanceMonitor::Options options;
    options.clock = queue.clock();
    // 300 shifted by 20 bits is 300 × 1048576 bytes, which the snapshot reports as 300.
    options.memoryProvider = [] { return std::uint64_t{300} << 20; };
    options.cpuTimeProvider = [] { return 1.0; };
    options.mainQueueLatencyMonitor = std::make_shared<MainQueueLatencyMonitor>(
        queue.clock(), MainQueueLatencyMonitor::HopScheduler{}, &queue);
    options.queue = &queue;
    auto monitor = std::make_shared<PerformanceMonitor>(frames, std::move(options));
    std::int64_t dropped = 7;
    LivePerfProvider provider({.performance = monitor,
                               .thermalState = [] { return ThermalState::serious; },
                               .recordingFramesDropped = [&] { return dropped; }});
    queue.advance(2.5);
    auto snapshot = provider.perfSnapshot();
    EXPECT_DOUBLE_EQ(snapshot.uptimeSeconds, 2.5);
    EXPECT_EQ(snapshot.footprintMB, 300);
    EXPECT_EQ(snapshot.peakFootprintMB, 300);
    EXPECT_EQ(snapshot.thermalState, "serious");
    // This limit is read from the running process, so no exact value can be expected.
    EXPECT_GT(snapshot.fdSoftLimit, 0);
    EXPECT_EQ(snapshot.recordingFramesDropped, 7);
    dropped = 9;
    // The callback is asked again for each snapshot, so a changed count shows at once.
    EXPECT_EQ(provider.perfSnapshot().recordingFramesDropped, 9);

    // Drops the test's reference. Had the provider kept one of its own, uptime would still read
    // 2.5.
    monitor.reset();
    snapshot = provider.perfSnapshot();
    EXPECT_EQ(snapshot.uptimeSeconds, 0);
    EXPECT_EQ(snapshot.footprintMB, 0);
    EXPECT_EQ(snapshot.renderScale, 1);
    EXPECT_EQ(snapshot.camerasConnected, 0);
    EXPECT_TRUE(snapshot.cameraReceiveFPS.empty());
}

class LivePerfProviderCameras : public testing::ProgramReceiverFixture {};

TEST_F(LivePerfProviderCameras, ShowsEachCamerasRateWhatTheProgramShowsAndTheServer) {
    for (const auto* identity : {"a", "b", "c", "d"}) {
        joinRemote(identity);
    }
    std::string server = "starting";
    LivePerfProvider provider({.receiver = receiver, .serverState = [&] { return server; }});
    receiver->setCameraMix({"a", "b", "c", "d"});
    // One second of frames: 10 from a, b and c, 5 from d.
    for (int step = 0; step < 10; ++step) {
        for (const auto* identity : {"a", "b", "c"}) {
            feed(identity);
        }
        // Steps 0, 2, 4, 6 and 8 give d five frames in the second.
        if (step % 2 == 0) {
            feed("d");
        }
        queue->advance(0.1);
    }
    // Moves a little past the full second that the ten steps of 0.1 s add up to.
    queue->advance(0.05);
    auto snapshot = provider.perfSnapshot();
    EXPECT_EQ(snapshot.camerasConnected, 4);
    EXPECT_EQ(snapshot.camerasShown, 4);
    EXPECT_EQ(snapshot.cameraReceiveFPS,
              (std::map<std::string, double>{{"a", 10}, {"b", 10}, {"c", 10}, {"d", 5}}));
    EXPECT_EQ(snapshot.serverState, "starting");

    // d goes silent: it stays listed at 0 and leaves the mix's picture once stalled.
    server = "running";
    // Only a, b and c are fed here, so d stalls while staying connected.
    run(3, {"a", "b", "c"});
    snapshot = provider.perfSnapshot();
    EXPECT_EQ(snapshot.cameraReceiveFPS.at("d"), 0);
    EXPECT_EQ(snapshot.cameraReceiveFPS.at("a"), 10);
    EXPECT_EQ(snapshot.camerasShown, 3);
    EXPECT_EQ(snapshot.serverState, "running");

    receiver->setCameraProgram({"b"}, "b");
    // A program of b alone shows one camera, however many are connected.
    EXPECT_EQ(provider.perfSnapshot().camerasShown, 1);
    // No camera named gone has joined, so only a and c can count. Once active, the composition
    // replaces b as the source of the number shown.
    receiver->setCompositionProgramIdentities({"a", "c", "gone"});
    receiver->setCompositionProgramActive(true);
    EXPECT_EQ(provider.perfSnapshot().camerasShown, 2) << "the composition's delivering cameras";

    // The provider does not keep the receiver alive either, so its rates and counts are cleared.
    receiver.reset();
    snapshot = provider.perfSnapshot();
    EXPECT_EQ(snapshot.camerasShown, 0);
    EXPECT_TRUE(snapshot.cameraReceiveFPS.empty());
}

}  // namespace
}  // namespace lumetra
