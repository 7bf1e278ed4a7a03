/*
 * Checks how a RecordingSession ends: which row it delivers, what happens to its file, and who is
 * told about an error. The writer is scripted, so frame counts, times and errors come from a
 * WriterScript shared with the test, while the file on disk is real and is filled by the test
 * after the session has made it. Requests reach the session as a completion, delivered when the
 * test runs the main queue, or as a blocking call. A gate in the script can hold finishWriting, so
 * that a test can act in the middle of a finish.
 */
#include "Recording/RecordingFailureMessage.h"
#include "Recording/RecordingSession.h"

#include "Platform/Files/FileStatus.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MP4Fixtures.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace lumetra {
namespace {

using namespace std::chrono;
using testing::MP4Recipe;

// What the writer tells finishing, with a gate that can hold finishWriting.
struct WriterScript {
    // With 0 frames the session discards the writer and never calls finishWriting.
    std::int64_t frames = 3;
    std::int64_t audioBuffers = 0;
    // In seconds from the first frame. 40/600 is 2/30, the time of the third frame at 30 per
    // second, which fits the 3 frames above.
    std::optional<double> lastPTS = 40.0 / 600;
    RecordingFileWriter::Canvas canvas{64, 36};
    // On the same clock as the session's timelineOrigin: with an origin of 100.0 this gives an
    // offset of 0.25 s.
    double startedAtMonotonic = 100.25;
    std::optional<RecordingError> finishError;

    // finishWriting, discard and release change the gate and the counters under this mutex, as the
    // finish runs beside the test's thread. The values above are plain settings: set them before
    // asking for a finish.
    std::mutex mutex;
    // Serves both directions: finishWriting signals that it was entered, and release signals that
    // the gate is open. Each waiter must therefore check its own condition again on waking.
    std::condition_variable changed;
    bool held = false;
    int finishCalls = 0;
    int discards = 0;

    void release() {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        // Notified after the lock is gone, so the woken thread doesn't run straight into a held
        // mutex.
        changed.notify_all();
    }
};

// A writer that encodes nothing and answers from the script. It shares ownership of the script, so
// the counters can still be read after the session has destroyed the writer.
class ScriptedWriter final : public RecordingFileWriter {
public:
    ScriptedWriter(std::shared_ptr<WriterScript> script, std::filesystem::path file)
        : script_(std::move(script)), file_(std::move(file)) {}

    // The appends change no count. A test states its frames in the script and need not send any.
    std::expected<void, RecordingError> appendVideo(const PackedPixels&, std::int64_t) override {
        return {};
    }
    std::expected<bool, RecordingError> appendAudio(const AudioBufferView&, double) override {
        return false;
    }
    bool hasAudioTrack() const override { return false; }
    std::int64_t framesAppended() const override { return script_->frames; }
    std::int64_t audioBuffersAppended() const override { return script_->audioBuffers; }
    std::optional<double> lastEncodedPTS() const override { return script_->lastPTS; }
    Canvas canvasSize() const override { return script_->canvas; }
    double startedAtMonotonic() const override { return script_->startedAtMonotonic; }
    std::expected<void, RecordingError> finishWriting() override {
        std::unique_lock lock(script_->mutex);
        // Counted and announced before the gate. A test that sees finishCalls reach 1 knows that
        // the finish is under way, even while it is held. The wait gives up the mutex, so release
        // can take it.
        ++script_->finishCalls;
        script_->changed.notify_all();
        script_->changed.wait(lock, [&] { return !script_->held; });
        if (script_->finishError) {
            return std::unexpected(*script_->finishError);
        }
        return {};
    }
    void discard() override {
        std::lock_guard lock(script_->mutex);
        ++script_->discards;
        // Removes the file itself, so a test without frames can look at the folder as well as at
        // the counter.
        std::filesystem::remove(file_);
    }

private:
    std::shared_ptr<WriterScript> script_;
    std::filesystem::path file_;
};

class RecordingSessionFinish : public ::testing::Test {
protected:
    // Makes a session on the fixture's folder, with a fixed clock and a stored list of failures.
    // The session makes its empty file at once, so a test that needs content must write it after
    // this call. Without an origin the row has no offset; without a writer the session is one that
    // never got a frame.
    std::shared_ptr<RecordingSession> makeSession(std::optional<double> origin = 100.0,
                                                  bool withWriter = true) {
        auto session = RecordingSession::make({.id = id,
                                               .target = RecordingTarget::camera("cam-1"),
                                               .displayLabel = "Cam 1",
                                               .directory = dir.path(),
                                               .sessionID = sessionID,
                                               .timelineOrigin = origin,
                                               .onFailure =
                                                   [this](const RecordingError& error) {
                                                       // Locked because a failure can arrive without the
                                                       // test running the main queue: the test of the
                                                       // failed writer never runs it and still finds its
                                                       // error here.
                                                       std::lock_guard lock(failuresMutex);
                                                       failures.push_back(error);
                                                   },
                                               .mainQueue = queue,
                                               .clock = [this] { return started; }});
        file = session->fileURL();
        if (withWriter) {
            session->attachWriter(std::make_unique<ScriptedWriter>(script, file));
        }
        return session;
    }

