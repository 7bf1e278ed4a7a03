// The recording store as a recorder: targets and sessions, the free-space guard, the frame
// taps and black frames, and the two passes at quit, over real writers and encoders on small
// frames, with the main queue and the frame clock on virtual time.
#include "Recording/RecordingStore.h"

#include "Control/PerfSnapshotProviding.h"
#include "Diagnostics/EventLog.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Recording/RecordingCapacity.h"
#include "Recording/RecordingStoreTesting.h"
#include "TestSupport/ControlledFileSink.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MediaReadBack.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace lumetra {

namespace {

using namespace std::chrono;
using testing::LogCapture;

constexpr std::int64_t GiB = 1'073'741'824;

using testing::SinkControl;

class FixedPerf final : public PerfSnapshotProviding {
public:
    PerfSnapshot perfSnapshot() override {
        PerfSnapshot snapshot;
        snapshot.renderFPS = 60;
        snapshot.thermalState = "nominal";
        return snapshot;
    }
};

std::shared_ptr<PixelBuffer> solid(int width, int height, std::uint8_t r, std::uint8_t g,
                                   std::uint8_t b) {
    auto buffer =
        std::make_shared<PixelBuffer>(*PixelBuffer::make(width, height, PixelFormat::rgba));
    for (int y = 0; y < height; ++y) {
        auto* row = buffer->data() + static_cast<std::ptrdiff_t>(y) * buffer->stride();
        for (int x = 0; x < width; ++x) {
            row[4 * x] = r;
            row[4 * x + 1] = g;
            row[4 * x + 2] = b;
            row[4 * x + 3] = 255;
        }
    }
    return buffer;
}

// A camera frame as the receiver takes one in with its CPU pixels.
Image cameraImage(const std::shared_ptr<PixelBuffer>& pixels) {
    return Image().withCPUPixels(pixels->pixels(), pixels);
}

class RecordingStoreSession : public ::testing::Test {
public:
    void SetUp() override {
        queue->adoptCurrentThread();
        MainQueue::setShared(queue);
    }

    std::shared_ptr<RecordingStore> makeStore() {
        RecordingStore::Configuration configuration;
        configuration.recordingsDirectory = dir.path();
        configuration.health = PersistenceHealth::create(queue);
        configuration.eventLog = &eventLog;
        configuration.mainQueue = queue;
        configuration.now = queue->clock();
        configuration.clock = [this] { return wallNow; };
        auto store = RecordingStore::make(std::move(configuration));
        store->waitForRecovery();
        store->availableCapacity = [this](const std::filesystem::path&) {
            ++capacityQueries;
            return freeBytes;
        };
        store->makeWriter = [this](RecordingSession::Configuration configuration) {
            auto control = std::make_shared<SinkControl>();
            controls.push_back(control);
            configuration.createFile = testing::controlledFiles(control);
            return RecordingSession::make(std::move(configuration));
        };
        return store;
    }

