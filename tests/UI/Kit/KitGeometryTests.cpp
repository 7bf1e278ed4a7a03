/*
 * Pins the arithmetic behind the kit's layouts, fades, sheets, popovers, menus and HUD panel to
 * numbers worked out by hand, along with capsule colours and the pulse animation. The functions
 * under test take plain sizes, points and times, so no window or application is needed. Many of
 * them accept an optional screen or width, and the tests cover its absence as well as the edges of
 * its range.
 */
#include "UI/Kit/CapsuleLook.h"
#include "UI/Kit/EdgeFadeMask.h"
#include "UI/Kit/FlowLayoutGeometry.h"
#include "UI/Kit/PopoverPlacement.h"
#include "UI/Kit/PulseDotAnimation.h"
#include "UI/Kit/SheetSizing.h"
#include "UI/Kit/Theme.h"
#include "UI/Kit/TransientHUDLayout.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace lumetra {
namespace {

// Two items take 40 + 8 + 40 = 88 of 100; a third would need 136, so it wraps to y = 20 + 8 = 28
// and the height is 28 + 20 = 48. The reported width is the 100 offered, not the 88 used.
TEST(FlowLayoutGeometryTests, WrapsWhenTheNextItemWouldCrossTheEdge) {
    const std::vector<Size> items(3, Size{40, 20});
    EXPECT_EQ(FlowLayoutGeometry::sizeThatFits(100, items, 8), (Size{100, 48}));
    EXPECT_EQ(FlowLayoutGeometry::place(100, items, 8),
              (std::vector<Point>{{0, 0}, {48, 0}, {0, 28}}));
    // An item exactly reaching the edge stays on its line; the line height is its tallest item.
    const std::vector<Size> mixed{{60, 10}, {40, 30}, {10, 5}};
    EXPECT_EQ(FlowLayoutGeometry::place(100, mixed, 0),
              (std::vector<Point>{{0, 0}, {60, 0}, {0, 30}}));
}

// The wrap test applies to the first item too: 150 exceeds 100, so an empty line of height 0 is
// closed, the item lands at y = 0 + 8, and the height becomes 28.
TEST(FlowLayoutGeometryTests, OverWideFirstItemStartsOneSpacingDown) {
    const std::vector<Size> items{{150, 20}};
    EXPECT_EQ(FlowLayoutGeometry::sizeThatFits(100, items, 8), (Size{100, 28}));
    EXPECT_EQ(FlowLayoutGeometry::place(100, items, 8), (std::vector<Point>{{0, 8}}));
}

// With no width limit nothing wraps and the width is reported as infinite, so a caller has to
// expect a non-finite value. An empty list has height 0, with no spacing added.
TEST(FlowLayoutGeometryTests, UnboundedWidthKeepsOneLine) {
    const std::vector<Size> items(3, Size{40, 20});
    const Size size = FlowLayoutGeometry::sizeThatFits(std::nullopt, items, 8);
    EXPECT_EQ(size.width, std::numeric_limits<double>::infinity());
    EXPECT_EQ(size.height, 20);
    EXPECT_EQ(FlowLayoutGeometry::sizeThatFits(100, {}, 8), (Size{100, 0}));
}

// minX is the content's left edge relative to the view, negative once scrolled; its right edge is
// minX + contentWidth. A 20-point fade in a 200-point view puts the inner stops at 0.1 and 0.9. An
// edge fades only when content passes it by more than one point, so -1 and 201 stay opaque. The
// fade share is capped at one half (20 / 30 becomes 0.5), which keeps the stops in order, and a
// zero view width gives four opaque stops without dividing by it.
TEST(EdgeFadeMaskTests, FadesOnlyEdgesWithContentBeyond) {
    using Stop = EdgeFadeMask::Stop;
    struct Case {
        const char* name;
        double minX, contentWidth, viewWidth;
        std::array<Stop, 4> expected;
    };
    const Case cases[] = {
        {"at rest", 0, 500, 200, {{{0, true}, {0.1, true}, {0.9, true}, {1, false}}}},
        {"at the end", -300, 500, 200, {{{0, false}, {0.1, true}, {0.9, true}, {1, true}}}},
        {"one point in", -1, 500, 200, {{{0, true}, {0.1, true}, {0.9, true}, {1, false}}}},
        {"in the middle", -150, 500, 200, {{{0, false}, {0.1, true}, {0.9, true}, {1, false}}}},
        {"narrow content", 0, 150, 200, {{{0, true}, {0.1, true}, {0.9, true}, {1, true}}}},
        {"one point over", 0, 201, 200, {{{0, true}, {0.1, true}, {0.9, true}, {1, true}}}},
        {"width unknown", 0, 500, 0, {{{0, true}, {0, true}, {1, true}, {1, true}}}},
        {"wide fade", 0, 500, 30, {{{0, true}, {0.5, true}, {0.5, true}, {1, false}}}},
    };
    for (const Case& c : cases) {
        const auto stops = EdgeFadeMask::stops(20, c.minX, c.contentWidth, c.viewWidth);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_DOUBLE_EQ(stops[i].location, c.expected[i].location) << c.name << " " << i;
            EXPECT_EQ(stops[i].opaque, c.expected[i].opaque) << c.name << " " << i;
        }
    }
}