    // Runs the main queue until a main-queue completion has delivered.
    std::optional<std::optional<Recording>> finishOnMain(RecordingSession& session) {
        // The outer optional says whether the completion has run, the inner one whether there is a
        // row. "Delivered, but no recording" is thus different from "not delivered yet".
        std::optional<std::optional<Recording>> delivered;
        session.finish([&](std::optional<Recording> result) { delivered = std::move(result); });
        // One run of the queue may come too early, before the finish has posted its completion, so
        // this repeats. It must not return sooner, as the completion writes to a local variable.
        while (!delivered) {
            queue->runUntilIdle();
            std::this_thread::yield();
        }
        return delivered;
    }

    testing::TempDir dir;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<WriterScript> script = std::make_shared<WriterScript>();
    UUID id = UUID::random();
    std::optional<UUID> sessionID = UUID::random();
    WallClockTime started = sys_days{2025y / 3 / 1} + 10h + 15min;
    // The file of the session made last.
    std::filesystem::path file;
    std::mutex failuresMutex;
    std::vector<RecordingError> failures;
};

TEST_F(RecordingSessionFinish, StopAndBlockingFinishGetTheSameRowFromOneFinish) {
    auto session = makeSession();
    testing::copyMP4({}, file);
    std::optional<std::optional<Recording>> fromStop;
    session->finish([&](std::optional<Recording> result) { fromStop = std::move(result); });
    // Joins the finish already asked for above. The main queue has not run yet, so this call must
    // get its answer without it; the completion for the stop is delivered by the run that follows.
    const auto blocking = session->finishBlocking(5);
    queue->runUntilIdle();

    ASSERT_TRUE(blocking);
    ASSERT_TRUE(fromStop && *fromStop);
    EXPECT_EQ(**fromStop, *blocking);
    // Two requests, one finish: the second must not close the file again.
    EXPECT_EQ(script->finishCalls, 1);
    EXPECT_EQ(blocking->id, id);
    EXPECT_EQ(blocking->fileName, file.filename().string());
    EXPECT_EQ(blocking->target, RecordingTarget::camera("cam-1"));
    EXPECT_EQ(blocking->displayLabel, "Cam 1");
    EXPECT_EQ(blocking->startedAt, started);
    // The last frame's presentation time, not its end: 40/600 s for frames at 0, 1/30, 2/30.
    EXPECT_DOUBLE_EQ(blocking->durationSeconds, 40.0 / 600);
    EXPECT_EQ(blocking->width, 64);
    EXPECT_EQ(blocking->height, 36);
    EXPECT_EQ(blocking->sizeBytes, static_cast<std::int64_t>(std::filesystem::file_size(file)));
    EXPECT_EQ(blocking->sessionID, sessionID);
    EXPECT_FALSE(blocking->truncated);

    // Asked again after the finish: the stored row, on the requester's own delivery.
    EXPECT_EQ(session->finishBlocking(5), blocking);
    EXPECT_EQ(finishOnMain(*session), fromStop);
    EXPECT_EQ(script->finishCalls, 1);
    EXPECT_TRUE(failures.empty());
}

TEST_F(RecordingSessionFinish, SessionOffsetAndAudioFlag) {
    struct Case {
        std::optional<double> origin;
        double firstFrame;
        std::int64_t audioBuffers;
        std::optional<double> offset;
        bool hasAudio;
    };
    // The offset is the first frame's time minus the origin: 100.25 - 100.0 = 0.25. A frame from
    // before the origin gives 0.0, not -0.5, and without an origin there is no offset. The audio
    // flag follows the number of buffers appended, as hasAudioTrack is false in all three cases.
    const Case cases[] = {
        {100.0, 100.25, 0, 0.25, false},
        {100.0, 99.5, 12, 0.0, true},
        {std::nullopt, 100.25, 1, std::nullopt, true},
    };
    for (const auto& c : cases) {
        script->startedAtMonotonic = c.firstFrame;
        script->audioBuffers = c.audioBuffers;
        auto row = makeSession(c.origin)->finishBlocking(5);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->sessionOffsetSeconds, c.offset);
        EXPECT_EQ(row->hasAudio, c.hasAudio);
        // Nothing was written into the file made for it.
        EXPECT_EQ(row->sizeBytes, 0);
    }
}