    // Runs the main queue until nothing is finishing, with a bound in real time for the
    // writers' own threads.
    void settle(RecordingStore& store, double seconds = 10) {
        const auto deadline = steady_clock::now() + duration<double>(seconds);
        while (steady_clock::now() < deadline) {
            queue->runUntilIdle();
            if (RecordingStoreTesting::finishing(store).empty()) {
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        queue->runUntilIdle();
        store.flushIndexWrites();
        SessionTelemetryRecorder::flushAll();
    }

    // Lets every writer's queue take what it was handed (the first frame fixes the canvas).
    void drainWriters(RecordingStore& store) {
        for (auto& [target, writer] : RecordingStoreTesting::writers(store)) {
            writer->writeQueue().drain();
        }
    }

    // Camera and output frames every 1/30 s of virtual time for the given seconds.
    void feed(RecordingStore& store, double seconds, const std::vector<std::string>& cameras,
              bool output = true) {
        const int ticks = static_cast<int>(seconds * 30);
        for (int i = 0; i < ticks; ++i) {
            for (std::size_t c = 0; c < cameras.size(); ++c) {
                store.appendCameraFrame(cameras[c], cameraImage(markers[c % markers.size()]));
            }
            if (output) {
                store.appendOutputFrame(ProgramFrame{programPixels, i, {}}, std::nullopt,
                                        queue->now());
            }
            queue->advance(1.0 / 30);
            drainWriters(store);
        }
    }

    std::vector<std::string> eventTexts() const {
        std::vector<std::string> texts;
        for (const auto& entry : eventLog.snapshot()) {
            texts.push_back(entry.text);
        }
        return texts;
    }

    testing::TempDir dir;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    EventLog eventLog;
    WallClockTime wallNow = sys_days{2026y / 1 / 2} + 9h;
    std::optional<std::int64_t> freeBytes = 100 * GiB;
    int capacityQueries = 0;
    std::vector<std::shared_ptr<SinkControl>> controls;
    std::vector<std::shared_ptr<PixelBuffer>> markers{
        solid(64, 36, 255, 0, 0), solid(64, 36, 0, 255, 0), solid(64, 36, 0, 0, 255)};
    std::shared_ptr<PixelBuffer> programPixels = solid(96, 54, 255, 255, 255);
};

bool isBlack(const std::vector<std::uint8_t>& rgb) {
    return !rgb.empty() && rgb[rgb.size() / 2] < 30 && rgb[rgb.size() / 2 + 1] < 30;
}

// MARK: sessions

TEST_F(RecordingStoreSession, SessionRecordsEveryTargetOnOneTimelineIntoIndexAndReport) {
    auto store = makeStore();
    auto perf = std::make_shared<FixedPerf>();
    store->perfProvider = perf;
    int syncs = 0;
    store->onCameraTargetsChanged = [&] { ++syncs; };

    auto id = store->startRecordingSession({{"cam-a", "Cam A"}, {"cam-b", "Cam B"}}, true, {});
    ASSERT_TRUE(id);
    EXPECT_EQ(store->activeRecordingSessions(), std::set<UUID>{*id});
    EXPECT_EQ(store->activeTargets().size(), 3u);
    EXPECT_TRUE(store->isRecordingCamera("cam-a"));
    EXPECT_EQ(store->activeOutputSessionBox().get(),
              RecordingStoreTesting::writers(*store).at(RecordingTarget::output()));
    EXPECT_EQ(syncs, 2);

    feed(*store, 1.0, {"cam-a", "cam-b"});
    wallNow += 30s;
    store->stopAll();
    EXPECT_TRUE(store->activeRecordingSessions().empty());
    EXPECT_EQ(store->activeOutputSessionBox().get(), nullptr);
    settle(*store);

    ASSERT_EQ(store->recordings().size(), 3u);
    for (const auto& row : store->recordings()) {
        EXPECT_EQ(row.sessionID, id);
        ASSERT_TRUE(row.sessionOffsetSeconds);
        EXPECT_GE(*row.sessionOffsetSeconds, 0);
        const auto file = *store->fileURL(row);
        const auto video = testing::probedStream(testing::probeMedia(file), "video");
        ASSERT_FALSE(video.is_null()) << row.fileName;
        EXPECT_EQ(video["codec_name"], "h264");
        EXPECT_EQ(video["profile"], "High");
        EXPECT_EQ(video["has_b_frames"], 0);
    }
    const auto index = nlohmann::json::parse(testing::readText(store->indexURL()));
    EXPECT_EQ(index.size(), 3u);

    // The telemetry wrote its final line and a report of every file, then left the table.
    EXPECT_TRUE(store->telemetryBySessionID().empty());
    const auto stem = SessionReport::stem(*id, sys_days{2026y / 1 / 2} + 9h);
    const auto report = nlohmann::json::parse(testing::readText(dir / (stem + "_report.json")));
    EXPECT_EQ(report["files"].size(), 3u);
    EXPECT_EQ(report["durationSeconds"], 30);
    EXPECT_EQ(report["perf"]["samples"], 1);
    const auto perfLog = testing::readText(dir / (stem + "_perf.jsonl"));
    EXPECT_EQ(std::count(perfLog.begin(), perfLog.end(), '\n'), 1);
    EXPECT_NE(perfLog.find("\"t\":30"), std::string::npos);

    const auto texts = eventTexts();
    EXPECT_EQ(
        std::count_if(texts.begin(), texts.end(),
                      [](const std::string& t) { return t.starts_with("recording started: "); }),
        3);
    EXPECT_EQ(
        std::count_if(texts.begin(), texts.end(),
                      [](const std::string& t) { return t.starts_with("recording stopped: "); }),
        3);
}

TEST_F(RecordingStoreSession, TheReportCountsEveryFrameEachTapWasOffered) {
    auto store = makeStore();
    // Every third GPU-only picture finds no read-back free; the others come back at once.
    int snapshots = 0;
    store->gpuSnapshot = [&](const std::shared_ptr<RecordingSession>& writer, const Image&,
                             double at) {
        if (++snapshots % 3 == 0) {
            return false;
        }
        writer->appendSnapshot(markers[1]->pixels(), markers[1], at);
        return true;
    };
    auto id = store->startRecordingSession({{"cam-gpu", "Gradient"}}, true, {});
    ASSERT_TRUE(id);
    const Image generated = Image::constantColor({0, 1, 0, 1}).cropped({0, 0, 64, 36});
    for (int i = 0; i < 30; ++i) {
        store->appendCameraFrame("cam-gpu", generated);
        // A view and the output driver hand over the same read-back in one tick.
        const ProgramFrame frame{programPixels, i, {}};
        store->appendOutputFrame(frame, std::nullopt, queue->now());
        store->appendOutputFrame(frame, std::nullopt, queue->now());
        queue->advance(1.0 / 30);
        drainWriters(*store);
    }
    // Two pictures of the camera 2 ms apart: the second is above any camera's rate.
    store->appendCameraFrame("cam-gpu", generated);
    queue->advance(0.002);
    store->appendCameraFrame("cam-gpu", generated);
    drainWriters(*store);
    store->stopAll();
    settle(*store);

    const auto stem = SessionReport::stem(*id, wallNow);
    const auto report = nlohmann::json::parse(testing::readText(dir / (stem + "_report.json")));
    ASSERT_EQ(report["files"].size(), 2u);
    std::map<std::string, nlohmann::json> files;
    for (const auto& file : report["files"]) {
        files[file["identity"]] = file;
        const auto& frames = file["frames"];
        EXPECT_EQ(frames["written"].get<int>() + frames["repeated"].get<int>() +
                      file["framesDropped"].get<int>(),
                  frames["offered"].get<int>())
            << file["identity"];
        EXPECT_EQ(frames["aboveRate"].get<int>() + frames["snapshotBusy"].get<int>() +
                      frames["writerBehind"].get<int>() + frames["notWritten"].get<int>(),
                  file["framesDropped"].get<int>());
        EXPECT_EQ(frames["written"], file["framesWritten"]);
    }
    const auto& output = files.at("output");
    EXPECT_EQ(output["frames"]["offered"], 60);
    EXPECT_EQ(output["frames"]["repeated"], 30);
    EXPECT_EQ(output["framesWritten"], 30);
    EXPECT_EQ(output["framesDropped"], 0);
    const auto& camera = files.at("cam-gpu");
    EXPECT_EQ(camera["frames"]["offered"], 32);
    EXPECT_EQ(camera["frames"]["snapshotBusy"], 10);
    EXPECT_EQ(camera["frames"]["aboveRate"], 1);
    EXPECT_EQ(camera["framesWritten"], 21);
    EXPECT_EQ(camera["framesDropped"], 11);
    // Each written frame is in the file.
    const auto row = std::find_if(store->recordings().begin(), store->recordings().end(),
                                  [](const Recording& r) { return !r.target.isOutput(); });
    ASSERT_NE(row, store->recordings().end());
    EXPECT_EQ(testing::probedPackets(*store->fileURL(*row), "video").size(), 21u);
}

// A camera that lives only on the GPU, whose read-backs are slow on a loaded machine: those
// still in flight when REC stops come back after it, and its clip is in the session with them.
TEST_F(RecordingStoreSession, ReadBacksInFlightAtTheStopReachTheSessionsCameraClip) {
    auto store = makeStore();
    struct Held {
        std::shared_ptr<RecordingSession> writer;
        double at;
    };
    std::vector<Held> held;
    store->gpuSnapshot = [&](const std::shared_ptr<RecordingSession>& writer, const Image&,
                             double at) {
        held.push_back({writer, at});
        return true;
    };
    auto id = store->startRecordingSession({{"cam-gpu", "Gradient"}}, true, {});
    ASSERT_TRUE(id);
    const Image generated = Image::constantColor({0, 1, 0, 1}).cropped({0, 0, 64, 36});
    for (int i = 0; i < 3; ++i) {
        store->appendCameraFrame("cam-gpu", generated);
        store->appendOutputFrame(ProgramFrame{programPixels, i, {}}, std::nullopt, queue->now());
        queue->advance(1.0 / 30);
        drainWriters(*store);
    }
    ASSERT_EQ(held.size(), 3u);
    store->stopAll();
    EXPECT_TRUE(store->activeRecordings().empty());
    // The output's file finishes; the camera's waits for its pictures.
    const auto deadline = steady_clock::now() + 10s;
    while (store->recordings().empty() && steady_clock::now() < deadline) {
        queue->runUntilIdle();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(store->recordings().size(), 1u);
    EXPECT_TRUE(store->recordings().front().target.isOutput());
    EXPECT_EQ(RecordingStoreTesting::finishing(*store).size(), 1u);

    for (std::size_t i = 0; i + 1 < held.size(); ++i) {
        held[i].writer->appendSnapshot(markers[1]->pixels(), markers[1], held[i].at);
    }
    held.back().writer->dropSnapshot(&FrameCounts::notWritten);
    held.clear();
    settle(*store);

    const auto groups = store->sessionGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].id, *id);
    ASSERT_EQ(groups[0].recordings.size(), 2u);
    const auto camera = std::find_if(groups[0].recordings.begin(), groups[0].recordings.end(),
                                     [](const Recording& r) { return !r.target.isOutput(); });
    ASSERT_NE(camera, groups[0].recordings.end());
    EXPECT_EQ(testing::probedPackets(*store->fileURL(*camera), "video").size(), 2u);
    const auto stem = SessionReport::stem(*id, wallNow);
    const auto report = nlohmann::json::parse(testing::readText(dir / (stem + "_report.json")));
    for (const auto& file : report["files"]) {
        if (file["identity"] == "cam-gpu") {
            EXPECT_EQ(file["frames"]["offered"], 3);
            EXPECT_EQ(file["framesWritten"], 2);
            EXPECT_EQ(file["frames"]["notWritten"], 1);
        }
    }
}

// The report of a session that has just ended is still queued when the operator deletes it:
// the removal waits behind it, so neither telemetry file is left as an orphan.
TEST_F(RecordingStoreSession, DeletingASessionRightAfterItsEndLeavesNeitherTelemetryFile) {
    auto store = makeStore();
    auto perf = std::make_shared<FixedPerf>();
    store->perfProvider = perf;
    auto id = store->startRecordingSession({{"cam-a", "Cam A"}}, false, {});
    ASSERT_TRUE(id);
    feed(*store, 0.5, {"cam-a"});
    std::promise<void> release;
    auto held = release.get_future().share();
    SessionTelemetryRecorder::sharedIOQueue().async([held] { held.wait(); });
    store->stopAll();
    const auto deadline = steady_clock::now() + 10s;
    while (!RecordingStoreTesting::finishing(*store).empty() && steady_clock::now() < deadline) {
        queue->runUntilIdle();
        std::this_thread::sleep_for(1ms);
    }
    queue->runUntilIdle();
    ASSERT_TRUE(store->telemetryBySessionID().empty());
    const auto groups = store->sessionGroups();
    ASSERT_EQ(groups.size(), 1u);
    store->deleteSession(groups[0]);
    release.set_value();
    store->flushIndexWrites();
    SessionTelemetryRecorder::flushAll();
    const auto stem = SessionReport::stem(*id, sys_days{2026y / 1 / 2} + 9h);
    EXPECT_FALSE(std::filesystem::exists(dir / (stem + "_report.json")));
    EXPECT_FALSE(std::filesystem::exists(dir / (stem + "_perf.jsonl")));
    EXPECT_TRUE(store->recordings().empty());
}

TEST_F(RecordingStoreSession, SessionTablesAdoptionAndRefusals) {
    auto store = makeStore();
    // Nothing asked for: no session.
    EXPECT_FALSE(store->startRecordingSession({}, false, {}));

    // A camera listed twice starts one writer; a camera recording on its own is adopted.
    store->toggleCameraRecording("solo", "Solo", std::nullopt);
    auto first =
        store->startRecordingSession({{"solo", "Solo"}, {"cam", "Cam"}, {"cam", "Cam"}}, false, {});
    ASSERT_TRUE(first);
    EXPECT_EQ(store->activeTargets().size(), 2u);

    // A camera that records for a running session stays with it: the new session gets only
    // the output, and the first session still ends when its cameras stop.
    auto second = store->startRecordingSession({{"cam", "Cam"}}, true, {});
    ASSERT_TRUE(second);
    EXPECT_EQ(store->activeRecordingSessions().size(), 2u);
    store->toggleCameraRecording("cam", "Cam", std::nullopt);
    store->toggleCameraRecording("solo", "Solo", std::nullopt);
    EXPECT_EQ(store->activeRecordingSessions(), std::set<UUID>{*second});
    store->stopAll();
    EXPECT_TRUE(store->activeRecordingSessions().empty());
    settle(*store);
    // No frames: nothing indexed, and both sessions completed their reports.
    EXPECT_TRUE(store->recordings().empty());
    ASSERT_TRUE(store->lastError());
    EXPECT_TRUE(store->lastError()->starts_with("Recording produced no frames for "));
    EXPECT_TRUE(store->telemetryBySessionID().empty());

    // Every target refused for disk space: no session, no telemetry, the refusal text.
    freeBytes = 2 * GiB - 1;
    LogCapture log;
    EXPECT_FALSE(store->startRecordingSession({{"cam", "Cam"}}, true, {}));
    EXPECT_TRUE(store->activeRecordingSessions().empty());
    EXPECT_TRUE(store->telemetryBySessionID().empty());
    const std::string refusal =
        "Not enough free disk space to record: 2.0 GB available, 2.0 GB required. Free up "
        "space and try again.";
    EXPECT_EQ(store->lastError(), refusal);
    EXPECT_EQ(log.count(LogCategory::recording, "[Recording] start refused for Output: " + refusal),
              1u);
    // Unknown free space never refuses.
    freeBytes.reset();
    EXPECT_TRUE(store->startRecordingSession({{"cam", "Cam"}}, false, {}));
    store->stopAll();
    settle(*store);
}

TEST_F(RecordingStoreSession, WriterFailureStopsTheTargetWithItsTexts) {
    auto store = makeStore();
    store->toggleCameraRecording("cam", "Cam", std::nullopt);
    feed(*store, 0.5, {"cam"}, false);
    controls.at(0)->failWith = ENOSPC;
    // Enough frames for the next fragment to be written and fail.
    feed(*store, 3.0, {"cam"}, false);
    settle(*store);
    EXPECT_FALSE(store->isRecordingCamera("cam"));
    ASSERT_TRUE(store->recordingFailures().contains(RecordingTarget::camera("cam")));
    const auto text = store->recordingFailures().at(RecordingTarget::camera("cam"));
    ASSERT_TRUE(store->lastError());
    EXPECT_TRUE(store->lastError()->starts_with("Recording failed for cam: "))
        << *store->lastError();
    const auto texts = eventTexts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.starts_with("recording failed: Cam");
    }));
    // The playable beginning is kept as a truncated row; its earlier failure text stays.
    if (!store->recordings().empty()) {
        EXPECT_EQ(store->recordings().front().truncated, true);
    }
    EXPECT_EQ(store->recordingFailures().at(RecordingTarget::camera("cam")), text);
}

