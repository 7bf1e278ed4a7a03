#include "Diagnostics/PerfSnapshot.h"

#include "Diagnostics/FrameTimeAggregator.h"
#include "Diagnostics/Live/LivePerfProvider.h"
#include "Diagnostics/MainQueueLatencyMonitor.h"
#include "Diagnostics/PerformanceMonitor.h"
#include "Platform/Runtime/ManualMainQueue.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <memory>

namespace lumetra {
namespace {

TEST(PerfSnapshot, EncodesNineteenSortedKeysRoundedAndFinite) {
    PerfSnapshot snapshot;
    snapshot.renderFPS = 59.995;
    snapshot.frameP95Ms = 16.664;
    snapshot.footprintMB = std::numeric_limits<double>::infinity();
    snapshot.gpuMsPerFrame = std::numeric_limits<double>::quiet_NaN();
    snapshot.cameraReceiveFPS = {{"b-cam", 29.999}, {"a-cam", -0.005}};
    snapshot.usbCaptureDropped = {{"usb-1", 3}};
    const std::string text = snapshot.encoded();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_TRUE(text.starts_with(R"({"cameraReceiveFPS":{"a-cam":-0.01,"b-cam":30.0},)")) << text;
    const auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json.size(), 19u);
    EXPECT_EQ(json["renderFPS"], 60.0);
    EXPECT_EQ(json["frameP95Ms"], 16.66);
    EXPECT_EQ(json["footprintMB"], 0.0);
    EXPECT_EQ(json["gpuMsPerFrame"], 0.0);
    EXPECT_EQ(json["renderScale"], 1.0);
    EXPECT_EQ(json["thermalState"], "unknown");
    EXPECT_EQ(json["serverState"], "idle");
    EXPECT_EQ(json["usbCaptureDropped"]["usb-1"], 3);
}

TEST(LivePerfProvider, ReadsTheMonitorWhileItLivesAndEmptyValuesAfter) {
    ManualMainQueue queue{100.0};
    FrameTimeAggregator frames{240};
    PerformanceMonitor::Options options;
    options.clock = queue.clock();
    options.memoryProvider = [] { return std::uint64_t{300} << 20; };
    options.cpuTimeProvider = [] { return 1.0; };
    options.mainQueueLatencyMonitor = std::make_shared<MainQueueLatencyMonitor>(
        queue.clock(), MainQueueLatencyMonitor::HopScheduler{}, &queue);
    options.queue = &queue;
    auto monitor = std::make_shared<PerformanceMonitor>(frames, std::move(options));
    LivePerfProvider provider(
        {.performance = monitor, .thermalState = [] { return ThermalState::serious; }});
    queue.advance(2.5);
    auto snapshot = provider.perfSnapshot();
    EXPECT_DOUBLE_EQ(snapshot.uptimeSeconds, 2.5);
    EXPECT_EQ(snapshot.footprintMB, 300);
    EXPECT_EQ(snapshot.peakFootprintMB, 300);
    EXPECT_EQ(snapshot.thermalState, "serious");
    EXPECT_GT(snapshot.fdSoftLimit, 0);

    monitor.reset();
    snapshot = provider.perfSnapshot();
    EXPECT_EQ(snapshot.uptimeSeconds, 0);
    EXPECT_EQ(snapshot.footprintMB, 0);
    EXPECT_EQ(snapshot.renderScale, 1);
    EXPECT_EQ(snapshot.camerasConnected, 0);
    EXPECT_TRUE(snapshot.cameraReceiveFPS.empty());
}

}  // namespace
}  // namespace lumetra
