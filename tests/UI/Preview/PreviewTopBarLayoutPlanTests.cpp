/*
 * Checks how the preview's top bar picks its items from a snapshot and shares out its width among
 * them. PreviewTopBarItems turns the snapshot into an ordered list with priorities; the plan then
 * decides which items stay visible and how wide they are, and place turns those widths into
 * positions. Results are matched to items by index, so sizings, widths, flags and placements have
 * to keep the same order. Most layout tests use stub sizings with a spacing of 10, which lets the
 * expected numbers be worked out by hand.
 */
#include "UI/Preview/PreviewTopBarItems.h"
#include "UI/Preview/PreviewTopBarLayoutPlan.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumetra {
namespace {

// A fixed-width item, or one that takes any offer between its zero-offer width and its ideal.
TopBarItemSizing fixed(int priority, double width, bool leading = false) {
    // The offer is ignored, so the plan can show or hide this item but not narrow it.
    return {priority, leading, std::nullopt, [width](std::optional<double>) { return width; }};
}

TopBarItemSizing squeezable(int priority, double ideal, double atZero, double shrinksTo) {
    // No offer means the ideal width; otherwise the offer is clamped between atZero and ideal.
    // shrinksTo is passed on separately and may be larger than atZero: the camera stub answers 40
    // to a zero offer, yet the plan keeps it at 96 or more while it is visible.
    return {priority, false, shrinksTo, [ideal, atZero](std::optional<double> offer) {
                if (!offer) {
                    return ideal;
                }
                return std::clamp(*offer, atZero, ideal);
            }};
}

// Settings, detach, a camera chip, a frame-sharing chip and a test-pattern chip, in bar order.
std::vector<TopBarItemSizing> stubItems() {
    // The priorities 40, 45, 50, 100 and 101 are the ones the snapshot test below expects for test
    // pattern, syphon, camera, detach and settings.
    return {fixed(40, 60), fixed(45, 70), squeezable(50, 200, 40, 96), fixed(100, 90),
            fixed(101, 30)};
}

TEST(PreviewTopBarLayoutPlan, PlansTheStubItemsAtThreeWidths) {
    struct Case {
        double width;
        std::vector<double> widths;
        std::vector<bool> visible;
        double fitted;
    };
    // At 300 the minimum widths need 60 + 70 + 96 + 90 + 30 + 40 = 386, so priorities 40 and 45
    // go. That leaves 236, and the squeezable item takes the spare 64: 96 + 64 = 160. At 200 it
    // goes too, leaving 130 in use; the 70 item would need 80 with its spacing, but the 60 item
    // needs exactly 70 and comes back. At 100 the last two stay although they need 130.
    const std::vector<Case> cases{
        {300, {0, 0, 160, 90, 30}, {false, false, true, true, true}, 300},
        {200, {60, 0, 0, 90, 30}, {true, false, false, true, true}, 200},
        {100, {0, 0, 0, 90, 30}, {false, false, false, true, true}, 100},
    };
    const auto items = stubItems();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const auto plan = PreviewTopBarLayoutPlan::plan(c.width, items, 10);
        EXPECT_EQ(plan.widths, c.widths);
        EXPECT_EQ(plan.visible, c.visible);
        // The fitted width never exceeds the bar in these rows: at 100 it is 100, not the 130 that
        // the visible items need.
        EXPECT_EQ(PreviewTopBarLayoutPlan::fittedWidth(c.width, plan, 10), c.fitted);
    }
    // At 100 the detach button reaches past the left edge, where the clip cuts it.
    const auto narrow = PreviewTopBarLayoutPlan::plan(100.0, items, 10);
    const auto placed = PreviewTopBarLayoutPlan::place(0, 100, narrow, items, 10);
    // Positions of these items run back from the right edge: 100 - 30 = 70, then 70 - 10 - 90 =
    // -30. The item with the highest priority thus stays whole.
    EXPECT_EQ(placed[4].x, 70);
    EXPECT_EQ(placed[3].x, -30);
    EXPECT_EQ(placed[0].x, PreviewTopBarLayoutPlan::hiddenX);
    EXPECT_EQ(placed[0].width, 0);
}

TEST(PreviewTopBarLayoutPlan, NoWidthOrAnInfiniteOneGivesEveryItemItsIdealWidth) {
    const auto items = stubItems();
    // A missing, infinite or NaN width all mean that there is no limit, so nothing is hidden or
    // squeezed.
    for (const std::optional<double> width :
         {std::optional<double>(), std::optional(std::numeric_limits<double>::infinity()),
          std::optional(std::numeric_limits<double>::quiet_NaN())}) {
        const auto plan = PreviewTopBarLayoutPlan::plan(width, items, 10);
        EXPECT_EQ(plan.widths, (std::vector<double>{60, 70, 200, 90, 30}));
        EXPECT_EQ(plan.visible, std::vector<bool>(5, true));
    }
    const auto plan = PreviewTopBarLayoutPlan::plan(std::nullopt, items, 10);
    EXPECT_EQ(PreviewTopBarLayoutPlan::fittedWidth(std::nullopt, plan, 10), 450 + 40);
}