TEST_F(RecordingStoreSession, DuplicateFinishRowIsNotAddedTwiceButTheIndexIsSaved) {
    auto store = makeStore();
    store->toggleCameraRecording("cam", "Cam", std::nullopt);
    feed(*store, 0.5, {"cam"}, false);
    auto writer = RecordingStoreTesting::writers(*store).at(RecordingTarget::camera("cam"));
    store->stopAll();
    settle(*store);
    ASSERT_EQ(store->recordings().size(), 1u);
    std::filesystem::remove(store->indexURL());
    const auto before = eventTexts().size();
    RecordingStoreTesting::finishResult(*store, writer, store->recordings().front());
    store->flushIndexWrites();
    EXPECT_EQ(store->recordings().size(), 1u);
    EXPECT_EQ(eventTexts().size(), before);
    EXPECT_TRUE(std::filesystem::exists(store->indexURL()));
}

// MARK: free-space guard

TEST_F(RecordingStoreSession, GuardFloorsThresholdsAndWarningOnce) {
    auto store = makeStore();
    store->toggleCameraRecording("cam", "Cam", std::nullopt);
    LogCapture log;
    auto check = [&](std::int64_t free) {
        freeBytes = free;
        store->checkFreeSpace();
    };
    // One stream's 900 s reserve is below 2 GiB: the floor is the threshold. Equality on it
    // raises nothing; one byte less warns, once.
    check(2 * GiB);
    EXPECT_FALSE(store->lowDiskWarning());
    EXPECT_TRUE(store->capacityEstimate());
    check(2 * GiB - 1);
    ASSERT_TRUE(store->lowDiskWarning());
    const auto first = *store->lowDiskWarning();
    EXPECT_TRUE(first.starts_with("Low disk space: 2.0 GB free (floor 2.0 GB). About ")) << first;
    EXPECT_TRUE(first.ends_with(" of recording left. Recording may stop.")) << first;
    check(GiB);
    EXPECT_EQ(store->lowDiskWarning(), first);
    EXPECT_EQ(log.count(LogCategory::recording, "[Recording] Low disk space: "), 1u);
    EXPECT_FALSE(store->lastError());
    check(2 * GiB);
    EXPECT_FALSE(store->lowDiskWarning());
    // The hard floor at equality does not stop.
    check(512 * 1024 * 1024);
    EXPECT_TRUE(store->isRecordingCamera("cam"));

    // A lower floor still warns below 2 GiB.
    store->freeSpaceFloorBytes = GiB;
    check(2 * GiB);
    EXPECT_FALSE(store->lowDiskWarning());
    check(2 * GiB - 1);
    EXPECT_TRUE(store->lowDiskWarning());

    // Unknown free space: no warning change, no estimate.
    freeBytes.reset();
    store->checkFreeSpace();
    EXPECT_FALSE(store->capacityEstimate());
    EXPECT_TRUE(store->lowDiskWarning());

    check(512 * 1024 * 1024 - 1);
    EXPECT_FALSE(store->isRecordingCamera("cam"));
    EXPECT_TRUE(store->activeTargets().empty());
    EXPECT_EQ(store->lastError(),
              "Disk almost full: 0.5 GB free. Recording stopped to keep what was captured.");
    EXPECT_EQ(store->lowDiskWarning(), store->lastError());
    EXPECT_EQ(store->recordingFailures().at(RecordingTarget::camera("cam")),
              "Disk almost full (0.5 GB free)");
    settle(*store);

    // The next run's first start clears the standing warning.
    freeBytes = 100 * GiB;
    store->toggleCameraRecording("cam", "Cam", std::nullopt);
    EXPECT_FALSE(store->lowDiskWarning());
    EXPECT_FALSE(store->recordingFailures().contains(RecordingTarget::camera("cam")));
    store->stopAll();
    settle(*store);
}

