/*
 * Pins the built-in catalogue of looks against hand-written tables, then checks that a pipeline
 * built from it agrees. The first test flattens catalogue rows into text or plain values and
 * compares them with the tables in order, so adding, moving or retuning a look means editing the
 * matching table too. The pipeline test takes its expectations from the catalogue itself, keeping
 * just the rows that can be built, and asks each built style whether it reports what its row
 * declares. A last test covers the style that leaves its image alone.
 */
#include "LiveStack/BuiltInCatalogue.h"

#include "Styles/PassthroughStyle.h"
#include "Styles/PipelineTestLooks.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace lumetra {
namespace {

using ::testing::ElementsAreArray;

// What a style is built with, as "field value" items: "performanceCost low",
// "radiusValue 12 units", "usesPersonMask true".
std::string describe(const std::vector<CatalogueValue>& values) {
    // Values are joined in row order, so reordering a row's values changes the text and fails the
    // comparison even when the values are the same. A cost followed by a radius gives
    // "performanceCost high, radiusValue 30 units".
    std::string text;
    for (const auto& value : values) {
        if (!text.empty()) {
            text += ", ";
        }
        text += value.field;
        // The kind decides which member of the value is read: number, cost or flag. A new kind
        // needs its own case here, or just its field name would be printed.
        switch (value.kind) {
            case CatalogueValue::Kind::number:
                text += fmt::format(" {}", value.number);
                break;
            case CatalogueValue::Kind::units:
                text += fmt::format(" {} units", value.number);
                break;
            case CatalogueValue::Kind::performanceCost:
                text += fmt::format(" {}", performanceCostName(value.cost));
                break;
            case CatalogueValue::Kind::usesPersonMask:
                text += value.flag ? " true" : " false";
                break;
        }
    }
    return text;
}

// One row of the style table. The views point at string literals, which live for the whole
// program, and builtWith must match the output of describe() character for character.
struct ExpectedStyle {
    std::string_view id, type, name, builtWith;
};

// clang-format off
const std::vector<ExpectedStyle> expectedStyles = {
    {"passthrough", "PassthroughStyle", "None", "performanceCost low"},
    {"palette-map", "PaletteMapStyle", "Palette Map", "performanceCost low, paletteIndex 1, morph 0, amount 0.75, contrast 1.12, brightness 1"},
    {"desaturate", "DesaturateStyle", "Desaturate", "performanceCost low, amount 1, contrast 1, brightness 0"},
    {"edges", "EdgesStyle", "Edges", "performanceCost low, intensity 4.5"},
    {"thermal", "ThermalStyle", "Thermal", "performanceCost low"},
    {"kaleidoscope", "KaleidoscopeStyle", "Kaleidoscope", "performanceCost low, count 8"},
    {"bloom", "BloomStyle", "Bloom", "radiusValue 12 units, intensity 1"},
    {"posterize", "PosterizeStyle", "Posterize", "performanceCost low, levels 6"},
    {"halftone", "HalftoneStyle", "Halftone", "widthValue 8 units, sharpness 0.48"},
    {"film-grain", "FilmGrainStyle", "Film Grain", "sepiaAlpha 0.04, grainAlpha 0.018"},
    {"floating-dust", "FloatingDustStyle", "Floating Dust", ""},
    {"cinematic-dust", "CinematicDustStyle", "Cinematic Dust", ""},
    {"atmospheric-haze", "AtmosphericHazeStyle", "Haze", "performanceCost high"},
    {"ash-particles", "AshParticlesStyle", "Ash", ""},
    {"embers", "EmbersStyle", "Embers", "performanceCost medium"},
    {"pulsing-thermal", "PulsingThermalStyle", "Pulse Thermal", "performanceCost medium"},
    {"rotating-kaleidoscope", "RotatingKaleidoscopeStyle", "Rotating Kaleidoscope", "count 8, rotationSpeed 0.3"},
    {"chromatic-throb", "ChromaticThrobStyle", "Chromatic Throb", ""},
    {"person-darken", "PersonDarkenStyle", "Person Darken", "usesPersonMask true, performanceCost high, amount 0.42, desaturate 0.18"},
    {"person-blur", "PersonBlurStyle", "Person Blur", "usesPersonMask true, performanceCost high, radiusValue 30 units, intensity 0.85"},
    {"strobe", "StrobeStyle", "Strobe", "performanceCost low, beatsPerStrobe 0.5, duty 0.1, intensity 0.62"},
    {"beat-invert-kick", "BeatInvertKickStyle", "Beat Invert Kick", "performanceCost low, everyBeats 1, duty 0.16, intensity 0.55, curve 2"},
    {"beat-zoom-punch", "BeatZoomPunchStyle", "Beat Zoom Punch", "performanceCost low, everyBeats 1, duty 0.24, zoom 0.1, mix 0.7, curve 1.65"},
    {"beat-color-strike", "BeatColorStrikeStyle", "Beat Color Strike", "performanceCost low, everyBeats 1, duty 0.18, exposure 0.35, contrast 0.55, warmth 0.45, curve 2"},
    {"beat-blackout-drop", "BeatBlackoutDropStyle", "Beat Blackout Drop", "performanceCost low, everyBeats 1, duty 0.12, depth 0.62, desaturate 0.45, curve 2.5"},
    {"beat-smear-hit", "BeatSmearHitStyle", "Beat Smear Hit", "everyBeats 1, duty 0.18, radiusValue 18 units, angle 0, mix 0.4, curve 1.8"},
    {"mirror-h", "MirrorHStyle", "Mirror H", "performanceCost low, axisOffset 0.5"},
    {"mirror-v", "MirrorVStyle", "Mirror V", "performanceCost low, axisOffset 0.5"},
    {"quad-mirror", "QuadMirrorStyle", "Quad Mirror", "performanceCost low, axisOffset 0.5"},
};

// One row of the effect table. Arguments are compared as a whole with ==, so a member left out of
// the braces is still checked, against its default.
struct ExpectedEffect {
    std::string_view id, type;
    EffectArguments arguments;
};

// Order matters, as rows are matched by index. The cadence is written 1.0 / 30 because 1 / 30
// would be integer division and give 0, and it is compared exactly, without tolerance.
const std::vector<ExpectedEffect> expectedEffects = {
    {"camera-grade", "CameraGradeEffect", {}},
    {"face-zoom", "FaceZoomEffect", {.cadenceInterval = 1.0 / 30}},
    {"camera-movement", "CameraMovementEffect", {}},
    {"key", "KeyEffect", {}},
    {"silhouette", "SilhouetteEffect", {.cadenceInterval = 1.0 / 30, .qualityLevel = 1}},
    {"stutter", "StutterEffect", {.historySlots = 2}},
    {"trails", "TrailsEffect", {.historySlots = 3}},
    {"auto-smart-mode", "AutoSmartModeDirector", {}},
};

// A pack's members are listed by identifier; singles as "Type id".
const std::vector<std::pair<VisualizerGroup, std::vector<std::string_view>>> expectedVisualizers = {
    {VisualizerGroup::firstSingles, {
        "WhiteoutReactorVisualizer viz-whiteout-reactor", "SignalShredderVisualizer viz-signal-shredder",
        "BlackoutStrobeGateVisualizer viz-blackout-strobe-gate", "NuclearBloomVisualizer viz-nuclear-bloom",
        "PhantomWhiteMaskVisualizer viz-phantom-white-mask", "ChromePetalRiftVisualizer viz-chrome-petal-rift",
        "AThousandLinesVisualizer viz-a-thousand-lines", "FrameCollapseVisualizer viz-frame-collapse",
        "ScanlineTunnelVisualizer viz-scanline-tunnel", "SilhouetteBurnFieldVisualizer viz-silhouette-burn-field",
        "DestroyerVisualizer viz-destroyer", "LuminanceDebrisVisualizer viz-luminance-debris",
        "GhostEchoWallVisualizer viz-ghost-echo-wall", "BandsVisualizer viz-bands"}},
    {VisualizerGroup::premiumReactivePack, {
        "viz-premium-constellation-wall", "viz-premium-pearl-fiber", "viz-premium-copper-lens",
        "viz-premium-smoke-engine", "viz-premium-liquid-metal", "viz-premium-feedback-corridor",
        "viz-premium-particle-storm", "viz-premium-macro-orbit", "viz-premium-glass-portal"}},
    {VisualizerGroup::silhouetteShowPack, {
        "viz-faint-backlight-wall", "viz-silhouette-corona", "viz-body-scan-beam", "viz-person-void-cutout",
        "viz-contour-shockwave", "viz-mask-pixel-sort", "viz-silhouette-ribbon-field",
        "viz-background-evaporate", "viz-white-mask-possession", "viz-shadow-multiply-stage"}},
    {VisualizerGroup::stageShowPack, {
        "viz-razor-bloom", "viz-vortex-scanner", "viz-concrete-veil", "viz-glass-shatter",
        "viz-magnetic-contour", "viz-pulse-tunnel", "viz-acid-etch", "viz-red-alert-raster",
        "viz-cold-plasma-veins", "viz-mirror-cathedral", "viz-pixel-furnace", "viz-crt-collapse",
        "viz-wireframe-pressure", "viz-halo-crown", "viz-stencil-riot", "viz-light-knife-array",
        "viz-smoke-xray", "viz-infrared-pulse-map", "viz-void-emboss", "viz-frequency-fence",
        "viz-negative-flash-trace", "viz-prism-mirror-drift", "viz-echo-carousel", "viz-liquid-duplex",
        "viz-chroma-river", "viz-orbiting-tiles", "viz-soft-feedback-lattice", "viz-spectral-butterfly",
        "viz-color-delay-stack", "viz-kaleido-iris-flow", "viz-dream-duplication-field"}},
    {VisualizerGroup::lastSingles, {
        "GoldSwarmVisualizer viz-gold-swarm", "InkInWaterVisualizer viz-ink-water",
        "ReactionDiffusionVisualizer viz-reaction-diffusion", "BrushFlockVisualizer viz-brush-flock",
        "FeedbackSculptureVisualizer viz-feedback-sculpture", "MetaballFieldVisualizer viz-metaball-field",
        "LightningDischargeVisualizer viz-lightning", "WaveLatticeVisualizer viz-wave-lattice",
        "GhostEchoVisualizer viz-ghost-echo", "SmoothLifeVisualizer viz-smoothlife",
        "RibbonTrailsVisualizer viz-ribbons", "ThresholdBleedVisualizer viz-threshold-bleed",
        "EdgeParticlesVisualizer viz-edge-particles", "WaistEqualizerVisualizer viz-waist-eq",
        "PaletteGradeVisualizer viz-palette-grade"}},
};
// clang-format on

TEST(BuiltInCatalogue, HoldsEveryLookInItsPlaceWithItsConstructionValues) {
    const LookCatalogue& catalogue = builtInCatalogue();

    // The sizes must match before the loop, which indexes both lists with the same i; ASSERT ends
    // the test here instead of reading past the shorter list.
    ASSERT_EQ(catalogue.styles.size(), expectedStyles.size());
    for (std::size_t i = 0; i < expectedStyles.size(); ++i) {
        const auto& row = catalogue.styles[i];
        const auto& expected = expectedStyles[i];
        // Messages count from 1, so "style 3" is the row at index 2. The later checks name the
        // expected identifier instead.
        EXPECT_EQ(row.id, expected.id) << "style " << i + 1;
        EXPECT_EQ(row.type, expected.type) << expected.id;
        EXPECT_EQ(row.name, expected.name) << expected.id;
        EXPECT_EQ(describe(row.builtWith), expected.builtWith) << expected.id;
    }

    ASSERT_EQ(catalogue.effects.size(), expectedEffects.size());
    for (std::size_t i = 0; i < expectedEffects.size(); ++i) {
        EXPECT_EQ(catalogue.effects[i].id, expectedEffects[i].id) << "effect " << i + 1;
        EXPECT_EQ(catalogue.effects[i].type, expectedEffects[i].type) << expectedEffects[i].id;
        EXPECT_EQ(catalogue.effects[i].arguments, expectedEffects[i].arguments)
            << expectedEffects[i].id;
    }

    // Visualizers are compared as single strings of group number, type and identifier, so one
    // ordered comparison covers all three. A single becomes its group number followed by
    // "BandsVisualizer viz-bands". A pack member has an empty type, and the space after the type
    // is left out with it, giving the group number followed by "viz-razor-bloom".
    std::vector<std::string> rows;
    std::vector<std::string> expected;
    for (const auto& row : catalogue.visualizers) {
        rows.push_back(fmt::format("{} {}{}{}", int(row.group), row.type,
                                   row.type.empty() ? "" : " ", row.id));
    }
    for (const auto& [group, members] : expectedVisualizers) {
        for (auto member : members) {
            expected.push_back(fmt::format("{} {}", int(group), member));
        }
    }
    // The groups add up as 14 + 9 + 10 + 31 + 15 = 79. The literal guards against a row being
    // removed from both the catalogue and the table unnoticed.
    EXPECT_EQ(rows.size(), 79u);
    EXPECT_THAT(rows, ElementsAreArray(expected));
    // Pack members are made by their pack alone.
    for (const auto& row : catalogue.visualizers) {
        // Singles carry a type, while pack members must have neither a type nor a maker of their
        // own. The reverse is not required: a single without a maker passes.
        const bool single =
            row.group == VisualizerGroup::firstSingles || row.group == VisualizerGroup::lastSingles;
        EXPECT_EQ(row.type.empty(), !single) << row.id;
        EXPECT_FALSE(!single && row.make) << row.id;
    }
    // The packs themselves are compared in order as pairs of group number and type, separately
    // from the member rows.
    std::vector<std::pair<int, std::string_view>> packs;
    for (const auto& pack : catalogue.packs) {
        packs.emplace_back(int(pack.group), pack.type);
    }
    EXPECT_THAT(packs,
                ElementsAreArray(std::vector<std::pair<int, std::string_view>>{
                    {int(VisualizerGroup::premiumReactivePack), "PremiumReactiveSceneVisualizers"},
                    {int(VisualizerGroup::silhouetteShowPack), "SilhouetteShowPackVisualizers"},
                    {int(VisualizerGroup::stageShowPack), "StageShowPackVisualizers"}}));

    // The one set is shared by the three loops, so identifiers must be unique across styles,
    // effects and visualizers together, not just within each kind. insert() reports false in
    // second when the identifier is already there.
    std::set<std::string_view> ids;
    for (const auto& row : catalogue.styles) {
        EXPECT_TRUE(ids.insert(row.id).second) << row.id;
    }
    for (const auto& row : catalogue.effects) {
        EXPECT_TRUE(ids.insert(row.id).second) << row.id;
    }
    for (const auto& row : catalogue.visualizers) {
        EXPECT_TRUE(ids.insert(row.id).second) << row.id;
    }
}

// A built look reports what its row says: name, cost, mask use, and each starting value that
// it offers as a parameter ("xValue" in units is the parameter "xUnits").
void expectLookMatchesRow(Tunable& look, std::string_view name,
                          const std::vector<CatalogueValue>& builtWith) {
    const std::string id(look.id());
    EXPECT_EQ(look.name(), name) << id;
    // These are the values expected of a look whose row doesn't mention them. "film-grain" lists
    // no cost, so it must report medium, and it must not use the person mask.
    PerformanceCost cost = PerformanceCost::medium;
    bool usesMask = false;
    const auto parameters = look.parameters();
    // Finds a parameter by identifier, or gives null when the look offers none. The pointer refers
    // into the local parameters list, so it must not outlive this function.
    auto parameter = [&](const std::string& pid) -> const TunableParameter* {
        for (const auto& p : parameters) {
            if (p.id == pid) {
                return &p;
            }
        }
        return nullptr;
    };
    for (const auto& value : builtWith) {
        std::string field(value.field);
        switch (value.kind) {
            case CatalogueValue::Kind::performanceCost:
                cost = value.cost;
                // Here continue moves on to the next value of the row, since cost and mask use are
                // not parameters. The break in the cases below leaves just the switch and goes on
                // to the lookup.
                continue;
            case CatalogueValue::Kind::usesPersonMask:
                usesMask = value.flag;
                continue;
            case CatalogueValue::Kind::units:
                // Cuts the five characters of "Value" and appends "Units": "radiusValue" becomes
                // "radiusUnits" and "widthValue" becomes "widthUnits". The ending is assumed, not
                // checked, so a field of this kind has to be named that way.
                field = field.substr(0, field.size() - std::string_view("Value").size()) + "Units";
                break;
            case CatalogueValue::Kind::number:
                break;
        }
        // A row value that the look doesn't expose as a parameter is passed over. Where one
        // exists, both its current value and its recorded default must equal the row's number
        // exactly.
        if (const auto* p = parameter(field)) {
            EXPECT_EQ(p->get(), value.number) << id << " " << field;
            EXPECT_EQ(p->originalDefault, value.number) << id << " " << field;
        }
    }
    // Compared after the loop, once the whole row has been read, so it doesn't matter where in the
    // row the cost or mask entry stands.
    EXPECT_EQ(look.performanceCost(), cost) << id;
    EXPECT_EQ(look.usesPersonMask(), usesMask) << id;
}

class BuiltPipelineTest : public testing::PipelineFixture {};

TEST_F(BuiltPipelineTest, TheLooksThatExistStandInCatalogueOrderAsTheirRowsSay) {
    const LookCatalogue& catalogue = builtInCatalogue();
    auto pipeline = build(catalogue);

    std::vector<std::string_view> styles, effects, visualizers;
    for (const auto& row : catalogue.styles) {
        // A row without a maker is listed in the catalogue but can't be built, so it is left out
        // of the expected list. The order of the remaining rows is kept.
        if (row.make) {
            styles.push_back(row.id);
        }
    }
    for (const auto& row : catalogue.effects) {
        if (row.make) {
            effects.push_back(row.id);
        }
    }
    // Groups whose pack has a maker are collected first, because the member rows have no maker and
    // can't tell on their own whether they will be built.
    std::set<VisualizerGroup> builtPacks;
    for (const auto& pack : catalogue.packs) {
        if (pack.makeAll) {
            builtPacks.insert(pack.group);
        }
    }
    for (const auto& row : catalogue.visualizers) {
        // A visualizer is expected if it has its own maker or if its pack makes all its members.
        // Walking the rows, not the packs, puts singles and pack members in catalogue order.
        if (row.make || builtPacks.contains(row.group)) {
            visualizers.push_back(row.id);
        }
    }
    // Generic, so that the same lambda serves the lists of styles, effects and visualizers, whose
    // elements are all reached through ->.
    auto ids = [](const auto& looks) {
        std::vector<std::string_view> list;
        for (const auto& look : looks) {
            list.push_back(look->id());
        }
        return list;
    };
    EXPECT_THAT(ids(pipeline->styles()), ElementsAreArray(styles));
    EXPECT_THAT(ids(pipeline->effects()), ElementsAreArray(effects));
    EXPECT_THAT(ids(pipeline->visualizers()), ElementsAreArray(visualizers));
    // A freshly built pipeline must also run its effects in catalogue order.
    EXPECT_THAT(pipeline->effectOrder(), ElementsAreArray(effects));

    for (const auto& style : pipeline->styles()) {
        // The row is looked up by identifier because indexes may differ: rows that can't be built
        // are missing from the pipeline's list. The earlier comparison of identifiers has already
        // checked that each style has a row.
        for (const auto& row : catalogue.styles) {
            if (row.id == style->id()) {
                expectLookMatchesRow(*style, row.name, row.builtWith);
            }
        }
    }
}

TEST(PassthroughStyle, ReturnsTheVeryImageItWasGiven) {
    PassthroughStyle style;
    const Image image = Image::constantColor({0.2f, 0.3f, 0.4f, 1}).cropped({0, 0, 4, 4});
    // Compares the nodes behind the two images, not their pixels, so the test needs no rendering
    // and asks for more than equal colours.
    EXPECT_EQ(style.apply(image, StyleContext{}).node(), image.node());
    EXPECT_TRUE(style.parameters().empty());
}

}  // namespace
}  // namespace lumetra