TEST(PreviewTopBarLayoutPlan, AWideBarCentresItsItemsLeadingGroupFirst) {
    // 400 px of items and spacings: 100 + 10 + 80 (leading), 10, 120 + 10 + 70 (trailing).
    const std::vector<TopBarItemSizing> items{fixed(90, 100, true), fixed(30, 80, true),
                                              fixed(80, 120), fixed(101, 70)};
    const auto plan = PreviewTopBarLayoutPlan::plan(1000.0, items, 10);
    const double width = PreviewTopBarLayoutPlan::fittedWidth(1000.0, plan, 10);
    ASSERT_EQ(width, 400);
    // The plan knows nothing of centring; the caller works out the left edge from the fitted width
    // and hands it to place.
    const double left = (1000 - width) / 2;
    EXPECT_EQ(left, 300);
    const auto placed = PreviewTopBarLayoutPlan::place(left, width, plan, items, 10);
    // Leading items run from the left: 300, then 300 + 100 + 10 = 410. Trailing ones follow at 410
    // + 80 + 10 = 500 and 500 + 120 + 10 = 630. Priority plays no part in the order.
    EXPECT_EQ(placed[0].x, 300);
    EXPECT_EQ(placed[1].x, 410);
    EXPECT_EQ(placed[2].x, 500);
    EXPECT_EQ(placed[3].x, 630);
    EXPECT_EQ(placed[3].x + placed[3].width, 700);
}

TEST(PreviewTopBarLayoutPlan, ShowStateChipsKeepTheirOrderAndTheLastGoFirst) {
    PreviewTopBarItems::Snapshot snapshot;
    for (auto kind : ShowStateChip::allKinds) {
        snapshot.showStates.push_back(ShowStateChip::make(kind));
    }
    const auto items = PreviewTopBarItems::items(snapshot);
    // Four chips plus the detach and settings buttons, which are there even for an empty snapshot.
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].id, "blackout");
    EXPECT_EQ(items[1].id, "frozen");
    EXPECT_EQ(items[2].id, "paused");
    EXPECT_EQ(items[3].id, "flashGuard");
    std::vector<TopBarItemSizing> sizing;
    for (const auto& item : items) {
        sizing.push_back(fixed(item.priority, item.kind == PreviewTopBarItems::Kind::detach   ? 90
                                              : item.kind == PreviewTopBarItems::Kind::settings ? 30
                                                                                                : 80));
    }
    // Buttons 130, then 90 for each chip: 220, 310, 400, 490.
    const auto visibleAt = [&](double width) {
        return PreviewTopBarLayoutPlan::plan(width, sizing, 10).visible;
    };
    // One pixel short of 490 drops the last chip, flashGuard. At 309, just under the 310 for two
    // chips, only blackout is left beside the buttons.
    EXPECT_EQ(visibleAt(490), (std::vector<bool>{true, true, true, true, true, true}));
    EXPECT_EQ(visibleAt(489), (std::vector<bool>{true, true, true, false, true, true}));
    EXPECT_EQ(visibleAt(309), (std::vector<bool>{true, false, false, false, true, true}));
}

TEST(PreviewTopBarLayoutPlan, TheRecordingChipGrowsBackBeforeTheCameraChip) {
    // Recording ideal 300 (10 at a zero offer, shrinks to 0), camera ideal 200 (40, 96).
    std::vector<TopBarItemSizing> items{squeezable(90, 300, 10, 0), squeezable(50, 200, 40, 96),
                                        fixed(101, 30)};
    // squeezable builds trailing items, so the leading flag is set afterwards.
    items[0].leading = true;
    // Spare width goes to the higher priority first: 90 for recording against 50 for the camera,
    // which therefore stays at its minimum of 96. A minimum is what an item answers when offered
    // its shrinksTo, so recording starts at 10, not 0.
    const auto plan = PreviewTopBarLayoutPlan::plan(400.0, items, 10);
    // Minimums 10 + 96 + 30 + 20 = 156; the recording chip takes 244 of the 244 left.
    EXPECT_EQ(plan.widths, (std::vector<double>{254, 96, 30}));
}