TEST_F(RecordingStoreSession, GuardReserveGrowsWithTheDataRate) {
    auto store = makeStore();
    // Six streams without a published size count as 1920x1080; their 900 s reserve is above
    // 2 GiB and becomes the threshold.
    for (int i = 0; i < 5; ++i) {
        store->toggleCameraRecording("cam" + std::to_string(i), "Cam", std::nullopt);
    }
    store->startRecordingSession({}, true, {});
    const auto threshold = static_cast<std::int64_t>(
        RecordingCapacity::bytesPerSecond(std::vector<RecordingCapacity::Stream>(
            6, RecordingCapacity::Stream{1920, 1080, false})) *
        900);
    ASSERT_GT(threshold, 2 * GiB);
    freeBytes = threshold;
    store->checkFreeSpace();
    EXPECT_FALSE(store->lowDiskWarning());
    freeBytes = threshold - 1;
    store->checkFreeSpace();
    EXPECT_TRUE(store->lowDiskWarning());
    // A hard stop stops every target and leaves a failure text for each.
    freeBytes = 0;
    store->checkFreeSpace();
    EXPECT_TRUE(store->activeTargets().empty());
    EXPECT_EQ(store->recordingFailures().size(), 6u);
    settle(*store);
}

TEST_F(RecordingStoreSession, GuardQueriesOncePerFiveSecondsOnTheMonotonicClock) {
    auto store = makeStore();
    store->toggleCameraRecording("cam", "Cam", std::nullopt);
    const int atStart = capacityQueries;  // the start's own refusal check
    for (int i = 0; i < 300; ++i) {
        store->appendCameraFrame("cam", cameraImage(markers[0]));
        queue->advance(0.01);
    }
    // 3 s of frames: the first frame checks, nothing more.
    EXPECT_EQ(capacityQueries - atStart, 1);
    // A wall clock set back an hour changes nothing: the next check still comes 5 s later.
    wallNow -= 1h;
    queue->advance(2.5);
    store->appendCameraFrame("cam", cameraImage(markers[0]));
    EXPECT_EQ(capacityQueries - atStart, 2);
    // A frame for a camera that does not record checks nothing.
    queue->advance(10.0);
    store->appendCameraFrame("other", cameraImage(markers[0]));
    EXPECT_EQ(capacityQueries - atStart, 2);
    store->stopAll();
    settle(*store);
}

