// The texts and rules of the recordings panel, its rows, chips and banners.
#include "UI/Recordings/RecordingTexts.h"

#include "Platform/Text/TextLocale.h"
#include "TestSupport/ScopedTimeZone.h"
#include "UI/Recordings/PlaybackGenerationBox.h"
#include "UI/Recordings/SessionPickerModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace lumetra {
namespace {

using namespace std::chrono;

TEST(RecordingTexts, DurationsElapsedTimesAndSizes) {
    // The value is rounded to whole seconds before the form is chosen: 59.4 becomes 59 and stays
    // "59s", while 59.5 becomes 60 and turns into "1:00". Minutes never roll over into hours, so
    // 3725 = 62 * 60 + 5 gives "62:05". Negative and NaN durations read as zero.
    for (const auto& [seconds, text] :
         std::vector<std::pair<double, std::string>>{{0, "0s"},
                                                     {45, "45s"},
                                                     {59.4, "59s"},
                                                     {59.5, "1:00"},
                                                     {-3, "0s"},
                                                     {3725, "62:05"},
                                                     {4503, "75:03"},
                                                     {std::nan(""), "0s"}}) {
        EXPECT_EQ(RecordingTexts::durationText(seconds), text) << seconds;
    }
    // A fixed start with the current time passed in keeps the test independent of the real clock.
    // The 59'400 ms below are 59.4 s and follow the same rounding as durations.
    const WallClockTime start = sys_days{2026y / 1 / 2} + 9h;
    EXPECT_EQ(RecordingTexts::elapsedText(start, start + milliseconds(59'400)), "59s");
    EXPECT_EQ(RecordingTexts::elapsedText(start, start + 60s), "1:00");
    EXPECT_EQ(RecordingTexts::elapsedText(start, start + 4503s), "75:03");
    EXPECT_EQ(RecordingTexts::elapsedText(start, start - 5s), "0s") << "a start in the future";

    // Units are steps of 1024, and the unit is chosen from the byte count before rounding:
    // 1'048'575 bytes are one short of a megabyte, so they stay in KB and round up to "1024 KB".
    // Kilobytes have no decimals, the larger units have one.
    for (const auto& [bytes, text] :
         std::vector<std::pair<std::int64_t, std::string>>{{0, "0 KB"},
                                                           {1'048'575, "1024 KB"},
                                                           {1'048'576, "1.0 MB"},
                                                           {1'073'741'824, "1.0 GB"},
                                                           {5'368'709'120, "5.0 GB"}}) {
        EXPECT_EQ(RecordingTexts::sizeText(bytes), text) << bytes;
    }
}

TEST(RecordingTexts, TitlesSubtitlesAndMetadata) {
    Recording row;
    // "Main Output" needs both an output target and the label "Output". An output with another
    // label keeps that label, and a camera that happens to be called "Output" is not renamed.
    row.target = RecordingTarget::output();
    row.displayLabel = "Output";
    EXPECT_EQ(RecordingTexts::title(row), "Main Output");
    row.displayLabel = "<b>x</b>";
    EXPECT_EQ(RecordingTexts::title(row), "<b>x</b>");
    row.target = RecordingTarget::camera("cam-a");
    row.displayLabel = "Output";
    EXPECT_EQ(RecordingTexts::title(row), "Output");

    // The subtitle's date and time depend on the time zone and the locale, so both are pinned;
    // otherwise the expected text would change with the machine. The zone has to stay in scope
    // until the subtitle is built.
    const testing::ScopedTimeZone zone("UTC");
    const TextLocale locale("C.UTF-8");
    row.startedAt = sys_days{2025y / 3 / 1} + 10h + 15min;
    row.durationSeconds = 59.5;
    row.width = 1920;
    row.height = 1080;
    row.sizeBytes = 1'048'576;
    // The duration of 59.5 s appears as "1:00" by the rounding of durationText. metaText shows the
    // same duration and frame size, without date and file size.
    EXPECT_EQ(RecordingTexts::subtitle(row, locale),
              "03/01/25 10:15 \u00B7 1:00 \u00B7 1920x1080 \u00B7 1.0 MB");
    EXPECT_EQ(RecordingTexts::metaText(row), "1:00 \u00B7 1920x1080");
}

TEST(RecordingTexts, HeadersBannersAndTheActiveClip) {
    EXPECT_EQ(RecordingTexts::sessionHeader(1), "SESSION \u00B7 1 CLIP");
    EXPECT_EQ(RecordingTexts::sessionHeader(3), "SESSION \u00B7 3 CLIPS");
    EXPECT_EQ(RecordingTexts::sessionBannerTitle(1), "PLAYBACK SESSION \u00B7 1 SOURCE");
    EXPECT_EQ(RecordingTexts::sessionBannerTitle(2), "PLAYBACK SESSION \u00B7 2 SOURCES");
    EXPECT_EQ(RecordingTexts::clipDisplayName("Cam A"), "CLIP \u00B7 Cam A");

    const UUID a = UUID::random();
    const UUID b = UUID::random();
    // The active clip is found by matching the program's identity against the members. A live
    // camera on the program, no program at all or an empty session all give no clip.
    const std::vector<std::pair<UUID, std::string>> members{{a, "clip:A"}, {b, "clip:B"}};
    EXPECT_EQ(RecordingTexts::activeClipID(members, "clip:B"), b);
    EXPECT_EQ(RecordingTexts::activeClipID(members, "cam-live"), std::nullopt);
    EXPECT_EQ(RecordingTexts::activeClipID(members, std::nullopt), std::nullopt);
    EXPECT_EQ(RecordingTexts::activeClipID({}, "clip:A"), std::nullopt);
}

TEST(RecordingTexts, DeleteConfirmationsNameTheFileOrTheSession) {
    Recording clip;
    clip.fileName = "2026-01-02_09-05-07_output.mp4";
    EXPECT_EQ(RecordingTexts::deleteRecordingMessage(clip),
              "Removes 2026-01-02_09-05-07_output.mp4 from disk. This can't be undone.");
    // With nothing to name, the message falls back to a general wording instead of leaving a gap
    // where the file name would be.
    EXPECT_EQ(RecordingTexts::deleteRecordingMessage(std::nullopt),
              "Removes the file from disk. This can't be undone.");

    RecordingSessionGroup group;
    group.label = "Session \u00B7 02/01/2026 09:05";
    group.recordings = {clip, clip, clip};
    EXPECT_EQ(RecordingTexts::deleteSessionMessage(group),
              "Removes all 3 clips of Session \u00B7 02/01/2026 09:05 from disk. This can't be "
              "undone.");
    // Cut to a single clip, the group gets its own wording, "the one clip" instead of "all 1
    // clips".
    group.recordings.resize(1);
    EXPECT_EQ(RecordingTexts::deleteSessionMessage(group),
              "Removes the one clip of Session \u00B7 02/01/2026 09:05 from disk. This can't be "
              "undone.");
    EXPECT_EQ(RecordingTexts::deleteSessionMessage(std::nullopt),
              "Removes every clip in the session from disk. This can't be undone.");
}

TEST(RecordingTexts, ChipsAndTheirDotsPulse) {
    EXPECT_EQ(RecordingTexts::chipKind(RecordingTarget::output()), "OUTPUT");
    // The output's chip has no label, because its kind already says "OUTPUT"; a camera's chip
    // needs the label to tell it from other cameras.
    EXPECT_EQ(RecordingTexts::chipLabel(RecordingTarget::output(), "Output"), "");
    EXPECT_EQ(RecordingTexts::chipKind(RecordingTarget::camera("a")), "CAMERA");
    EXPECT_EQ(RecordingTexts::chipLabel(RecordingTarget::camera("a"), "<b>A</b>"), "<b>A</b>");
    // One pulse lasts 1.8 s: opacity falls from 1 to 0.35 at 0.9 s and climbs back. A quarter of
    // the way, at 0.45 s, it is halfway between, (1 + 0.35) / 2 = 0.675. At 2.7 s, one full pulse
    // plus 0.9 s, it is at the low point again. With the second argument true the dot stays at
    // full opacity.
    for (const auto& [elapsed, opacity] : std::vector<std::pair<double, double>>{
             {0, 1}, {0.45, 0.675}, {0.9, 0.35}, {1.35, 0.675}, {1.8, 1}, {2.7, 0.35}}) {
        EXPECT_NEAR(RecordingTexts::dotOpacity(elapsed, false), opacity, 1e-9) << elapsed;
        EXPECT_EQ(RecordingTexts::dotOpacity(elapsed, true), 1) << elapsed;
    }
}

TEST(SessionPickerModel, StartNeedsATickAndTogglingFlips) {
    EXPECT_FALSE(SessionPickerModel::canStart({}, false));
    EXPECT_TRUE(SessionPickerModel::canStart({}, true));
    EXPECT_TRUE(SessionPickerModel::canStart({"gone"}, false)) << "a stale tick still counts";
    // Toggling an identity that is in the set removes it, and one that is not gets added, so a
    // second toggle undoes the first.
    EXPECT_EQ(SessionPickerModel::toggled({"a"}, "a"), std::set<std::string>{});
    EXPECT_EQ(SessionPickerModel::toggled({"a"}, "b"), (std::set<std::string>{"a", "b"}));
}

// Written from one thread and read from another, as the end callbacks read it.
TEST(PlaybackGenerationBox, KeepsTheLastGenerationOfEachIdentity) {
    PlaybackGenerationBox box;
    EXPECT_EQ(box.generation("clip:A"), std::nullopt);
    std::thread writer([&] {
        for (std::int64_t g = 1; g <= 200; ++g) {
            box.store("clip:A", g);
        }
        box.store("clip:B", 7);
    });
    // These reads race with the writer on purpose. Nothing stored yet and any generation from 1 to
    // 200 are both valid answers; a value outside that range would mean a torn or invented one.
    for (int i = 0; i < 200; ++i) {
        const auto seen = box.generation("clip:A");
        EXPECT_TRUE(!seen || (*seen >= 1 && *seen <= 200));
    }
    // Only after the join are the last values certain to be there. The 7 stored for clip:B must
    // leave the 200 of clip:A alone, since each identity has its own entry.
    writer.join();
    EXPECT_EQ(box.generation("clip:A"), 200);
    EXPECT_EQ(box.generation("clip:B"), 7);
}

}  // namespace
}  // namespace lumetra
