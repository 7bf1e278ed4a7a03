/*
 * Checks what a Tunable answers by default, the names and order of PerformanceCost, the scale
 * derived from a frame width, and a size that is kept in units but can be pinned to pixels. For
 * that size, a legacy pixel value wins while present; otherwise the pixels are the units times the
 * scale. The two parameters of the fixture act on one shared value, so setting either can change
 * what the other reads.
 */
#include "Styles/PixelUnitValue.h"
#include "Styles/Tunable.h"
#include "Styles/UnitScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra {
namespace {

struct BareLook : Tunable {
    std::string_view id() const override { return "bare"; }
    std::string_view name() const override { return "Bare"; }
};

TEST(Tunable, LookWithoutOptionalAnswersUsesTheDefaults) {
    BareLook look;
    EXPECT_TRUE(look.isVisibleInLibrary());
    EXPECT_FALSE(look.usesPersonMask());
    EXPECT_EQ(look.performanceCost(), PerformanceCost::medium);
    EXPECT_TRUE(look.parameters().empty());
}

TEST(PerformanceCost, NamesRoundTripAndCasesOrderAsDeclared) {
    for (auto cost : {PerformanceCost::low, PerformanceCost::medium, PerformanceCost::high}) {
        EXPECT_EQ(performanceCostFromName(performanceCostName(cost)), cost);
    }
    EXPECT_EQ(performanceCostName(PerformanceCost::high), "high");
    // Names are matched with their case, and an unknown one gives an empty result, not a default
    // cost.
    EXPECT_FALSE(performanceCostFromName("High"));
    EXPECT_LT(PerformanceCost::low, PerformanceCost::medium);
    EXPECT_LT(PerformanceCost::medium, PerformanceCost::high);
}

TEST(UnitScale, WidthOver1920OrOneForUnusableWidths) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double width;
        double scale;
    };
    // Zero, negative, infinite and NaN widths all give 1, so a size multiplied by the scale stays
    // usable. Other widths are not rounded: 1280 gives two thirds.
    for (auto c :
         {Case{1920, 1}, Case{3840, 2}, Case{1280, 1280.0 / 1920}, Case{960, 0.5}, Case{0, 1},
          Case{-1920, 1}, Case{inf, 1}, Case{-inf, 1}, Case{std::nan(""), 1}}) {
        EXPECT_DOUBLE_EQ(unitScale(c.width), c.scale) << "width " << c.width;
    }
}

class PixelUnitValueTest : public ::testing::Test {
protected:
    // Declared before params, whose closures act on it. The two references below point into the
    // vector, so a test must not add to or remove from params.
    PixelUnitValue value{12};
    std::vector<TunableParameter> params = value.parameters("radius", "Radius", {0, 200}, "%.0f");
    TunableParameter& legacy = params[0];
    TunableParameter& units = params[1];
};

TEST_F(PixelUnitValueTest, OffersTheHiddenLegacyParameterFirstThenTheUnitsParameter) {
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(legacy.id, "radius");
    EXPECT_FALSE(legacy.isVisibleInLibrary);
    EXPECT_EQ(units.id, "radiusUnits");
    EXPECT_TRUE(units.isVisibleInLibrary);
    for (const auto& p : params) {
        EXPECT_EQ(p.title, "Radius");
        EXPECT_EQ(p.range, (ParameterRange{0, 200}));
        EXPECT_EQ(p.format, "%.0f");
        EXPECT_EQ(p.originalDefault, 12);
    }
}

TEST_F(PixelUnitValueTest, FreshValueScalesWithTheFrameWidth) {
    // 12 units × 1280 / 1920 = 8 pixels, and at 3840 the scale of 2 makes 24. Width 0 has scale 1
    // and leaves 12.
    EXPECT_DOUBLE_EQ(value.pixels(unitScale(1280)), 8);
    EXPECT_DOUBLE_EQ(value.pixels(unitScale(1920)), 12);
    EXPECT_DOUBLE_EQ(value.pixels(unitScale(3840)), 24);
    EXPECT_DOUBLE_EQ(value.pixels(unitScale(0)), 12);
    // With no legacy value the legacy parameter reads the units.
    EXPECT_EQ(legacy.get(), 12);
}

TEST_F(PixelUnitValueTest, LegacyPixelsWinUntilTheUnitsParameterIsSet) {
    // 30 differs from the 12 units, so it pins the size at every width; the units keep their 12
    // underneath.
    legacy.set(30);
    for (double width : {1280.0, 1920.0, 3840.0}) {
        EXPECT_DOUBLE_EQ(value.pixels(unitScale(width)), 30) << width;
    }
    EXPECT_EQ(legacy.get(), 30);
    EXPECT_EQ(units.get(), 12);

    // The units already hold 12, but setting them still clears the pinned pixels: the act of
    // setting counts, not a change of value.
    units.set(12);
    EXPECT_FALSE(value.legacyPixels());
    EXPECT_DOUBLE_EQ(value.pixels(unitScale(1280)), 8);
    EXPECT_DOUBLE_EQ(value.pixels(unitScale(3840)), 24);
}

TEST_F(PixelUnitValueTest, WritingBackTheUnitsThroughTheLegacyEntryDoesNotPinPixels) {
    units.set(20);
    // The legacy entry reads 20 from the units, and writing that same 20 back stores nothing, so
    // scale 2 still gives 40. Without this rule, saving and applying a look would pin it.
    legacy.set(legacy.get());
    EXPECT_FALSE(value.legacyPixels());
    EXPECT_DOUBLE_EQ(value.pixels(2), 40);

    // Any other value pins, even the built-in default.
    legacy.set(12);
    EXPECT_EQ(value.legacyPixels(), 12);
    // Once present, the same value is stored again.
    legacy.set(20);
    // 20 equals the units again, but a pin is already present, so it is overwritten and not
    // cleared. Only setting the units removes it.
    EXPECT_EQ(value.legacyPixels(), 20);
}

}  // namespace
}  // namespace lumetra