// MARK: black frames

TEST_F(RecordingStoreSession, SilentCameraRecordsBlackUntilItsFramesReturn) {
    auto store = makeStore();
    store->toggleCameraRecording("cam", "Cam", std::nullopt);
    feed(*store, 0.5, {"cam"}, false);  // 15 frames of red
    const int live = 15;
    // 3 s of silence: the absence timer runs every 0.5 s on the virtual clock.
    for (int i = 0; i < 32; ++i) {
        queue->advance(0.1);
        drainWriters(*store);
    }
    feed(*store, 0.5, {"cam"}, false);
    store->stopAll();
    settle(*store);
    ASSERT_EQ(store->recordings().size(), 1u);
    const auto file = *store->fileURL(store->recordings().front());
    const auto packets = testing::probedPackets(file, "video");
    // The last frame came at 0.5 s; ticks at 1.5, 2.0, 2.5, 3.0 and 3.5 s (relative to the
    // start) are at least 1 s after it: five black frames, one per 0.5 s.
    const int blacks = static_cast<int>(packets.size()) - 2 * live;
    EXPECT_EQ(blacks, 5);
    EXPECT_FALSE(isBlack(testing::decodedPicture(file, live - 1)));
    EXPECT_TRUE(isBlack(testing::decodedPicture(file, live)));
    EXPECT_TRUE(isBlack(testing::decodedPicture(file, live + blacks - 1)));
    EXPECT_FALSE(isBlack(testing::decodedPicture(file, live + blacks)));
    ASSERT_GE(packets.size(), static_cast<std::size_t>(live + 2));
    const double gap = packets[live + 1].seconds - packets[live].seconds;
    EXPECT_NEAR(gap, 0.5, 0.01);
}

