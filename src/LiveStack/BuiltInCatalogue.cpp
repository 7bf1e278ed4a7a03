/*
 * Holds the built-in looks of the live stack as one table: styles, effects, visualizers and the
 * packs that build whole groups of visualizers. The small helpers at the top turn a field name and
 * a value into a tagged row entry, and the aliases keep the rows short. Filling the table only
 * stores texts, numbers and factory pointers, so no look is constructed until a factory or a
 * pack's makeAll is called. The table is built once, on the first request, and the same constant
 * object is handed out from then on.
 */
#include "LiveStack/BuiltInCatalogue.h"

#include "Concurrency/VisionCadenceGate.h"
#include "Effects/CameraGradeEffect.h"
#include "Effects/CameraMovementEffect.h"
#include "Effects/FaceZoomEffect.h"
#include "Effects/FrameHistory.h"
#include "Effects/KeyEffect.h"
#include "Effects/SilhouetteEffect.h"
#include "Effects/StutterEffect.h"
#include "Effects/TrailsEffect.h"
#include "LiveStack/AutoSmartModeDirector.h"
#include "Styles/AshParticlesStyle.h"
#include "Styles/AtmosphericHazeStyle.h"
#include "Styles/BeatBlackoutDropStyle.h"
#include "Styles/BeatColorStrikeStyle.h"
#include "Styles/BeatInvertKickStyle.h"
#include "Styles/BeatSmearHitStyle.h"
#include "Styles/BeatZoomPunchStyle.h"
#include "Styles/BloomStyle.h"
#include "Styles/ChromaticThrobStyle.h"
#include "Styles/CinematicDustStyle.h"
#include "Styles/DesaturateStyle.h"
#include "Styles/EdgesStyle.h"
#include "Styles/EmbersStyle.h"
#include "Styles/FilmGrainStyle.h"
#include "Styles/FloatingDustStyle.h"
#include "Styles/HalftoneStyle.h"
#include "Styles/KaleidoscopeStyle.h"
#include "Styles/MirrorHStyle.h"
#include "Styles/MirrorVStyle.h"
#include "Styles/PassthroughStyle.h"
#include "Styles/PersonBlurStyle.h"
#include "Styles/PersonDarkenStyle.h"
#include "Styles/PosterizeStyle.h"
#include "Styles/PulsingThermalStyle.h"
#include "Styles/QuadMirrorStyle.h"
#include "Styles/RotatingKaleidoscopeStyle.h"
#include "Styles/StrobeStyle.h"
#include "Styles/ThermalStyle.h"
#include "Visualizers/AThousandLinesVisualizer.h"
#include "Visualizers/BandsVisualizer.h"
#include "Visualizers/BlackoutStrobeGateVisualizer.h"
#include "Visualizers/BrushFlockVisualizer.h"
#include "Visualizers/ChromePetalRiftVisualizer.h"
#include "Visualizers/DestroyerVisualizer.h"
#include "Visualizers/EdgeParticlesVisualizer.h"
#include "Visualizers/FeedbackSculptureVisualizer.h"
#include "Visualizers/FrameCollapseVisualizer.h"
#include "Visualizers/GhostEchoVisualizer.h"
#include "Visualizers/GhostEchoWallVisualizer.h"
#include "Visualizers/GoldSwarmVisualizer.h"
#include "Visualizers/InkInWaterVisualizer.h"
#include "Visualizers/LightningDischargeVisualizer.h"
#include "Visualizers/LuminanceDebrisVisualizer.h"
#include "Visualizers/MetaballFieldVisualizer.h"
#include "Visualizers/NuclearBloomVisualizer.h"
#include "Visualizers/PaletteGradeVisualizer.h"
#include "Visualizers/PaletteMapStyle.h"
#include "Visualizers/PhantomWhiteMaskVisualizer.h"
#include "Visualizers/PremiumReactiveSceneVisualizers.h"
#include "Visualizers/ReactionDiffusionVisualizer.h"
#include "Visualizers/RibbonTrailsVisualizer.h"
#include "Visualizers/ScanlineTunnelVisualizer.h"
#include "Visualizers/SignalShredderVisualizer.h"
#include "Visualizers/SilhouetteBurnFieldVisualizer.h"
#include "Visualizers/SilhouetteShowPackVisualizers.h"
#include "Visualizers/SmoothLifeVisualizer.h"
#include "Visualizers/StageShowPackVisualizers.h"
#include "Visualizers/ThresholdBleedVisualizer.h"
#include "Visualizers/WaistEqualizerVisualizer.h"
#include "Visualizers/WaveLatticeVisualizer.h"
#include "Visualizers/WhiteoutReactorVisualizer.h"

