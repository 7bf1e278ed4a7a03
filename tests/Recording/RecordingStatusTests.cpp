/*
 * Checks what the user is told about recordings: how long the free space will last, why a
 * recording stopped, the combined alert line and the list of running recordings. The capacity,
 * message and alert tests pass plain values and compare the resulting strings exactly, so a change
 * of wording in the product must be repeated here. The last test builds real RecordingSession
 * writers over a temporary folder and a manual main queue, then reads them through
 * RecordingStore's static views, without creating a store.
 */
#include "Recording/RecordingCapacity.h"
#include "Recording/RecordingFailureMessage.h"
#include "Recording/RecordingStore.h"

#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

namespace lumetra {
namespace {

using Stream = RecordingCapacity::Stream;

// With no streams the rate is zero and the estimate is empty, so "unknown" stays distinct from "no
// time left". Rates add up over the streams: 2,097,600 and 250,000 bytes per second make
// 2,347,600.
TEST(RecordingCapacity, EstimatesFromTheRequestedBitRates) {
    EXPECT_EQ(RecordingCapacity::bytesPerSecond({}), 0);
    EXPECT_FALSE(RecordingCapacity::estimate(1 << 30, {}));
    EXPECT_EQ(RecordingCapacity::bytesPerSecond({{1920, 1080, true}}), 2'097'600);
    EXPECT_EQ(RecordingCapacity::bytesPerSecond({{320, 240, false}}), 250'000);
    EXPECT_EQ(RecordingCapacity::bytesPerSecond({{320, 240, false}, {1920, 1080, true}}),
              2'347'600);

    // 10 GiB is 10,737,418,240 bytes; at 2,097,600 bytes per second that lasts about 5118.9
    // seconds, within the tolerance around 5119. That is 85 full minutes, hence 1 h 25 min. The
    // shift starts from a 64-bit value because the result does not fit a 32-bit int.
    const auto tenGiB = std::int64_t{10} << 30;
    auto seconds = RecordingCapacity::estimate(tenGiB, {{1920, 1080, true}});
    ASSERT_TRUE(seconds);
    EXPECT_NEAR(*seconds, 5119, 1);
    EXPECT_EQ(RecordingCapacity::describe(*seconds), "1 h 25 min");
    // Negative free space counts as none: the estimate has a value, zero, unlike the empty result
    // for no streams.
    EXPECT_EQ(RecordingCapacity::estimate(-5, {{1920, 1080, true}}), 0.0);
}

TEST(RecordingCapacity, DescribesMinutesAndHours) {
    // The values sit around the changes of unit. Parts of a minute are cut off, not rounded: 3599
    // seconds are 59.98 minutes and read 59 min. A full hour keeps its zero minutes, and a
    // negative time falls into the lowest text.
    const std::pair<double, const char*> cases[] = {
        {59.9, "under 1 min"}, {60, "1 min"},        {3599, "59 min"},
        {3600, "1 h 0 min"},   {-30, "under 1 min"}, {36'000 + 61, "10 h 1 min"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(RecordingCapacity::describe(seconds), text) << seconds;
    }
}

TEST(RecordingFailureMessage, EachBranchGivesItsText) {
    // Several layers can report the same cause, so these two texts are shared by many rows below.
    const std::string diskFull =
        "Recording stopped: the disk is full. The clip up to this point was kept.";
    const std::string notWritable = "Recording stopped: the recordings folder is not writable.";
    const std::string cocoa(RecordingError::cocoaDomain);
    const std::string encoder(RecordingError::encoderDomain);
    struct Case {
        const char* label;
        RecordingError error;
        std::string text;
    };
    // An error may name its cause itself or carry it underneath, and the cause underneath wins:
    // 640 alone reads as not writable, but 640 over POSIX 28, which is ENOSPC, reads as a full
    // disk. Output errors carry a negated errno, so -ENOSPC is treated like ENOSPC, while
    // -1094995529 matches none and keeps its FFmpeg code in the general text. The two "Other" 5
    // rows differ only in the description, which replaces the general text when present.
    const Case cases[] = {
        {"own error, even standing for a full disk",
         RecordingError::session(RecordingSessionError::writerFailed),
         "The recording writer failed (disk full or I/O error)."},
        {"own set-up error", RecordingError::session(RecordingSessionError::writerSetupFailed),
         "The recording file could not be created (folder missing or not writable)."},
        {"no space", RecordingError::posix(ENOSPC), diskFull},
        {"no space from the muxer's output", RecordingError::output(-ENOSPC, "No space"), diskFull},
        {"encoder disk full", RecordingError(encoder, RecordingError::encoderDiskFullCode),
         diskFull},
        {"file layer 640 over no space", RecordingError(cocoa, 640, RecordingError::posix(28)),
         diskFull},
        {"file layer 640 alone", RecordingError(cocoa, 640), notWritable},
        {"file layer 513", RecordingError(cocoa, 513), notWritable},
        {"file layer 642", RecordingError(cocoa, 642), notWritable},
        {"permission", RecordingError::posix(EACCES), notWritable},
        {"permission from the muxer's output", RecordingError::output(-EACCES, "Denied"),
         notWritable},
        {"not permitted", RecordingError::posix(EPERM), notWritable},
        {"read-only", RecordingError::posix(EROFS), notWritable},
        {"other error over a read-only volume",
         RecordingError("Other", 9, RecordingError::posix(EROFS)), notWritable},
        {"encoder with FFmpeg's error",
         RecordingError::encoderFailed(RecordingError::ffmpeg(-22, "Invalid argument")),
         "Recording stopped: the video encoder rejected the stream (encoder failed: Invalid "
         "argument). The clip up to the failure was kept."},
        {"encoder alone", RecordingError::encoderFailed(std::nullopt),
         "Recording stopped: the video encoder rejected the stream (encoder failed). The clip "
         "up to the failure was kept."},
        {"own description",
         RecordingError("Other", 5, std::nullopt, std::string("The camera went away.")),
         "The camera went away."},
        {"any other error", RecordingError("Other", 5),
         "Recording stopped after a write error (Other 5). The clip up to the failure was "
         "kept."},
        {"FFmpeg's own code", RecordingError::output(-1094995529, "Invalid data"),
         "Recording stopped after a write error (FFmpeg -1094995529). The clip up to the "
         "failure was kept."},
        {"I/O error", RecordingError::posix(EIO),
         "Recording stopped after a write error (POSIX 5). The clip up to the failure was "
         "kept."},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rest; the label tells which
    // row failed.
    for (const auto& c : cases) {
        EXPECT_EQ(RecordingFailureMessage::text(c.error), c.text) << c.label;
    }
}

TEST(RecordingError, DetailAndDescriptionForLogsAndStatusTexts) {
    // The test supplies just FFmpeg's -22 and its message; the outer domain and code are added by
    // encoderFailed.
    const auto error =
        RecordingError::encoderFailed(RecordingError::ffmpeg(-22, "Invalid argument"));
    // detail gives domain and code, the outer error first and then the one under it.
    // localizedDescription gives words instead, and takes the reason from the underlying error.
    EXPECT_EQ(error.detail(), "Encoder -11800 (underlying FFmpeg -22)");
    EXPECT_EQ(error.localizedDescription(), "The encoder failed: Invalid argument");
    // This is the C library's usual text for ENOSPC, so the expectation depends on the platform's
    // wording.
    EXPECT_EQ(RecordingError::posix(ENOSPC).localizedDescription(), "No space left on device");
    EXPECT_EQ(RecordingError::posix(ENOSPC).detail(), "POSIX 28");
    EXPECT_EQ(RecordingError::session(RecordingSessionError::appendRejected).localizedDescription(),
              "A frame was rejected by the recording writer (disk full or I/O error).");
}

TEST(RecordingStoreViews, AlertSummaryListsFailuresByTargetKeyThenTheWarning) {
    // Listed with the output first and the cameras reversed, so the expected order cannot come
    // from the order of insertion. Cameras appear under their own name, the output as "Output".
    const std::map<RecordingTarget, std::string> failures{
        {RecordingTarget::output(), "out failed"},
        {RecordingTarget::camera("b-cam"), "b failed"},
        {RecordingTarget::camera("a-cam"), "a failed"},
    };
    EXPECT_EQ(RecordingStore::recordingAlertSummary(failures, "Low disk space"),
              "a-cam: a failed; b-cam: b failed; Output: out failed; Low disk space");
    // The separator stands between parts only: a warning alone comes back unchanged. With neither
    // failures nor warning the result is empty rather than an empty string, so a caller can tell
    // that there is nothing to show.
    EXPECT_EQ(RecordingStore::recordingAlertSummary({}, "Low disk space"), "Low disk space");
    EXPECT_FALSE(RecordingStore::recordingAlertSummary({}, std::nullopt));
}

TEST(RecordingStoreViews, WritersInProgressInTheOrderOfTheActiveList) {
    testing::TempDir dir;
    auto queue = std::make_shared<ManualMainQueue>();
    // Makes a session for one target. Leaving out the audio format gives a session without an
    // audio track, which the last checks rely on.
    auto writer = [&](RecordingTarget target, std::string label,
                      std::optional<AudioCaptureFormat> audio = std::nullopt) {
        return RecordingSession::make({.id = UUID::random(),
                                       .target = std::move(target),
                                       .displayLabel = std::move(label),
                                       .directory = dir.path(),
                                       .audioFormat = audio,
                                       .mainQueue = queue});
    };
    // The output is listed last here but must come first in the results, followed by Camera A and
    // camera b.
    RecordingStore::Writers writers{
        {RecordingTarget::camera("b"), writer(RecordingTarget::camera("b"), "camera b")},
        {RecordingTarget::camera("a"), writer(RecordingTarget::camera("a"), "Camera A")},
        {RecordingTarget::output(), writer(RecordingTarget::output(), "Output")},
    };
    const auto bFile = writers[RecordingTarget::camera("b")]->fileURL();
    // The stream is a temporary, closed at the end of this statement, so all five bytes are in the
    // file before its size is read below. No frame has to be encoded for this.
    std::ofstream(bFile) << "12345";
    // Set directly, so that the diagnostics have a count to show without any frame really being
    // dropped.
    writers[RecordingTarget::camera("b")]->droppedFrameCountBox().set(3);

    // Sizes are read from the files on disk: five bytes for camera b, zero for Camera A.
    const auto live = RecordingStore::activeRecordingLiveStatuses(writers);
    ASSERT_EQ(live.size(), 3u);
    EXPECT_EQ(live[0].id(), "output");
    EXPECT_EQ(live[1].displayLabel, "Camera A");
    EXPECT_EQ(live[1].sizeBytes, 0);  // nothing written yet
    EXPECT_EQ(live[2].displayLabel, "camera b");
    EXPECT_EQ(live[2].sizeBytes, 5);
    EXPECT_EQ(live[2].fileURL, bFile);
    EXPECT_EQ(RecordingStore::activeRecordings(writers).front().displayLabel, "Output");

    // Searched for rather than indexed, so this check does not depend on where the line stands
    // among the diagnostics.
    auto lines = RecordingStore::activeRecordingDiagnostics(writers);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        RecordingStore::RecordingDiagnosticsLine{"camera b", 3}),
              lines.end());

    // The answer follows the audio format the output's session was made with, before any sound has
    // arrived. Replacing the map entry swaps in a session with audio; once the output is gone the
    // answer is false again, not an error.
    EXPECT_FALSE(RecordingStore::outputRecordingHasAudioTrack(writers));
    writers[RecordingTarget::output()] =
        writer(RecordingTarget::output(), "Output", AudioCaptureFormat{2, 48000});
    EXPECT_TRUE(RecordingStore::outputRecordingHasAudioTrack(writers));
    writers.erase(RecordingTarget::output());
    EXPECT_FALSE(RecordingStore::outputRecordingHasAudioTrack(writers));
}

}  // namespace
}  // namespace lumetra