TEST_F(RecordingStoreSession, StopAfterSilenceAppendsOneBlackFrameOnlyAfterASecond) {
    for (const auto& [silence, extra] : {std::pair{1.5, 1}, std::pair{0.9, 0}}) {
        auto store = makeStore();
        store->toggleCameraRecording("cam", "Cam", std::nullopt);
        feed(*store, 0.2, {"cam"}, false);
        // No absence tick falls due: the timer is cancelled by the stop before it could.
        RecordingStoreTesting::cancelAbsenceTimer(*store);
        queue->advance(silence);
        store->stopAll();
        settle(*store);
        ASSERT_EQ(store->recordings().size(), 1u);
        const auto packets =
            testing::probedPackets(*store->fileURL(store->recordings().front()), "video");
        EXPECT_EQ(static_cast<int>(packets.size()), 6 + extra) << silence;
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
    }
}

// MARK: camera events

TEST_F(RecordingStoreSession, CameraEventsReachEveryRunningSessionRounded) {
    auto store = makeStore();
    auto a = store->startRecordingSession({{"cam", "Cam"}}, false, {});
    auto b = store->startRecordingSession({}, true, {});
    ASSERT_TRUE(a && b);
    wallNow += milliseconds(2004);
    store->recordCameraEvent({CameraEvent::Kind::leave, "cam", "gone"});
    wallNow -= 1h;
    store->recordCameraEvent({CameraEvent::Kind::join, "cam", "usb"});
    for (const auto& id : {*a, *b}) {
        const auto& events = store->telemetryBySessionID().at(id)->events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].t, 2.0);
        EXPECT_EQ(events[1].t, 0.0);
    }
    store->stopAll();
    settle(*store);
}