// The arguments are preferred, minimum and available height. 20 points of the available height are
// held back, so 500 allows 480; at 300 the remaining 280 is below the minimum, and 420 wins even
// though it does not fit. The minimum also overrides a smaller preference when no available height
// is known.
TEST(SheetSizingTests, TakesThePreferredHeightWhereItFits) {
    EXPECT_EQ(SheetSizing::height(640, 420, 900), 640);
    EXPECT_EQ(SheetSizing::height(640, 420, 500), 480);
    EXPECT_EQ(SheetSizing::height(640, 420, 300), 420);
    EXPECT_EQ(SheetSizing::height(640, 420, std::nullopt), 640);
    EXPECT_EQ(SheetSizing::height(300, 420, std::nullopt), 420);
}

// The tint passed to headerAction shows only in the on look; the off look ignores it and uses the
// neutral surface, border and text colours.
TEST(CapsuleLookTests, OnLooksDropTheBorder) {
    EXPECT_EQ(CapsuleLook::headerAction(true, Theme::danger),
              (CapsuleLook{Theme::danger, std::nullopt, Theme::onAccent}));
    EXPECT_EQ(CapsuleLook::headerAction(false, Theme::danger),
              (CapsuleLook{Theme::surface, Theme::borderStrong, Theme::text}));
    EXPECT_EQ(CapsuleLook::chip(true), (CapsuleLook{Theme::accent, std::nullopt, Theme::onAccent}));
    EXPECT_EQ(CapsuleLook::chip(false),
              (CapsuleLook{Theme::surfaceHi, Theme::border, Theme::text}));
}

TEST(PulseDotAnimationTests, TheHaloGrowsAndFadesEasingOutThenStartsAgain) {
    using Halo = PulseDotAnimation::Halo;
    EXPECT_EQ(PulseDotAnimation::halo(0, false), (Halo{1, 1}));
    // Ease out: well past half way at half the period, nearly done near its end.
    const Halo half = PulseDotAnimation::halo(0.6, false);
    // Linear motion would give scale 1.3 and opacity 0.5 at half the 1.2 period, so these bounds
    // hold only for a curve that runs ahead of it.
    EXPECT_GT(half.scale, 1.35);
    EXPECT_LT(half.opacity, 0.4);
    const Halo late = PulseDotAnimation::halo(1.19, false);
    EXPECT_NEAR(late.scale, 1.6, 0.01);
    EXPECT_NEAR(late.opacity, 0, 0.02);
    // Scale and opacity move together.
    EXPECT_NEAR(half.scale, 1 + 0.6 * (1 - half.opacity), 1e-12);
    // Then again from small and opaque, without reversing.
    EXPECT_NEAR(PulseDotAnimation::halo(1.2, false).scale, 1, 1e-9);
    // 1.8 is one period plus 0.6, so it must match the first sample; the tolerance absorbs
    // rounding in the wrap.
    EXPECT_NEAR(PulseDotAnimation::halo(1.8, false).scale, half.scale, 1e-9);
    // Reduced motion keeps it still at full opacity.
    for (const double elapsed : {0.0, 0.6, 1.19, 100.0}) {
        EXPECT_EQ(PulseDotAnimation::halo(elapsed, true), (Halo{1, 1})) << elapsed;
    }
    EXPECT_DOUBLE_EQ(PulseDotAnimation::easeOut(0), 0);
    EXPECT_DOUBLE_EQ(PulseDotAnimation::easeOut(1), 1);
}

