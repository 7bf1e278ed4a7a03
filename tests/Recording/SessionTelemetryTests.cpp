// The session report's pure functions and the telemetry recorder's life on virtual time.
#include "Recording/SessionReport.h"
#include "Recording/SessionTelemetryRecorder.h"

#include "Control/PerfSnapshotProviding.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using namespace std::chrono;

PerfSample sample(double fps, std::string thermal = "nominal",
                  std::map<std::string, std::int64_t> usb = {}) {
    PerfSample s;
    s.perf.renderFPS = fps;
    s.perf.thermalState = std::move(thermal);
    s.perf.usbCaptureDropped = std::move(usb);
    return s;
}

TEST(SessionReport, SummaryTables) {
    EXPECT_EQ(SessionReport::summarize({}), SessionReport::PerfSummary{});
    const auto one = SessionReport::summarize({sample(59.996)});
    EXPECT_EQ(one.renderFPSMin, 60);
    EXPECT_EQ(one.renderFPSMedian, 60);
    const auto four = SessionReport::summarize({sample(61), sample(58), sample(60), sample(59)});
    EXPECT_EQ(four.renderFPSMin, 58);
    EXPECT_EQ(four.renderFPSMedian, 59.5);
    for (const auto& [states, worst] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"unknown", "nominal"}, "unknown"},
             {{"fair", "nominal", "serious", "fair"}, "serious"},
             {{"nominal", "critical", "serious"}, "critical"},
             {{"nominal", "nominal"}, "nominal"}}) {
        std::vector<PerfSample> samples;
        for (const auto& state : states) {
            samples.push_back(sample(60, state));
        }
        EXPECT_EQ(SessionReport::summarize(samples).thermalWorst, worst);
    }
}

TEST(SessionReport, FilesSortedRoundedAndTruncationKept) {
    const auto start = sys_days{2026y / 1 / 2} + 9h;
    auto clip = [](std::string name, RecordingTarget target, double duration) {
        Recording r;
        r.fileName = std::move(name);
        r.target = std::move(target);
        r.durationSeconds = duration;
        return r;
    };
    auto truncatedRow = clip("b.mp4", RecordingTarget::output(), 0);
    truncatedRow.truncated = true;
    const auto report = SessionReport::build(
        UUID::random(), start, start - 5s,
        {{clip("c.mp4", RecordingTarget::camera("cam-c"), 10.125), 10, 0, std::nullopt},
         {truncatedRow, 600, 0, false},
         {clip("a.mp4", RecordingTarget::camera("cam-a"), 9.99), 600, 1, std::nullopt}},
        {sample(60, "nominal", {{"A", 1}}), sample(60, "nominal", {{"A", 4}, {"B", 2}})}, {}, 3);
    ASSERT_EQ(report.files.size(), 3u);
    EXPECT_EQ(report.files[0].fileName, "a.mp4");
    EXPECT_EQ(report.files[0].avgFPS, 60.06);
    EXPECT_EQ(report.files[1].identity, "output");
    EXPECT_EQ(report.files[1].avgFPS, 0);
    EXPECT_EQ(report.files[1].truncated, false);
    EXPECT_EQ(report.files[2].durationSeconds, 10.13);
    EXPECT_FALSE(report.files[2].truncated);
    EXPECT_EQ(report.durationSeconds, 0);
    EXPECT_EQ(report.usbCaptureDropped, (std::map<std::string, std::int64_t>{{"A", 4}, {"B", 2}}));
    const auto json = nlohmann::json::parse(report.encoded());
    EXPECT_FALSE(json["files"][2].contains("truncated"));
    EXPECT_EQ(json["flashGuardHeldFrames"], 3);
    EXPECT_EQ(json["schemaVersion"], 1);
}

class CountingPerf final : public PerfSnapshotProviding {
public:
    PerfSnapshot perfSnapshot() override { return {}; }
};

TEST(SessionTelemetryRecorder, ReportWaitsForEveryPendingWriterAndSamplesOnTheMinute) {
    testing::TempDir dir;
    auto queue = std::make_shared<ManualMainQueue>();
    queue->adoptCurrentThread();
    WallClockTime now = sys_days{2026y / 1 / 2} + 9h + 5min + 7s;
    auto perf = std::make_shared<CountingPerf>();
    auto recorder = SessionTelemetryRecorder::make(
        UUID::random(), dir.path(), perf, [&] { return now; }, [] { return 2; }, queue);
    EXPECT_TRUE(recorder->stem().starts_with("2026-01-02_") ||
                recorder->stem().find("_session-") != std::string::npos);
    int completed = 0;
    recorder->onCompleted = [&](const UUID&) { ++completed; };
    recorder->startTimer();
    // A firing 59.9 s after the start takes no sample; the next does.
    now += milliseconds(59'900);
    queue->advance(60);
    EXPECT_TRUE(recorder->samples().empty());
    now += 60s;
    queue->advance(60);
    EXPECT_EQ(recorder->samples().size(), 1u);

    const UUID a = UUID::random();
    const UUID b = UUID::random();
    recorder->addPendingMember(a);
    recorder->settleMember(b, std::nullopt, 0, 0, std::nullopt);
    recorder->addPendingMember(b);  // settled: never pending again
    recorder->markEnded();
    EXPECT_EQ(recorder->samples().size(), 2u);
    EXPECT_EQ(completed, 0);
    recorder->recordEvent({CameraEvent::Kind::leave, "cam", "gone"});
    Recording row;
    row.fileName = "a.mp4";
    recorder->settleMember(a, row, 30, 0, std::nullopt);
    EXPECT_EQ(completed, 1);
    recorder->recordEvent({CameraEvent::Kind::join, "cam", std::nullopt});
    SessionTelemetryRecorder::flushAll();
    const auto report = nlohmann::json::parse(testing::readText(recorder->reportURL()));
    EXPECT_EQ(report["files"].size(), 1u);
    EXPECT_EQ(report["cameraEvents"].size(), 1u);
    EXPECT_EQ(report["perf"]["samples"], 2);
    EXPECT_EQ(report["flashGuardHeldFrames"], 2);
    const auto log = testing::readText(recorder->perfLogURL());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

}  // namespace
}  // namespace lumetra