TEST(PreviewTopBarItems, ItemsFollowTheSnapshotInBarOrder) {
    using Kind = PreviewTopBarItems::Kind;
    PreviewTopBarItems::Snapshot snapshot;
    EXPECT_EQ(PreviewTopBarItems::items(snapshot).size(), 2u);
    snapshot.recordingShown = true;
    snapshot.serverShown = true;
    snapshot.persistenceShown = true;
    snapshot.showStates.push_back(ShowStateChip::make(ShowStateChip::Kind::frozen));
    snapshot.output = OutputPresence::Chip{OutputPresence::Chip::Kind::parked, "PARKED",
                                           ShowStateChip::Tone::warn, "x"};
    snapshot.copied = snapshot.testPattern = snapshot.syphonEnabled = snapshot.streamShown = true;
    snapshot.cameraName = "Stage";
    OperatorStatusChips::Inputs inputs;
    // Two guests still make a single chip, with the id "rescan" checked at the end.
    inputs.webGuestsMustRescan = 2;
    snapshot.operatorChips = OperatorStatusChips::chips(inputs);
    const auto items = PreviewTopBarItems::items(snapshot);
    std::vector<Kind> kinds;
    for (const auto& item : items) {
        kinds.push_back(item.kind);
    }
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::recording, Kind::server, Kind::persistence,
                                        Kind::showState, Kind::output, Kind::copied,
                                        Kind::testPattern, Kind::syphon, Kind::stream, Kind::camera,
                                        Kind::operatorChip, Kind::detach, Kind::settings}));
    std::vector<int> priorities;
    for (const auto& item : items) {
        priorities.push_back(item.priority);
    }
    // Priorities are listed in bar order, not sorted: bar position and the order of dropping are
    // independent. Persistence, at 30, is third in the bar but the first to go when space runs
    // out.
    EXPECT_EQ(priorities, (std::vector<int>{90, 60, 30, 80, 70, 75, 40, 45, 47, 50, 66, 100, 101}));
    EXPECT_EQ(items[0].shrinksTo, 0.0);
    EXPECT_EQ(items[9].shrinksTo, 96.0);
    EXPECT_EQ(items[10].id, "rescan");
}

TEST(PreviewTopBarItems, CountsLiveCamerasWithoutTheDemoSource) {
    std::set<std::string, std::less<>> connected{"demo-source"};
    for (int i = 0; i < 7; ++i) {
        connected.insert("cam-" + std::to_string(i));
    }
    // The same count with and without the demo source shows that it is left out by name, not by
    // taking one off the size of the set.
    EXPECT_EQ(PreviewTopBarItems::camerasLive(connected), 7);
    connected.erase("demo-source");
    EXPECT_EQ(PreviewTopBarItems::camerasLive(connected), 7);
    EXPECT_EQ(PreviewTopBarItems::camerasLive({}), 0);
}

TEST(PreviewTopBarItems, ChipTexts) {
    // A failed start wins over the second flag, so the text reports the failure even when that
    // flag is true.
    EXPECT_EQ(PreviewTopBarItems::sharingHelp(false, true),
              "PipeWire out is on \u00b7 it could not start (see Copy Diagnostics)");
    EXPECT_EQ(PreviewTopBarItems::sharingHelp(true, true),
              "PipeWire out is on \u00b7 an app is receiving");
    EXPECT_EQ(PreviewTopBarItems::sharingHelp(true, false),
              "PipeWire out is on \u00b7 no app receiving yet");
    using Form = PreviewTopBarItems::AudioForm;
    // A missing audio track is decided first, so running audio doesn't change the video-only form.
    EXPECT_EQ(PreviewTopBarItems::audioForm(false, true), Form::videoOnly);
    EXPECT_EQ(PreviewTopBarItems::audioForm(true, true), Form::live);
    EXPECT_EQ(PreviewTopBarItems::audioForm(true, false), Form::silenced);
    EXPECT_NE(PreviewTopBarItems::audioHelp(Form::videoOnly).find("(Settings, Ctrl+,)"),
              std::string_view::npos);
    EXPECT_NE(PreviewTopBarItems::audioHelp(Form::silenced).find("Settings (Ctrl+,)"),
              std::string_view::npos);
    // The level is clamped to the full width, so 2 gives 54, and silence keeps a 3 px stub. In
    // between it scales: 0.5 x 54 = 27.
    EXPECT_EQ(PreviewTopBarItems::levelWidth(0, 54), 3);
    EXPECT_EQ(PreviewTopBarItems::levelWidth(2, 54), 54);
    EXPECT_EQ(PreviewTopBarItems::levelWidth(0.5, 54), 27);
    PersistenceHealth::Issue first{"compositions", PersistenceHealth::Issue::Kind::corrupt,
                                   "bad JSON", std::nullopt, {}};
    PersistenceHealth::Issue second{"styles", PersistenceHealth::Issue::Kind::writeFailed,
                                    "read-only", std::nullopt, {}};
    EXPECT_EQ(PreviewTopBarItems::persistenceSummary({}), std::nullopt);
    // Only the first issue is put into words, so the order of the list decides what the user
    // reads.
    EXPECT_EQ(PreviewTopBarItems::persistenceSummary({first, second}), "compositions: bad JSON");
}

}  // namespace
}  // namespace lumetra