// The panel adds 18 on each side of the label and 9 above and below: 100 + 36 = 136 and 17 + 18 =
// 35. Centring gives (1000 - 136) / 2 = 432, to which the area's own x is added, as the
// second-screen case shows.
TEST(TransientHUDLayoutTests, ThePanelSitsCentredAboveTheBottomOfTheVisibleArea) {
    const Size label{100, 17};
    const Size panel = TransientHUDLayout::panelSize(label);
    EXPECT_EQ(panel, (Size{136, 35}));
    EXPECT_EQ(TransientHUDLayout::labelOrigin(panel, label), (Point{18, 9}));
    // A 1000 × 800 area 30 px below the top: centred, its bottom 120 px above the area's.
    EXPECT_EQ(TransientHUDLayout::panelOrigin(panel, Rect{0, 30, 1000, 800}),
              (Point{432, 30 + 800 - 120 - 35}));
    EXPECT_EQ(TransientHUDLayout::panelOrigin(panel, Rect{1920, 0, 1000, 800}).x, 1920 + 432)
        << "on a second screen";
    EXPECT_EQ(TransientHUDLayout::panelOrigin(panel, std::nullopt), (Point{0, 0}));
}

TEST(PopoverPlacementTests, SitsUnderItsControlAndStaysOnTheScreen) {
    using Placed = PopoverPlacement::Placed;
    using Side = PopoverPlacement::Side;
    // The frame is 8 taller than the body, which is the arrow's share, and the last number in
    // Placed is the arrow's distance from the frame's left edge. For the first button the centre
    // is 544, so x = 544 - 130 = 414. Near the right edge x is held to 1280 - 260 = 1020 and the
    // arrow moves to 1224 - 1020 = 204.
    const Size body{260, 200};
    const Rect screen{0, 0, 1280, 800};
    // Centred under an 88 × 30 button at (500, 40): the arrow's tip on its bottom edge's middle.
    EXPECT_EQ(PopoverPlacement::below({500, 40, 88, 30}, body, screen),
              (Placed{{414, 70, 260, 208}, 130}));
    // Near the right edge the body moves left and the arrow follows the button.
    EXPECT_EQ(PopoverPlacement::below({1180, 40, 88, 30}, body, screen),
              (Placed{{1020, 70, 260, 208}, 204}));
    // At the left edge the arrow stops short of the rounded corner.
    EXPECT_EQ(PopoverPlacement::below({-20, 40, 20, 30}, body, screen),
              (Placed{{0, 70, 260, 208}, 19}));
    // Without a screen it is simply centred.
    EXPECT_EQ(PopoverPlacement::below({-20, 40, 20, 30}, body, std::nullopt).frame.x, -140);
    // Above a control the frame ends on its top edge, the arrow placed as below it.
    EXPECT_EQ(PopoverPlacement::above({500, 400, 88, 30}, body, screen),
              (Placed{{414, 192, 260, 208}, 130, Side::above}));
    EXPECT_EQ(PopoverPlacement::above({1180, 400, 88, 30}, body, screen),
              (Placed{{1020, 192, 260, 208}, 204, Side::above}));
}

