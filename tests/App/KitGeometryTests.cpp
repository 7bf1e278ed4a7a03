/*
 * Calls the layout, fade, sheet and capsule functions with plain numbers and compares the whole
 * results. Nothing is drawn and no state passes from one test to the next. The expected values fix
 * the edge behaviour: exact fits, missing limits, empty input and tolerances of one point.
 */
#include "CapsuleLook.h"
#include "EdgeFadeMask.h"
#include "FlowLayoutGeometry.h"
#include "SheetSizing.h"
#include "Theme.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace lumetra {
namespace {

TEST(FlowLayoutGeometryTests, WrapsWhenTheNextItemWouldCrossTheEdge) {
    const std::vector<Size> items(3, Size{40, 20});
    // 40 + 8 + 40 = 88 fits into 100, but a third item would end at 136, so it moves down to y =
    // 20 + 8 = 28. The width returned is the 100 offered, not the 88 used.
    EXPECT_EQ(FlowLayoutGeometry::sizeThatFits(100, items, 8), (Size{100, 48}));
    EXPECT_EQ(FlowLayoutGeometry::place(100, items, 8),
              (std::vector<Point>{{0, 0}, {48, 0}, {0, 28}}));
    // An item exactly reaching the edge stays on its line; the line height is its tallest item.
    const std::vector<Size> mixed{{60, 10}, {40, 30}, {10, 5}};
    EXPECT_EQ(FlowLayoutGeometry::place(100, mixed, 0),
              (std::vector<Point>{{0, 0}, {60, 0}, {0, 30}}));
}

TEST(FlowLayoutGeometryTests, OverWideFirstItemStartsOneSpacingDown) {
    const std::vector<Size> items{{150, 20}};
    // The item wraps although nothing stands before it: the empty first line adds no height, but
    // its spacing of 8 does, so 8 + 20 = 28.
    EXPECT_EQ(FlowLayoutGeometry::sizeThatFits(100, items, 8), (Size{100, 28}));
    EXPECT_EQ(FlowLayoutGeometry::place(100, items, 8), (std::vector<Point>{{0, 8}}));
}

TEST(FlowLayoutGeometryTests, UnboundedWidthKeepsOneLine) {
    const std::vector<Size> items(3, Size{40, 20});
    // No width means no limit, and the answer is infinity rather than the 136 the items take.
    const Size size = FlowLayoutGeometry::sizeThatFits(std::nullopt, items, 8);
    EXPECT_EQ(size.width, std::numeric_limits<double>::infinity());
    EXPECT_EQ(size.height, 20);
    EXPECT_EQ(FlowLayoutGeometry::sizeThatFits(100, {}, 8), (Size{100, 0}));
}

TEST(EdgeFadeMaskTests, FadesOnlyEdgesWithContentBeyond) {
    using Stop = EdgeFadeMask::Stop;
    struct Case {
        const char* name;
        double minX, contentWidth, viewWidth;
        std::array<Stop, 4> expected;
    };
    // What lies hidden is -minX on the left and contentWidth + minX - viewWidth on the right. At
    // -150 that is 150 on both sides, so both ends fade; a single hidden point leaves the end
    // opaque.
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
        // A fade of 20 in a view of 200 puts the inner stops at 0.1 and 0.9. In a view of 30 it
        // would be 0.67, so it is held at 0.5, where the two stops meet instead of crossing.
        const auto stops = EdgeFadeMask::stops(20, c.minX, c.contentWidth, c.viewWidth);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_DOUBLE_EQ(stops[i].location, c.expected[i].location) << c.name << " " << i;
            EXPECT_EQ(stops[i].opaque, c.expected[i].opaque) << c.name << " " << i;
        }
    }
}

TEST(SheetSizingTests, TakesThePreferredHeightWhereItFits) {
    EXPECT_EQ(SheetSizing::height(640, 420, 900), 640);
    // 480 is the 500 available less 20. With 300 available the minimum of 420 wins, although it is
    // taller than the space.
    EXPECT_EQ(SheetSizing::height(640, 420, 500), 480);
    EXPECT_EQ(SheetSizing::height(640, 420, 300), 420);
    EXPECT_EQ(SheetSizing::height(640, 420, std::nullopt), 640);
    EXPECT_EQ(SheetSizing::height(300, 420, std::nullopt), 420);
}

TEST(CapsuleLookTests, OnLooksDropTheBorder) {
    EXPECT_EQ(CapsuleLook::headerAction(true, Theme::danger),
              (CapsuleLook{Theme::danger, std::nullopt, Theme::onAccent}));
    // The tint passed in has no effect while the action is off.
    EXPECT_EQ(CapsuleLook::headerAction(false, Theme::danger),
              (CapsuleLook{Theme::surface, Theme::borderStrong, Theme::text}));
    EXPECT_EQ(CapsuleLook::chip(true), (CapsuleLook{Theme::accent, std::nullopt, Theme::onAccent}));
    EXPECT_EQ(CapsuleLook::chip(false),
              (CapsuleLook{Theme::surfaceHi, Theme::border, Theme::text}));
}

}  // namespace
}  // namespace lumetra
