/*
 * Checks the calculations behind the preview panel against tables of inputs and expected results:
 * the size of the QR code, the artwork stack that fits, whether the placeholder shows, where the
 * program picture lies, and the scrubber's texts and seek positions. The functions under test take
 * plain numbers, flags and sets, so no window or application is set up here. Many rows sit in
 * pairs on either side of a limit, and NaN, infinite or negative input is expected to give a plain
 * fallback. A limit changed in the tested code has to be matched in these rows.
 */
#include "UI/Preview/LivePreviewLayout.h"
#include "UI/Preview/PlaybackScrubberModel.h"
#include "UI/Preview/PreviewPlaceholderPolicy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra {
namespace {

TEST(PreviewPlaceholderPolicy, FitsTheQRSide) {
    struct Case {
        double width, height;
        std::optional<double> side;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Neighbouring rows pin the limits: a width of 299 gives no code and 300 gives 160, a height
    // of 347 gives none and 348 gives 160. At 1000 x 447 the side is half the height rounded down,
    // 223, while 1280 x 720 gives 260 and not 360.
    const std::vector<Case> cases{
        {1280, 720, 260},         {299, 1000, std::nullopt}, {300, 1000, 160},
        {2000, 348, 160},         {2000, 347, std::nullopt}, {1000, 447, 223},
        {1000, 448, 224},         {400, 400, 200},           {1000, 0, std::nullopt},
        {nan, 500, std::nullopt}, {500, nan, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewPlaceholderPolicy::fittedQRSide(c.width, c.height), c.side)
            << c.width << " x " << c.height;
    }
    // Both insets come off the height: 908 - 58 - 130 = 720. A height of 150 would leave -38,
    // which becomes 0, as does NaN.
    EXPECT_EQ(PreviewPlaceholderPolicy::availableHeight(150, 58, 130), 0);
    EXPECT_EQ(PreviewPlaceholderPolicy::availableHeight(nan, 58, 130), 0);
    EXPECT_EQ(PreviewPlaceholderPolicy::availableHeight(908, 58, 130), 720);
}

TEST(LivePreviewLayout, PutsTheProgramAtTheOutputsAspectAtTheTopOfTheInsetArea) {
    struct Case {
        Size panel;
        std::optional<double> ratio;
        Rect rect;
    };
    // The inset is 8 px on each side, so a panel of 816 x 416 leaves 800 x 400. The last panel is
    // smaller than its insets, 10 - 16 = -6, and must give an empty rectangle rather than a
    // negative size.
    const std::vector<Case> cases{
        // Source fills the inset area.
        {{816, 416}, std::nullopt, {8, 8, 800, 400}},
        // 16:9 in a tall area: full width, at the top, the band below.
        {{816, 916}, 16.0 / 9.0, {8, 8, 800, 450}},
        // 9:16 in a wide area: centred across, full height.
        {{1016, 336}, 9.0 / 16.0, {8 + (1000 - 180) / 2.0, 8, 180, 320}},
        {{2406, 1016}, 2.39, {8, 8, 2390, 1000}},
        {{10, 10}, 16.0 / 9.0, {8, 8, 0, 0}},
    };
    for (const auto& c : cases) {
        const Rect r = LivePreviewLayout::programRect(c.panel, c.ratio);
        EXPECT_NEAR(r.x, c.rect.x, 1e-9) << c.panel.width << " x " << c.panel.height;
        EXPECT_NEAR(r.y, c.rect.y, 1e-9);
        EXPECT_NEAR(r.width, c.rect.width, 1e-9);
        EXPECT_NEAR(r.height, c.rect.height, 1e-9);
    }
}

TEST(PreviewPlaceholderPolicy, ChoosesTheFirstStackThatFits) {
    using Stack = PreviewPlaceholderPolicy::Stack;
    const std::vector<std::pair<Stack, double>> all{
        {Stack::markWordmarkHint, 300}, {Stack::wordmarkHint, 120}, {Stack::hintOnly, 50}};
    // A stack exactly as high as the space still fits, so 300 takes the first and 299 the second.
    // At 10 nothing fits and the last entry is taken anyway, which is why the list runs from
    // tallest to shortest.
    EXPECT_EQ(PreviewPlaceholderPolicy::chooseStack(300, all), Stack::markWordmarkHint);
    EXPECT_EQ(PreviewPlaceholderPolicy::chooseStack(299, all), Stack::wordmarkHint);
    EXPECT_EQ(PreviewPlaceholderPolicy::chooseStack(100, all), Stack::hintOnly);
    EXPECT_EQ(PreviewPlaceholderPolicy::chooseStack(10, all), Stack::hintOnly);
}

TEST(PreviewPlaceholderPolicy, DecidesWhenThePlaceholderShows) {
    struct Case {
        bool blackout, frozen, compositions, anyLive, signal, shows;
    };
    // With compositions on, anyLive decides and the program signal is ignored: the fifth row hides
    // the placeholder without a signal, the sixth shows it in spite of one.
    const std::vector<Case> cases{
        {true, false, false, false, false, false},  // black shows instead
        {false, true, false, false, false, false},  // the held frame shows
        {false, false, false, false, false, true}, {false, false, false, false, true, false},
        {false, false, true, true, false, false},  {false, false, true, false, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            shouldShowPreviewPlaceholder(c.blackout, c.frozen, c.compositions, c.anyLive, c.signal),
            c.shows);
    }
    CameraComposition composition;
    std::set<std::string, std::less<>> connected{"phone-b"};
    int asked = 0;
    const auto candidates = [&](const CompositionSlot& slot) {
        ++asked;
        return slot.name == "live" ? std::vector<std::string>{"phone-a", "phone-b"}
                                   : std::vector<std::string>{"phone-c"};
    };
    // No composition or no slots: the program signal decides.
    EXPECT_TRUE(anyCompositionSourceLive(nullptr, true, connected, candidates));
    EXPECT_FALSE(anyCompositionSourceLive(&composition, false, connected, candidates));
    CompositionSlot idle;
    idle.name = "idle";
    composition.slots = {idle};
    // Once there is a slot, the program signal no longer counts: it is on here, but the slot's one
    // candidate, phone-c, isn't connected.
    EXPECT_FALSE(anyCompositionSourceLive(&composition, true, connected, candidates));
    CompositionSlot live;
    live.name = "live";
    composition.slots = {idle, live, idle};
    asked = 0;
    EXPECT_TRUE(anyCompositionSourceLive(&composition, false, connected, candidates));
    // The search stops at the first live slot, so the trailing idle slot isn't asked. One
    // connected candidate is enough: phone-b is connected, phone-a is not.
    EXPECT_EQ(asked, 2);
}

TEST(PlaybackScrubberModel, TimeTextsAndSeekTargets) {
    // Fractions of a second are cut off, not rounded, so 3599.99 stays at 59:59 and the hour
    // appears only from 3600.
    const std::vector<std::pair<double, std::string>> times{
        {0, "0:00"},
        {65.9, "1:05"},
        {3599.99, "59:59"},
        {3600, "1:00:00"},
        {3725, "1:02:05"},
        {-3, "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"}};
    for (const auto& [seconds, text] : times) {
        EXPECT_EQ(PlaybackScrubberModel::timeText(seconds), text) << seconds;
    }
    // The target is fraction times length, held to at least 0.2 before the end: 1 x 100 becomes
    // 99.8. With a length of 0.2 that limit is 0, so 0.7 x 0.2 = 0.14 becomes 0 as well.
    EXPECT_DOUBLE_EQ(PlaybackScrubberModel::seekTarget(1, 100), 99.8);
    EXPECT_DOUBLE_EQ(PlaybackScrubberModel::seekTarget(0.5, 100), 50);
    EXPECT_DOUBLE_EQ(PlaybackScrubberModel::seekTarget(0, 100), 0);
    EXPECT_DOUBLE_EQ(PlaybackScrubberModel::seekTarget(-1, 100), 0);
    EXPECT_DOUBLE_EQ(PlaybackScrubberModel::seekTarget(std::nan(""), 100), 0);
    EXPECT_DOUBLE_EQ(PlaybackScrubberModel::seekTarget(0.7, 0.2), 0);
    EXPECT_DOUBLE_EQ(PlaybackScrubberModel::seekTarget(0.7, std::nan("")), 0);

    using Values = PlaybackScrubberModel::Values;
    // A position past the end is held to the length, 120 to 100. A given fraction wins over the
    // position: 0.25 of 100 shows 25, not the 30 passed in.
    EXPECT_EQ(PlaybackScrubberModel::values(120, 100, std::nullopt), (Values{100, 100, 1}));
    EXPECT_EQ(PlaybackScrubberModel::values(30, 100, 0.25), (Values{100, 25, 0.25}));
    EXPECT_EQ(PlaybackScrubberModel::values(std::nullopt, std::nullopt, std::nullopt),
              (Values{0, 0, 0}));
    EXPECT_EQ(PlaybackScrubberModel::values(-4, -1, std::nullopt), (Values{0, 0, 0}));
}

}  // namespace
}  // namespace lumetra