TEST_F(RecordingSessionFinish, WithoutFramesTheFileGoesAndTheResultIsNone) {
    script->frames = 0;
    auto session = makeSession();
    // The file has bytes in it, yet it must go: the frame count decides, not the size.
    std::ofstream(file) << "header only";
    const auto delivered = finishOnMain(*session);
    // The completion must run even when there is nothing to deliver; the row inside it is what is
    // missing.
    ASSERT_TRUE(delivered);
    EXPECT_FALSE(*delivered);
    EXPECT_EQ(session->finishBlocking(5), std::nullopt);
    EXPECT_EQ(script->discards, 1);
    EXPECT_EQ(script->finishCalls, 0);
    EXPECT_FALSE(std::filesystem::exists(file));

    // No writer at all (no frame ever reached the queue, or its set-up failed): the empty file
    // made for the session goes, and nothing else in the folder.
    const auto other = dir / "someone else's.mp4";
    std::ofstream(other) << "someone else's";
    auto never = makeSession(100.0, /*withWriter=*/false);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(never->finishBlocking(5), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(RecordingSessionFinish, BlockingFinishWaitsAtLeastTheFloorOfRealTime) {
    // A timeout of 0 still leaves the queue time to answer.
    EXPECT_TRUE(makeSession()->finishBlocking(0));

    // With the gate shut the blocking call can't succeed. It must give up with no row, but not
    // before the minimum wait is over.
    script->held = true;
    auto session = makeSession();
    std::optional<std::optional<Recording>> fromStop;
    session->finish([&](std::optional<Recording> result) { fromStop = std::move(result); });
    const auto before = steady_clock::now();
    EXPECT_FALSE(session->finishBlocking(0));
    EXPECT_GE(steady_clock::now() - before,
              duration<double>(RecordingSession::minimumBlockingWait));
    // The finish goes on for the others.
    script->release();
    // Giving up ended just that one wait. The completion asked for earlier still gets its row once
    // the gate opens.
    while (!fromStop) {
        queue->runUntilIdle();
        std::this_thread::yield();
    }
    EXPECT_TRUE(*fromStop);
}

// 7 s of 2 s fragments, then the disk fills during the last fragment.
TEST_F(RecordingSessionFinish, FailedWriterKeepsThePlayablePrefix) {
    auto session = makeSession();
    testing::copyMP4({.seconds = 7, .fragmentSeconds = 2}, file);
    // Seven seconds in fragments of 2 s make four: at 0, 2, 4 and 6 s, the last one 1 s long.
    // Index 3 is that last one, and half of its data is cut away.
    const auto lastData = testing::findBox(file, "mdat", 3);
    testing::truncateFile(file, lastData.offset + lastData.size / 2);
    // 210 frames at 30 per second are 7 s, and the last one starts at 209/30 = 6.97 s. This is
    // what the writer claims, not what the cut file still holds.
    script->frames = 210;
    script->lastPTS = 209.0 / 30;
    script->finishError = RecordingError::posix(ENOSPC);
    testing::LogCapture log;

    const auto row = session->finishBlocking(5);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->truncated, true);
    // Beyond 6 s, so the pictures left in the cut fragment count, but short of the writer's 6.97
    // s. The duration thus comes from the file and not from the script.
    EXPECT_GT(row->durationSeconds, 6.0);
    EXPECT_LT(row->durationSeconds, 209.0 / 30);
    EXPECT_EQ(row->sizeBytes, static_cast<std::int64_t>(std::filesystem::file_size(file)));
    EXPECT_EQ(row->width, 64);
    EXPECT_EQ(row->displayLabel, "Cam 1");
    EXPECT_EQ(row->id, id);

    // The error is reported although a row was delivered: a clip that was kept does not hide the
    // failure.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(RecordingFailureMessage::text(failures[0]),
              "Recording stopped: the disk is full. The clip up to this point was kept.");
    EXPECT_EQ(log.count(LogCategory::recording,
                        "[Recording] Cam 1 finished with a failed writer; keeping playable prefix"),
              1u);
    EXPECT_EQ(log.count(LogCategory::recording,
                        "[Recording] Cam 1 write failed: No space left on "
                        "device [POSIX 28]"),
              1u);
}