TEST(PopoverPlacementTests, EveryAnchorNearAnEdgeKeepsThePopoverOnTheScreen) {
    using Side = PopoverPlacement::Side;
    // A 320 × 214 body (222 with its arrow) on a 1920 × 1080 screen whose available area starts
    // 30 px down (a panel), and on a screen smaller than the popover.
    const Size body{320, 214};
    const Rect screen{0, 30, 1920, 1050};
    const Rect small{100, 0, 300, 200};
    struct Case {
        const char* what;
        Rect anchor;
        Rect area;
        Side preferred;
        Rect frame;
        Side side;
    };
    // The preferred side is kept if the frame fits there, otherwise the other side is tried. At
    // the bottom edge 1070 + 222 passes 1080, so the frame goes to 1040 - 222 = 818. When neither
    // fits, the side with more room wins: 200 below against 100 above, then the frame is pulled up
    // to 730 - 222 = 508.
    const Case cases[] = {
        {"middle: under the control",
         {900, 500, 80, 30},
         screen,
         Side::below,
         {780, 530, 320, 222},
         Side::below},
        {"bottom edge: above the control",
         {900, 1040, 80, 30},
         screen,
         Side::below,
         {780, 818, 320, 222},
         Side::above},
        {"top edge, asked above: below instead",
         {900, 40, 80, 30},
         screen,
         Side::above,
         {780, 70, 320, 222},
         Side::below},
        {"left edge: shifted right",
         {0, 500, 40, 30},
         screen,
         Side::below,
         {0, 530, 320, 222},
         Side::below},
        {"right edge: shifted left",
         {1900, 500, 20, 30},
         screen,
         Side::below,
         {1600, 530, 320, 222},
         Side::below},
        {"bottom-right corner",
         {1890, 1050, 30, 30},
         screen,
         Side::below,
         {1600, 828, 320, 222},
         Side::above},
        {"neither side fits: the roomier side, moved inside",
         {900, 500, 80, 30},
         Rect{0, 400, 1920, 330},
         Side::below,
         {780, 508, 320, 222},
         Side::below},
        {"screen smaller than the popover: its top-left corner kept",
         {200, 100, 40, 20},
         small,
         Side::below,
         {100, 0, 320, 222},
         Side::above},
    };
    for (const Case& c : cases) {
        const auto placed = PopoverPlacement::place(c.anchor, body, c.area, c.preferred);
        EXPECT_EQ(placed.frame, c.frame) << c.what;
        EXPECT_EQ(placed.side, c.side) << c.what;
        // Containment is required only where the body plus its 8-point arrow can fit; on the small
        // screen the top-left corner takes precedence and the rest runs over.
        if (c.area.width >= body.width && c.area.height >= body.height + 8) {
            EXPECT_GE(placed.frame.minX(), c.area.minX()) << c.what;
            EXPECT_LE(placed.frame.maxX(), c.area.maxX()) << c.what;
            EXPECT_GE(placed.frame.minY(), c.area.minY()) << c.what;
            EXPECT_LE(placed.frame.maxY(), c.area.maxY()) << c.what;
        }
    }
    // Without a screen it takes the side asked for.
    EXPECT_EQ(PopoverPlacement::place({900, 1040, 80, 30}, body, std::nullopt).frame.y, 1070);
}

TEST(PopoverPlacementTests, MenusOpenTheOtherWayAtAnEdgeAndStayOnTheScreen) {
    const Size menu{200, 300};
    const Rect screen{0, 0, 1280, 800};
    struct Case {
        const char* what;
        Point at;
        // Height of the control whose bottom edge is at the given point; opening upward must clear
        // it, so 780 - 20 - 300 = 460. Zero means a menu opened at a bare point.
        double anchorHeight;
        Rect area;
        Rect frame;
    };
    // Each axis flips on its own: x = 1200 would end at 1400, so the menu ends at the point
    // instead and starts at 1000. If flipping does not fit either, the menu is shifted inside: 250
    // + 300 passes 500 and 250 - 300 is negative, so y = 500 - 300 = 200.
    const Case cases[] = {
        {"room everywhere", {400, 300}, 0, screen, {400, 300, 200, 300}},
        {"right edge: opens leftward", {1200, 300}, 0, screen, {1000, 300, 200, 300}},
        {"bottom edge: opens upward", {400, 700}, 0, screen, {400, 400, 200, 300}},
        {"under a control at the bottom: above the control",
         {400, 780},
         20,
         screen,
         {400, 460, 200, 300}},
        {"bottom-right corner", {1270, 790}, 0, screen, {1070, 490, 200, 300}},
        {"near the top-left of a second screen",
         {1285, 5},
         0,
         Rect{1280, 0, 1920, 1080},
         {1285, 5, 200, 300}},
        {"neither way fits: shifted inside",
         {400, 250},
         0,
         Rect{0, 0, 1280, 500},
         {400, 200, 200, 300}},
        {"screen smaller than the menu: its top-left corner kept",
         {50, 50},
         0,
         Rect{0, 0, 150, 250},
         {0, 0, 200, 300}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PopoverPlacement::menu(c.at, menu, c.area, c.anchorHeight), c.frame) << c.what;
    }
    // With no screen there is nothing to flip against, so the menu stays at the point.
    EXPECT_EQ(PopoverPlacement::menu({1270, 790}, menu, std::nullopt), (Rect{1270, 790, 200, 300}));
}

}  // namespace
}  // namespace lumetra
