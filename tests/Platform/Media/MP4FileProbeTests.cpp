#include "Platform/Media/MP4FileProbe.h"

#include "TestSupport/MP4Fixtures.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace lumetra {
namespace {

using testing::MP4Recipe;
using testing::TempDir;

constexpr double kFrame = 1.0 / 30;

TEST(MP4FileProbe, DescribesTheFirstVideoStream) {
    struct Case {
        const char* label;
        MP4Recipe recipe;
        std::int64_t width, height;
        double seconds;
    };
    const Case cases[] = {
        {"plain", {.seconds = 0.5, .width = 64, .height = 36}, 64, 36, 0.5},
        {"with audio", {.seconds = 0.5, .width = 48, .height = 32, .audio = true}, 48, 32, 0.5},
        {"quarter turn", {.seconds = 0.5, .width = 64, .height = 36, .rotation = 90}, 36, 64, 0.5},
        {"fragmented", {.seconds = 1, .fragmentSeconds = 0.5}, 64, 36, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = MP4FileProbe::probe(testing::cachedMP4(c.recipe));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->width, c.width);
        EXPECT_EQ(result->height, c.height);
        EXPECT_NEAR(result->durationSeconds, c.seconds, kFrame / 2);
    }
}

TEST(MP4FileProbe, GivesNothingForFilesWithoutPlayableVideo) {
    TempDir dir;
    std::ofstream(dir / "empty.mp4");
    std::ofstream(dir / "text.mp4") << "not a movie at all";
    const std::filesystem::path files[] = {
        testing::cachedMP4({.video = false, .audio = true}),
        testing::cachedMP4({.noFrames = true}),
        testing::cachedMP4({.fragmentSeconds = 1, .noFrames = true}),
        dir / "empty.mp4",
        dir / "text.mp4",
        dir / "missing.mp4",
    };
    for (const auto& file : files) {
        EXPECT_FALSE(MP4FileProbe::probe(file)) << file;
    }
}

// 7 s in fragments of 2 s start at 0, 2, 4 and 6 s; the header of a cut file still counts
// every sample of the last fragment.
TEST(MP4FileProbe, CutFragmentedFilePlaysToItsLastWholePacket) {
    TempDir dir;
    const MP4Recipe recipe{.seconds = 7, .fragmentSeconds = 2};
    const auto whole = testing::cachedMP4(recipe);
    ASSERT_EQ(testing::findBox(whole, "moof", -1).offset,
              testing::findBox(whole, "moof", 3).offset);

    // Cut in the middle of the last fragment's data: part of the last fragment plays.
    const auto midData = testing::copyMP4(recipe, dir / "mid-data.mp4");
    const auto lastData = testing::findBox(midData, "mdat", 3);
    testing::truncateFile(midData, lastData.offset + lastData.size / 2);
    auto partial = MP4FileProbe::probe(midData);
    ASSERT_TRUE(partial);
    EXPECT_GT(partial->durationSeconds, 6.0 + kFrame);
    EXPECT_LT(partial->durationSeconds, 7.0 - kFrame);

    // Cut inside the last fragment's header: the three whole fragments play.
    const auto midHeader = testing::copyMP4(recipe, dir / "mid-header.mp4");
    const auto lastHeader = testing::findBox(midHeader, "moof", 3);
    testing::truncateFile(midHeader, lastHeader.offset + 20);
    auto three = MP4FileProbe::probe(midHeader);
    ASSERT_TRUE(three);
    EXPECT_NEAR(three->durationSeconds, 6.0, kFrame / 2);

    // Cut right after the first fragment's data begins: no packet is whole.
    const auto early = testing::copyMP4(recipe, dir / "early.mp4");
    testing::truncateFile(early, testing::findBox(early, "mdat", 0).offset + 8);
    EXPECT_FALSE(MP4FileProbe::probe(early));
}

TEST(MP4FileProbe, RelativeNameCannotChooseAnotherProtocol) {
    TempDir dir;
    testing::copyMP4({}, dir / "concat:x.mp4");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // Read as a URL, this name would pick the concat protocol and find no "x.mp4".
    const auto result = MP4FileProbe::probe("concat:x.mp4");
    std::filesystem::current_path(previous);
    EXPECT_TRUE(result);
}

}  // namespace
}  // namespace lumetra
