/*
 * Holds the built-in styles to a written-out table of their ids, names, costs, mask behaviour and
 * parameters, compared place by place with the catalogue. Two further tests run over the catalogue
 * itself. One feeds a picture through the styles in order, moving the person mask along with it,
 * and checks that the frame stays whole and opaque. The other gives each parameter a non-finite
 * value in turn and expects the untouched picture back.
 */
#include "Styles/GeometricStyle.h"
#include "TestSupport/BuiltinStyleList.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumetra {
namespace {

using Cost = PerformanceCost;

// What one tunable parameter must report. The last two fields have defaults, so a plain slider
// needs only its first five values, but a hidden one has to spell out the format as well to reach
// visible.
struct Param {
    const char* id;
    const char* title;
    // The range describes the control and does not limit the stored value, as the setter check
    // below shows.
    double lo, hi, originalDefault;
    const char* format = "%.2f";
    bool visible = true;
};

// What one catalogue entry must report. The parameters stand in the order in which the style lists
// them, since they are compared by index.
struct Row {
    const char* id;
    const char* name;
    Cost cost;
    bool usesMask;
    // True where the style is a GeometricStyle, which has a transformMask to move the person mask
    // along with the picture.
    bool movesMask;
    std::vector<Param> parameters;
};

// A size in units: the hidden legacy pixel parameter, then the visible units one.
std::vector<Param> sized(const char* id, const char* unitsID, const char* title, double lo,
                         double hi, double d) {
    // Both entries share title, range and default. Only the id and the visibility tell them apart,
    // and the hidden one has to come first.
    return {{id, title, lo, hi, d, "%.2f", false}, {unitsID, title, lo, hi, d}};
}

// Strings several lists together in the order given. It is needed because sized() returns two
// entries at once, which cannot be placed inside a braced list of single parameters.
std::vector<Param> join(std::vector<std::vector<Param>> parts) {
    std::vector<Param> out;
    for (auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// The table copies this vector while it is itself being built at program start. Such objects are
// initialised in their order of definition within a source file, so this one has to stay above the
// table.
const std::vector<Param> palette = {
    {"paletteIndex", "Palette 0-11", 0, 11, 1, "%.0f"},
    {"morph", "Morph To Next", 0, 1, 0},
    {"amount", "Color Amount", 0, 1.5, 0.75},
    {"contrast", "Palette Contrast", 0.4, 2.5, 1.12},
    {"brightness", "Palette Bright", 0.2, 2.0, 1.0},
};
// The lower end, 0.125, means eight hits a beat, which is still longer than the 1/32 beat that
// BeatMath takes as its shortest interval.
const Param everyBeats{"everyBeats", "Every Beats", 0.125, 8, 1};
const Param fold{"axisOffset", "Fold Position", 0, 1, 0.5};
const Param slices{"count", "Slices", 2, 24, 8, "%.0f"};
// The beat styles share this range and differ only in their default.
Param curve(double d) {
    return {"curve", "Decay Curve", 0.35, 5, d};
}
// The lower end is fixed at 0.02. The zoom punch starts at 0.03 and therefore writes out its own
// "duty" entry.
Param hold(double hi, double d) {
    return {"duty", "Hold", 0.02, hi, d};
}

// Row i is compared with catalogue place i, so a new style needs its row at the same place here.
// An empty parameter list is a claim too: the style must then report no parameters at all.
const std::vector<Row> table = {
    {"passthrough", "None", Cost::low, false, false, {}},
    {"palette-map", "Palette Map", Cost::low, false, false, palette},
    {"desaturate",
     "Desaturate",
     Cost::low,
     false,
     false,
     {{"amount", "Amount", 0, 1, 1.0},
      {"contrast", "Contrast", 0, 2, 1.0},
      {"brightness", "Brightness", -0.5, 0.5, 0}}},
    {"edges", "Edges", Cost::low, false, false, {{"intensity", "Intensity", 0, 20, 4.5}}},
    {"thermal", "Thermal", Cost::low, false, false, {}},
    {"kaleidoscope", "Kaleidoscope", Cost::low, false, true, {slices}},
    {"bloom", "Bloom", Cost::medium, false, false,
     join({sized("radius", "radiusUnits", "Radius", 0, 60, 12),
           {{"intensity", "Intensity", 0, 3, 1.0}}})},
    {"posterize", "Posterize", Cost::low, false, false, {{"levels", "Levels", 2, 12, 6, "%.0f"}}},
    {"halftone", "Halftone", Cost::medium, false, false,
     join({sized("width", "widthUnits", "Dot Size", 2, 30, 8),
           {{"sharpness", "Sharpness", 0, 1, 0.48}}})},
    {"film-grain", "Film Grain", Cost::medium, false, false, {}},
    {"floating-dust", "Floating Dust", Cost::medium, false, false, {}},
    {"cinematic-dust", "Cinematic Dust", Cost::medium, false, false, {}},
    {"atmospheric-haze", "Haze", Cost::high, false, false, {}},
    {"ash-particles", "Ash", Cost::medium, false, false, {}},
    {"embers", "Embers", Cost::medium, false, false, {}},
    {"pulsing-thermal", "Pulse Thermal", Cost::medium, false, false, {}},
    {"rotating-kaleidoscope",
     "Rotating Kaleidoscope",
     Cost::medium,
     false,
     true,
     {slices, {"rotationSpeed", "Rotation", 0, 2, 0.3}}},
    {"chromatic-throb", "Chromatic Throb", Cost::medium, false, false, {}},
    {"person-darken",
     "Person Darken",
     Cost::high,
     true,
     false,
     {{"amount", "Darken", 0, 1, 0.42}, {"desaturate", "Desaturate", 0, 1, 0.18}}},
    {"person-blur", "Person Blur", Cost::high, true, false,
     join({sized("radius", "radiusUnits", "Blur Radius", 1, 80, 30),
           {{"intensity", "Intensity", 0, 1, 0.85}}})},
    {"strobe",
     "Strobe",
     Cost::low,
     false,
     false,
     {{"beatsPerStrobe", "Beats / Strobe", 0.125, 4, 0.5},
      {"duty", "Duty", 0.02, 0.6, 0.1},
      {"intensity", "Intensity", 0, 1, 0.62}}},
    {"beat-invert-kick",
     "Beat Invert Kick",
     Cost::low,
     false,
     false,
     {everyBeats, hold(0.7, 0.16), {"intensity", "Intensity", 0, 1, 0.55}, curve(2.0)}},
    {"beat-zoom-punch",
     "Beat Zoom Punch",
     Cost::low,
     false,
     true,
     {everyBeats,
      {"duty", "Hold", 0.03, 0.85, 0.24},
      {"zoom", "Zoom", 0, 0.35, 0.1},
      {"mix", "Mix", 0, 1, 0.7},
      curve(1.65)}},
    {"beat-color-strike",
     "Beat Color Strike",
     Cost::low,
     false,
     false,
     {everyBeats,
      hold(0.7, 0.18),
      {"exposure", "Exposure", 0, 1.2, 0.35},
      {"contrast", "Contrast", 0, 1.5, 0.55},
      {"warmth", "Warmth", -1, 1, 0.45},
      curve(2.0)}},
    {"beat-blackout-drop",
     "Beat Blackout Drop",
     Cost::low,
     false,
     false,
     {everyBeats,
      hold(0.7, 0.12),
      {"depth", "Depth", 0, 1, 0.62},
      {"desaturate", "Desaturate", 0, 1, 0.45},
      curve(2.5)}},
    {"beat-smear-hit", "Beat Smear Hit", Cost::medium, false, false,
     join({{everyBeats, hold(0.8, 0.18)},
           sized("radius", "radiusUnits", "Smear", 0, 90, 18),
           {{"angle", "Angle", -3.14159, 3.14159, 0}, {"mix", "Mix", 0, 1, 0.4}, curve(1.8)}})},
    {"mirror-h", "Mirror H", Cost::low, false, true, {fold}},
    {"mirror-v", "Mirror V", Cost::low, false, true, {fold}},
    {"quad-mirror", "Quad Mirror", Cost::low, false, true, {fold}},
};

TEST(BuiltinStyles, EachStyleDescribesItselfAsItsRowSays) {
    const auto& styles = testing::builtinStyles();
    // An assertion that stops the test, because the loop uses the table's index on the catalogue
    // and would run past the end of a shorter one.
    ASSERT_EQ(styles.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Row& row = table[i];
        auto style = styles[i].make();
        // Adds the row's id to each failure in this round, where a bare mismatch would not tell
        // which style it came from.
        SCOPED_TRACE(row.id);
        EXPECT_EQ(styles[i].id, row.id) << "catalogue place " << i + 1;
        EXPECT_EQ(style->id(), row.id);
        EXPECT_EQ(style->name(), row.name);
        EXPECT_EQ(style->performanceCost(), row.cost);
        EXPECT_EQ(style->usesPersonMask(), row.usesMask);
        EXPECT_TRUE(style->isVisibleInLibrary());
        EXPECT_EQ(dynamic_cast<GeometricStyle*>(style.get()) != nullptr, row.movesMask);

        auto params = style->parameters();
        // Stops here on a different count, for the same reason: both lists are read with the index
        // k.
        ASSERT_EQ(params.size(), row.parameters.size());
        for (std::size_t k = 0; k < params.size(); ++k) {
            const Param& want = row.parameters[k];
            const TunableParameter& got = params[k];
            SCOPED_TRACE(want.id);
            EXPECT_EQ(got.id, want.id);
            EXPECT_EQ(got.title, want.title);
            EXPECT_EQ(got.range, (ParameterRange{want.lo, want.hi}));
            EXPECT_EQ(got.format, want.format);
            EXPECT_EQ(got.originalDefault, want.originalDefault);
            EXPECT_EQ(got.isVisibleInLibrary, want.visible);
            // Has to be read before the loop below, which overwrites the values.
            EXPECT_EQ(got.get(), want.originalDefault) << "built with its default";
        }
        // Setters store what they are given, beyond the range too; a fresh list reads it.
        for (std::size_t k = 0; k < params.size(); ++k) {
            // A hold with upper end 0.7 is set to 2.2, for instance. The value goes in through the
            // old list and is read through a new one, which shows that the setter writes to the
            // style and not to a copy kept in the list.
            double beyond = row.parameters[k].hi + 1.5;
            params[k].set(beyond);
            EXPECT_EQ(style->parameters()[k].get(), beyond) << row.parameters[k].id;
        }
    }
}

// A frame in which every beat style fires: just after the beat at 120 bpm.
StyleContext firingContext(double unitScale = 1) {
    StyleContext ctx;
    // 0.02 s is 0.04 beats, or 0.08 of the strobe's half-beat interval. That is inside its default
    // duty of 0.1, which runs out first of all the holds, at 0.025 s.
    ctx.time = 0.02;
    ctx.unitScale = unitScale;
    return ctx;
}

TEST(BuiltinStyles, ChainInCatalogueOrderKeepsThePictureInPlace) {
    LUMETRA_REQUIRE_GPU();
    const Rect frame{0, 0, 48, 27};
    // The scale is the frame's width over 1920, the width at which a unit is one pixel, here
    // 0.025. At full scale the default radii would be large against a 48 px frame.
    StyleContext ctx = firingContext(48.0 / 1920);
    Image picture = testing::cameraLikePicture(48, 27);
    ctx.personMask = testing::cameraLikeMask(48, 27);
    // Each style on the previous one's result, as the pipeline runs the enabled ones.
    for (const auto& entry : testing::builtinStyles()) {
        auto style = entry.make();
        picture = style->apply(picture, ctx);
        EXPECT_EQ(picture.extent(), frame) << entry.id;
        if (auto* geometric = dynamic_cast<GeometricStyle*>(style.get())) {
            // The mask moves only after apply has run. The style needs the mask that fits the
            // picture coming in, and the next style needs the one that fits the picture going out.
            // The same ctx goes to both calls, so a turning or beat-driven style moves them by the
            // same amount.
            ctx.personMask = geometric->transformMask(*ctx.personMask, ctx);
            EXPECT_EQ(ctx.personMask->extent(), frame) << entry.id;
        }
    }
    auto p = testing::renderRGBA8(picture, frame);
    int opaque = 0;
    // Index 3 is the first alpha byte, and every fourth byte after it is the next one.
    for (std::size_t i = 3; i < p.size(); i += 4) {
        opaque += p[i] == 255;
    }
    EXPECT_EQ(opaque, 48 * 27);
}

TEST(BuiltinStyles, NonFiniteParameterOrEmptyPictureGivesThePictureBack) {
    LUMETRA_REQUIRE_GPU();  // the palette map compiles its kernel
    Image picture = Image::constantColor({0.3f, 0.5f, 0.7f, 1}).cropped({0, 0, 8, 8});
    // The beat styles have to be firing and the person styles need a mask, otherwise they would
    // return the picture anyway and the check would prove nothing.
    StyleContext ctx = firingContext();
    ctx.personMask = Image::constantColor(Color::white()).cropped({0, 0, 8, 8});
    for (const auto& entry : testing::builtinStyles()) {
        auto style = entry.make();
        std::size_t count = style->parameters().size();
        for (std::size_t k = 0; k < count; ++k) {
            for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
                // A new style for each value keeps the other parameters at their defaults, so a
                // single bad value has to be enough. The hidden pixel parameters are covered as
                // well.
                auto fresh = entry.make();
                auto params = fresh->parameters();
                params[k].set(bad);
                EXPECT_EQ(fresh->apply(picture, ctx).node(), picture.node())
                    << entry.id << " " << params[k].id << " = " << bad;
            }
        }
        // This rectangle lies wholly outside the 8 by 8 picture, so the crop is empty. The style
        // itself still has its defaults, as the bad values went to other instances.
        Image empty = picture.cropped({20, 20, 4, 4});
        EXPECT_TRUE(style->apply(empty, ctx).extent().isEmpty()) << entry.id;
    }
}

}  // namespace
}  // namespace lumetra