TEST_F(RecordingSessionFinish, FailedWriterWithNothingPlayableLeavesTheFile) {
    auto session = makeSession();
    testing::copyMP4({.seconds = 1, .fragmentSeconds = 2}, file);
    // One second fits in a single fragment, and the cut falls 16 bytes into its moof, ahead of the
    // picture data. The file's header is whole, but there is nothing to play.
    testing::truncateFile(file, testing::findBox(file, "moof", 0).offset + 16);
    const auto size = std::filesystem::file_size(file);
    script->finishError = RecordingError::posix(EIO);
    EXPECT_EQ(session->finishBlocking(5), std::nullopt);
    EXPECT_EQ(session->lastError(), RecordingError::posix(EIO));
    // Unlike a session without frames, a failed one keeps its file, byte for byte, even when no
    // row comes of it.
    EXPECT_EQ(std::filesystem::file_size(file), size);
}

TEST_F(RecordingSessionFinish, OnlyTheFirstErrorIsKeptLoggedAndReported) {
    testing::LogCapture log;
    auto session = makeSession();
    session->recordFailure(RecordingError::posix(ENOSPC));
    // A later error is often just a result of the first, so it must not replace the full disk as
    // the reason, nor add a second log line or report.
    session->recordFailure(RecordingError::session(RecordingSessionError::appendRejected));
    EXPECT_EQ(session->lastError(), RecordingError::posix(ENOSPC));
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(log.count(LogCategory::recording, "write failed"), 1u);
}

// The queue's own work item may hold the last reference to the session; the session must go
// without the queue joining its own thread.
TEST_F(RecordingSessionFinish, SessionReleasedWhileItsQueueFinishesIt) {
    // Shut before the finish is asked for, so the finish is sure to stop inside finishWriting.
    script->held = true;
    auto session = makeSession();
    // Watches the session without keeping it alive.
    std::weak_ptr<RecordingSession> weak = session;
    std::atomic<bool> delivered{false};
    // The main queue is never run in this test, so this completion has to come without it. The
    // flag is atomic because it may be set on another thread.
    session->enqueueFinish(false, [&](std::optional<Recording>) { delivered = true; });
    {
        std::unique_lock lock(script->mutex);
        // The finish must have begun before the test lets go of the session; otherwise the release
        // would not happen in the middle of it.
        script->changed.wait(lock, [&] { return script->finishCalls == 1; });
    }
    // From here on the test no longer keeps the session alive; the work in progress may be its
    // last owner.
    session.reset();
    script->release();
    // Waits for both: the result must still be delivered, and the last reference must go. If
    // either never came, the test would hang here.
    while (!delivered || !weak.expired()) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(delivered);
}

}  // namespace
}  // namespace lumetra