namespace lumetra {

namespace {

using Kind = CatalogueValue::Kind;
constexpr PerformanceCost low = PerformanceCost::low;
constexpr PerformanceCost medium = PerformanceCost::medium;
constexpr PerformanceCost high = PerformanceCost::high;
// One thirtieth, used as the cadenceInterval of face-zoom and silhouette. The 1.0 matters: 1 / 30
// would be an integer division and give 0.
constexpr double cadence30 = 1.0 / 30;

// Tags a row entry as a performance cost and fills only the cost member; the members left out keep
// their defaults. The kind tells a reader which member counts, so kind and member must be changed
// together. Rows such as film-grain and chromatic-throb have no such entry and so state no cost
// here.
CatalogueValue cost(PerformanceCost value) {
    return {.field = "performanceCost", .kind = Kind::performanceCost, .cost = value};
}
// Records a plain numeric field of a look, for example number("levels", 6) in the posterize row.
// The name is passed as a view, which is fine for the string literals used in the rows because
// they live as long as the program; a view of a temporary string could dangle inside the
// long-lived table.
CatalogueValue number(std::string_view field, double value) {
    return {.field = field, .kind = Kind::number, .number = value};
}
// Stores its value in the same member as number() and differs only in the kind, so a reader has to
// look at the kind to tell the two apart. The rows use it for radiusValue and widthValue, as in
// units("radiusValue", 12) for bloom and units("widthValue", 8) for halftone.
CatalogueValue units(std::string_view field, double value) {
    return {.field = field, .kind = Kind::units, .number = value};
}
// Takes no argument because a row lists this entry only when the flag is true; leaving it out is
// how the other styles say nothing about a mask. Only person-darken and person-blur carry it.
CatalogueValue personMask() {
    return {.field = "usesPersonMask", .kind = Kind::usesPersonMask, .flag = true};
}

// These group aliases do double duty: they mark each visualizer row below, and premium, silhouette
// and stage also key the pack entries at the end of the table. A row without a factory is tied to
// its pack through this shared value alone, so giving it the wrong group would point it at a pack
// that is not its own.
constexpr VisualizerGroup first = VisualizerGroup::firstSingles;
constexpr VisualizerGroup premium = VisualizerGroup::premiumReactivePack;
constexpr VisualizerGroup silhouette = VisualizerGroup::silhouetteShowPack;
constexpr VisualizerGroup stage = VisualizerGroup::stageShowPack;
constexpr VisualizerGroup last = VisualizerGroup::lastSingles;

// Fills the four lists one after the other and returns the table by value. The style rows give
// identifier, type name, display name, recorded field values and factory. made<Type> is meant for
// constructors without arguments, so the numbers in a style row do not reach the constructor
// through it: changing the 6 of posterize changes the recorded value, not what the factory passes
// on.
LookCatalogue makeCatalogue() {
    // Identifiers are matched as exact text elsewhere, so renaming one here has effects outside
    // the table. "passthrough" is filtered out of the operator's style pool by that spelling,
    // "auto-smart-mode" is also what the director returns from id(), and names such as "bloom" or
    // "viz-ghost-echo-wall" appear in the default look pools and may sit in stored ones. Row order
    // is catalogue order, so moving a row is a change too.
    LookCatalogue catalogue;
    // One row per look, in catalogue order. A look that is built gets its factory in place of
    // the nullptr: made<Type> for a constructor without arguments.
    // clang-format off
    catalogue.styles = {
        {"passthrough", "PassthroughStyle", "None", {cost(low)}, made<PassthroughStyle>},
        {"palette-map", "PaletteMapStyle", "Palette Map", {cost(low), number("paletteIndex", 1), number("morph", 0), number("amount", 0.75), number("contrast", 1.12), number("brightness", 1)}, made<PaletteMapStyle>},
        {"desaturate", "DesaturateStyle", "Desaturate", {cost(low), number("amount", 1), number("contrast", 1), number("brightness", 0)}, made<DesaturateStyle>},
        {"edges", "EdgesStyle", "Edges", {cost(low), number("intensity", 4.5)}, made<EdgesStyle>},
        {"thermal", "ThermalStyle", "Thermal", {cost(low)}, made<ThermalStyle>},
        {"kaleidoscope", "KaleidoscopeStyle", "Kaleidoscope", {cost(low), number("count", 8)}, made<KaleidoscopeStyle>},
        {"bloom", "BloomStyle", "Bloom", {units("radiusValue", 12), number("intensity", 1)}, made<BloomStyle>},
        {"posterize", "PosterizeStyle", "Posterize", {cost(low), number("levels", 6)}, made<PosterizeStyle>},
        {"halftone", "HalftoneStyle", "Halftone", {units("widthValue", 8), number("sharpness", 0.48)}, made<HalftoneStyle>},
        {"film-grain", "FilmGrainStyle", "Film Grain", {number("sepiaAlpha", 0.04), number("grainAlpha", 0.018)}, made<FilmGrainStyle>},
        {"floating-dust", "FloatingDustStyle", "Floating Dust", {}, made<FloatingDustStyle>},
        {"cinematic-dust", "CinematicDustStyle", "Cinematic Dust", {}, made<CinematicDustStyle>},
        {"atmospheric-haze", "AtmosphericHazeStyle", "Haze", {cost(high)}, made<AtmosphericHazeStyle>},
        {"ash-particles", "AshParticlesStyle", "Ash", {}, made<AshParticlesStyle>},
        {"embers", "EmbersStyle", "Embers", {cost(medium)}, made<EmbersStyle>},
        {"pulsing-thermal", "PulsingThermalStyle", "Pulse Thermal", {cost(medium)}, made<PulsingThermalStyle>},
        {"rotating-kaleidoscope", "RotatingKaleidoscopeStyle", "Rotating Kaleidoscope", {number("count", 8), number("rotationSpeed", 0.3)}, made<RotatingKaleidoscopeStyle>},
        {"chromatic-throb", "ChromaticThrobStyle", "Chromatic Throb", {}, made<ChromaticThrobStyle>},
        {"person-darken", "PersonDarkenStyle", "Person Darken", {personMask(), cost(high), number("amount", 0.42), number("desaturate", 0.18)}, made<PersonDarkenStyle>},
        {"person-blur", "PersonBlurStyle", "Person Blur", {personMask(), cost(high), units("radiusValue", 30), number("intensity", 0.85)}, made<PersonBlurStyle>},
        {"strobe", "StrobeStyle", "Strobe", {cost(low), number("beatsPerStrobe", 0.5), number("duty", 0.1), number("intensity", 0.62)}, made<StrobeStyle>},
        {"beat-invert-kick", "BeatInvertKickStyle", "Beat Invert Kick", {cost(low), number("everyBeats", 1), number("duty", 0.16), number("intensity", 0.55), number("curve", 2)}, made<BeatInvertKickStyle>},
        {"beat-zoom-punch", "BeatZoomPunchStyle", "Beat Zoom Punch", {cost(low), number("everyBeats", 1), number("duty", 0.24), number("zoom", 0.1), number("mix", 0.7), number("curve", 1.65)}, made<BeatZoomPunchStyle>},
        {"beat-color-strike", "BeatColorStrikeStyle", "Beat Color Strike", {cost(low), number("everyBeats", 1), number("duty", 0.18), number("exposure", 0.35), number("contrast", 0.55), number("warmth", 0.45), number("curve", 2)}, made<BeatColorStrikeStyle>},
        {"beat-blackout-drop", "BeatBlackoutDropStyle", "Beat Blackout Drop", {cost(low), number("everyBeats", 1), number("duty", 0.12), number("depth", 0.62), number("desaturate", 0.45), number("curve", 2.5)}, made<BeatBlackoutDropStyle>},
        {"beat-smear-hit", "BeatSmearHitStyle", "Beat Smear Hit", {number("everyBeats", 1), number("duty", 0.18), units("radiusValue", 18), number("angle", 0), number("mix", 0.4), number("curve", 1.8)}, made<BeatSmearHitStyle>},
        {"mirror-h", "MirrorHStyle", "Mirror H", {cost(low), number("axisOffset", 0.5)}, made<MirrorHStyle>},
        {"mirror-v", "MirrorVStyle", "Mirror V", {cost(low), number("axisOffset", 0.5)}, made<MirrorVStyle>},
        {"quad-mirror", "QuadMirrorStyle", "Quad Mirror", {cost(low), number("axisOffset", 0.5)}, made<QuadMirrorStyle>},
    };

    // A factory with arguments reads them from its row:
    // [](const EffectArguments& a) { return std::make_shared<StutterEffect>(*a.historySlots); }
    catalogue.effects = {
        {"camera-grade", "CameraGradeEffect", {}, made<CameraGradeEffect>},
        {"face-zoom", "FaceZoomEffect", {.cadenceInterval = cadence30},
         [](const EffectArguments& a) {
             // The dereference relies on this same row setting cadenceInterval; dropping it there
             // would leave an empty optional, and reading that is undefined behaviour. The gate is
             // made anew inside the factory and handed over as a unique_ptr, so each face-zoom
             // effect owns its gate and shares it with no other effect, even though silhouette
             // uses the same interval.
             return std::make_shared<FaceZoomEffect>(
                 std::make_unique<VisionCadenceGate>(*a.cadenceInterval));
         }},
        {"camera-movement", "CameraMovementEffect", {}, made<CameraMovementEffect>},
        {"key", "KeyEffect", {}, made<KeyEffect>},
        {"silhouette", "SilhouetteEffect", {.cadenceInterval = cadence30, .qualityLevel = 1},
         [](const EffectArguments& a) {
             // Needs both arguments of the row: qualityLevel, here 1, goes first, and
             // cadenceInterval goes into a new gate that the effect owns. In the row the
             // designated initializers must keep the order in which EffectArguments declares its
             // members, so cadenceInterval stays before qualityLevel.
             return std::make_shared<SilhouetteEffect>(
                 *a.qualityLevel, std::make_unique<VisionCadenceGate>(*a.cadenceInterval));
         }},
        {"stutter", "StutterEffect", {.historySlots = 2},
         [](const EffectArguments& a) {
             // The row's historySlots, 2, becomes the constructor argument of a FrameHistory made
             // for this one effect. Because each call makes its own, two stutter effects, or a
             // stutter and a trails effect, do not mix their histories. The row must keep
             // historySlots set, since it is dereferenced without a check.
             return std::make_shared<StutterEffect>(std::make_unique<FrameHistory>(*a.historySlots));
         }},
        {"trails", "TrailsEffect", {.historySlots = 3},
         [](const EffectArguments& a) {
             // Works like the stutter factory but with the 3 slots of its own row, so the two
             // sizes can be changed independently. Both lambdas capture nothing and take all they
             // need from the argument, which keeps a row's numbers in one place.
             return std::make_shared<TrailsEffect>(std::make_unique<FrameHistory>(*a.historySlots));
         }},
        {"auto-smart-mode", "AutoSmartModeDirector", {}, made<AutoSmartModeDirector>},
    };

    // Rows come in two forms. The first and last groups, 14 and 15 rows, name their type and carry
    // a factory. The premium, silhouette and stage groups, 9, 10 and 31 rows, have an empty type
    // name and a null factory, because their looks come from the pack's makeAll; code that walks
    // this list must test the factory before calling it. Of the default pool, viz-ghost-echo-wall
    // has its own factory, while viz-vortex-scanner and viz-wireframe-pressure belong to the stage
    // pack.
    catalogue.visualizers = {
        {first, "viz-whiteout-reactor", "WhiteoutReactorVisualizer", made<WhiteoutReactorVisualizer>},
        {first, "viz-signal-shredder", "SignalShredderVisualizer", made<SignalShredderVisualizer>},
        {first, "viz-blackout-strobe-gate", "BlackoutStrobeGateVisualizer", made<BlackoutStrobeGateVisualizer>},
        {first, "viz-nuclear-bloom", "NuclearBloomVisualizer", made<NuclearBloomVisualizer>},
        {first, "viz-phantom-white-mask", "PhantomWhiteMaskVisualizer", made<PhantomWhiteMaskVisualizer>},
        {first, "viz-chrome-petal-rift", "ChromePetalRiftVisualizer", made<ChromePetalRiftVisualizer>},
        {first, "viz-a-thousand-lines", "AThousandLinesVisualizer", made<AThousandLinesVisualizer>},
        {first, "viz-frame-collapse", "FrameCollapseVisualizer", made<FrameCollapseVisualizer>},
        {first, "viz-scanline-tunnel", "ScanlineTunnelVisualizer", made<ScanlineTunnelVisualizer>},
        {first, "viz-silhouette-burn-field", "SilhouetteBurnFieldVisualizer", made<SilhouetteBurnFieldVisualizer>},
        {first, "viz-destroyer", "DestroyerVisualizer", made<DestroyerVisualizer>},
        {first, "viz-luminance-debris", "LuminanceDebrisVisualizer", made<LuminanceDebrisVisualizer>},
        {first, "viz-ghost-echo-wall", "GhostEchoWallVisualizer", made<GhostEchoWallVisualizer>},
        {first, "viz-bands", "BandsVisualizer", made<BandsVisualizer>},

        {premium, "viz-premium-constellation-wall", "", nullptr},
        {premium, "viz-premium-pearl-fiber", "", nullptr},
        {premium, "viz-premium-copper-lens", "", nullptr},
        {premium, "viz-premium-smoke-engine", "", nullptr},
        {premium, "viz-premium-liquid-metal", "", nullptr},
        {premium, "viz-premium-feedback-corridor", "", nullptr},
        {premium, "viz-premium-particle-storm", "", nullptr},
        {premium, "viz-premium-macro-orbit", "", nullptr},
        {premium, "viz-premium-glass-portal", "", nullptr},

        {silhouette, "viz-faint-backlight-wall", "", nullptr},
        {silhouette, "viz-silhouette-corona", "", nullptr},
        {silhouette, "viz-body-scan-beam", "", nullptr},
        {silhouette, "viz-person-void-cutout", "", nullptr},
        {silhouette, "viz-contour-shockwave", "", nullptr},
        {silhouette, "viz-mask-pixel-sort", "", nullptr},
        {silhouette, "viz-silhouette-ribbon-field", "", nullptr},
        {silhouette, "viz-background-evaporate", "", nullptr},
        {silhouette, "viz-white-mask-possession", "", nullptr},
        {silhouette, "viz-shadow-multiply-stage", "", nullptr},

        {stage, "viz-razor-bloom", "", nullptr},
        {stage, "viz-vortex-scanner", "", nullptr},
        {stage, "viz-concrete-veil", "", nullptr},
        {stage, "viz-glass-shatter", "", nullptr},
        {stage, "viz-magnetic-contour", "", nullptr},
        {stage, "viz-pulse-tunnel", "", nullptr},
        {stage, "viz-acid-etch", "", nullptr},
        {stage, "viz-red-alert-raster", "", nullptr},
        {stage, "viz-cold-plasma-veins", "", nullptr},
        {stage, "viz-mirror-cathedral", "", nullptr},
        {stage, "viz-pixel-furnace", "", nullptr},
        {stage, "viz-crt-collapse", "", nullptr},
        {stage, "viz-wireframe-pressure", "", nullptr},
        {stage, "viz-halo-crown", "", nullptr},
        {stage, "viz-stencil-riot", "", nullptr},
        {stage, "viz-light-knife-array", "", nullptr},
        {stage, "viz-smoke-xray", "", nullptr},
        {stage, "viz-infrared-pulse-map", "", nullptr},
        {stage, "viz-void-emboss", "", nullptr},
        {stage, "viz-frequency-fence", "", nullptr},
        {stage, "viz-negative-flash-trace", "", nullptr},
        {stage, "viz-prism-mirror-drift", "", nullptr},
        {stage, "viz-echo-carousel", "", nullptr},
        {stage, "viz-liquid-duplex", "", nullptr},
        {stage, "viz-chroma-river", "", nullptr},
        {stage, "viz-orbiting-tiles", "", nullptr},
        {stage, "viz-soft-feedback-lattice", "", nullptr},
        {stage, "viz-spectral-butterfly", "", nullptr},
        {stage, "viz-color-delay-stack", "", nullptr},
        {stage, "viz-kaleido-iris-flow", "", nullptr},
        {stage, "viz-dream-duplication-field", "", nullptr},

        {last, "viz-gold-swarm", "GoldSwarmVisualizer", made<GoldSwarmVisualizer>},
        {last, "viz-ink-water", "InkInWaterVisualizer", made<InkInWaterVisualizer>},
        {last, "viz-reaction-diffusion", "ReactionDiffusionVisualizer", made<ReactionDiffusionVisualizer>},
        {last, "viz-brush-flock", "BrushFlockVisualizer", made<BrushFlockVisualizer>},
        {last, "viz-feedback-sculpture", "FeedbackSculptureVisualizer", made<FeedbackSculptureVisualizer>},
        {last, "viz-metaball-field", "MetaballFieldVisualizer", made<MetaballFieldVisualizer>},
        {last, "viz-lightning", "LightningDischargeVisualizer", made<LightningDischargeVisualizer>},
        {last, "viz-wave-lattice", "WaveLatticeVisualizer", made<WaveLatticeVisualizer>},
        {last, "viz-ghost-echo", "GhostEchoVisualizer", made<GhostEchoVisualizer>},
        {last, "viz-smoothlife", "SmoothLifeVisualizer", made<SmoothLifeVisualizer>},
        {last, "viz-ribbons", "RibbonTrailsVisualizer", made<RibbonTrailsVisualizer>},
        {last, "viz-threshold-bleed", "ThresholdBleedVisualizer", made<ThresholdBleedVisualizer>},
        {last, "viz-edge-particles", "EdgeParticlesVisualizer", made<EdgeParticlesVisualizer>},
        {last, "viz-waist-eq", "WaistEqualizerVisualizer", made<WaistEqualizerVisualizer>},
        {last, "viz-palette-grade", "PaletteGradeVisualizer", made<PaletteGradeVisualizer>},
    };

    // A pack's makeAll in place of the nullptr: &StageShowPackVisualizers::makeAll.
    catalogue.packs = {
        {premium, "PremiumReactiveSceneVisualizers", &PremiumReactiveSceneVisualizers::makeAll},
        {silhouette, "SilhouetteShowPackVisualizers", &SilhouetteShowPackVisualizers::makeAll},
        {stage, "StageShowPackVisualizers", &StageShowPackVisualizers::makeAll},
    };
    // clang-format on
    return catalogue;
}

}  // namespace

// Hands out a reference to the one shared table, so callers may keep pointers or views into its
// rows for as long as the program runs normally. It is const because every caller sees the same
// object. Code running during static destruction should not count on it, as the table is destroyed
// then as well.
const LookCatalogue& builtInCatalogue() {
    // Being local to the function, the table is built on the first call and not at program start,
    // so a caller in another file's static initializer still gets a finished table. The language
    // guarantees that concurrent first calls build it once while the others wait. If building
    // throws, for example for lack of memory, the variable stays uninitialized and the next call
    // tries again.
    static const LookCatalogue catalogue = makeCatalogue();
    return catalogue;
}

}  // namespace lumetra