// MARK: quit

TEST_F(RecordingStoreSession, TerminationFlushIndexesEveryFileWithoutAlert) {
    auto store = makeStore();
    store->startRecordingSession({{"cam", "Cam"}}, true, {});
    feed(*store, 0.5, {"cam"});
    std::optional<TerminationFlushResult> result;
    store->finalizeAllForTermination(8, [&](TerminationFlushResult r) { result = r; });
    settle(*store);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->finalizedCount, 2);
    EXPECT_TRUE(result->timedOut.empty());
    EXPECT_EQ(store->recordings().size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(testing::readText(store->indexURL())).size(), 2u);
    EXPECT_FALSE(store->lastError());
    // The normal completions that follow add nothing.
    queue->advance(10);
    EXPECT_EQ(store->recordings().size(), 2u);

    // Nothing left: the completion runs before the call returns.
    bool called = false;
    store->finalizeAllForTermination(8, [&](TerminationFlushResult r) {
        called = true;
        EXPECT_EQ(r.finalizedCount, 0);
    });
    EXPECT_TRUE(called);
}

TEST_F(RecordingStoreSession, HeldWriterTimesOutWithItsNameAndATruncatedReportEntry) {
    auto store = makeStore();
    auto id = store->startRecordingSession({{"cam", "Cam"}}, false, {});
    feed(*store, 0.3, {"cam"}, false);
    controls.at(0)->hold();
    LogCapture log;
    std::optional<TerminationFlushResult> result;
    store->finalizeAllForTermination(0.5, [&](TerminationFlushResult r) { result = r; });
    queue->advance(0.5);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->timedOut, std::vector<std::string>{"Cam"});
    EXPECT_EQ(store->lastError(),
              "Recording could not be finalized before quit: Cam. The clip may be incomplete.");
    EXPECT_EQ(log.count(LogCategory::recording,
                        "[Recording] termination flush timed out waiting for Cam"),
              1u);
    const auto stem = SessionReport::stem(*id, wallNow);
    const auto report = nlohmann::json::parse(testing::readText(dir / (stem + "_report.json")));
    ASSERT_EQ(report["files"].size(), 1u);
    EXPECT_EQ(report["files"][0]["truncated"], true);
    EXPECT_EQ(report["files"][0]["sizeBytes"], 0);
    // Released later, the file is listed by its normal completion, and the report keeps one
    // entry.
    controls.at(0)->release();
    settle(*store);
    EXPECT_EQ(store->recordings().size(), 1u);
}

TEST_F(RecordingStoreSession, BlockingPassGivesEveryWriterItsShortestWait) {
    auto store = makeStore();
    auto id = store->startRecordingSession({{"a", "A"}, {"b", "B"}}, true, {});
    feed(*store, 0.3, {"a", "b"});
    std::vector<std::shared_ptr<RecordingSession>> writers;
    for (auto& [target, writer] : RecordingStoreTesting::writers(*store)) {
        writers.push_back(writer);
    }
    // Every writer held: the first takes the whole timeout, the two others 0.2 s each.
    for (auto& control : controls) {
        control->hold();
    }
    LogCapture log;
    const auto started = steady_clock::now();
    store->stopAllSynchronouslyForTermination(0.6);
    const double took = duration<double>(steady_clock::now() - started).count();
    EXPECT_GE(took, 0.6 + 2 * 0.2 - 0.05);
    EXPECT_LT(took, 2.5);
    EXPECT_TRUE(store->activeTargets().empty());
    EXPECT_EQ(
        log.matching(LogCategory::recording, "[Recording] termination flush timed out").size(), 3u);
    ASSERT_TRUE(store->lastError());
    EXPECT_TRUE(store->lastError()->starts_with("Recording could not be finalized before quit: "));
    SessionTelemetryRecorder::flushAll();
    const auto stem = SessionReport::stem(*id, wallNow);
    const auto report = nlohmann::json::parse(testing::readText(dir / (stem + "_report.json")));
    ASSERT_EQ(report["files"].size(), 3u);
    for (const auto& file : report["files"]) {
        EXPECT_EQ(file["truncated"], true);
    }
    for (auto& control : controls) {
        control->release();
    }
    // Released, each writer ends its file; the last references go here, not on its queue.
    for (auto& writer : writers) {
        EXPECT_TRUE(writer->finishBlocking(5));
        writer->writeQueue().drain();
    }
    writers.clear();
    settle(*store);
}

TEST_F(RecordingStoreSession, BlockingPassIndexesFinishedFilesOnce) {
    auto store = makeStore();
    store->startRecordingSession({{"cam", "Cam"}}, true, {});
    feed(*store, 0.3, {"cam"});
    store->stopAllSynchronouslyForTermination(6);
    store->flushIndexWrites();
    EXPECT_EQ(store->recordings().size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(testing::readText(store->indexURL())).size(), 2u);
    // With nothing active it returns at once and writes nothing.
    std::filesystem::remove(store->indexURL());
    store->stopAllSynchronouslyForTermination(6);
    store->flushIndexWrites();
    EXPECT_FALSE(std::filesystem::exists(store->indexURL()));
}

// MARK: texts

TEST(RecordingStoreTexts, DurationsAndByteCounts) {
    for (const auto& [seconds, text] :
         std::vector<std::pair<double, std::string>>{{0, "0:00:00"},
                                                     {0.49, "0:00:00"},
                                                     {59.5, "0:01:00"},
                                                     {65.4, "0:01:05"},
                                                     {3725, "1:02:05"},
                                                     {90000, "25:00:00"},
                                                     {-3, "0:00:00"}}) {
        EXPECT_EQ(RecordingStore::eventLogDuration(seconds), text) << seconds;
    }
    for (const auto& [bytes, text] :
         std::vector<std::pair<std::int64_t, std::string>>{{345'000, "345 KB"},
                                                           {12'300'000, "12.3 MB"},
                                                           {1'230'000'000, "1.23 GB"},
                                                           {2'500'000'000'000, "2.50 TB"}}) {
        EXPECT_EQ(RecordingStore::byteCountText(bytes), text) << bytes;
    }
}

}  // namespace
}  // namespace lumetra
