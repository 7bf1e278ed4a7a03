/*
 * Runs whole pictures through a StylePipeline filled with recording looks and checks what is
 * composed, in which order and with which timing. A test fills a TestCatalogue, builds the
 * pipeline from it, sets the switches and then calls applyPipeline. Two kinds of evidence follow:
 * the shared log says which looks ran and what they were given, and the returned Image is compared
 * by node or by rendered pixels. Equal nodes mean the same picture was passed on without a new
 * compositing step, which needs no GPU; pixel checks run when one is present.
 */
#include "Styles/PipelineTestLooks.h"

#include "Platform/Image/BlendReference.h"
#include "TestSupport/GPUTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra {
namespace {

using BlendReference::RGBA;
using ::testing::ElementsAre;

// Unusable readings for the tempo setters and the frame clock. NaN is unequal even to itself, so
// results are checked with std::isfinite.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The crop gives the colour a definite extent, which the tests later compare with the extent of
// the output.
Image solid(RGBA c, const Rect& extent) {
    return Image::constantColor({c.r, c.g, c.b, c.a}).cropped(extent);
}

// The position counts from the corner of bounds, not from the image origin: with bounds {3, 4, 2,
// 1}, x = 1 and y = 0 is the second pixel of the picture.
std::array<int, 4> rendered(const Image& image, const Rect& bounds, int x, int y) {
    const auto pixels = testing::renderRGBA8(image, bounds);
    return testing::pixelAt(pixels, int(bounds.width), int(bounds.height), x, y);
}

// A difference of one 8-bit step per channel is accepted, since a value such as 0.5 falls between
// 127 and 128 and may be rounded either way.
void expectNear(const std::array<int, 4>& got, RGBA expected, const std::string& what) {
    const auto want = BlendReference::toRGBA8(expected);
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_LE(std::abs(got[c] - want[c]), 1) << what << " channel " << c;
    }
}

// Adds a small opaque source picture to the pipeline fixture. Comparing its node with that of an
// output tells whether the picture was passed through or replaced.
class CompositionTest : public testing::PipelineFixture {
protected:
    // Two pixels wide, so that a test can give the left and the right pixel different contents.
    const Rect frame{0, 0, 2, 1};
    const RGBA blue{0.1f, 0.2f, 0.8f, 1};
    // Built from blue and frame. Members are initialised in the order of declaration, so both must
    // stay above this one.
    Image source = solid(blue, frame);
};

// Both switches are on, so the test shows which one decides. The empty log proves that no look
// ran, and the absent frozen image and frame time prove that a blackout leaves no trace for later
// frames.
TEST_F(CompositionTest, BlackoutWinsOverFreezeAndLeavesTheStackAlone) {
    testing::TestCatalogue looks;
    looks.style(makeStyle("passthrough"));
    auto pipeline = build(looks.catalogue);
    pipeline->setFrozen(true);
    pipeline->setBlackout(true);
    // The 2 by 1 source moved by (3, 4). A black picture placed at the origin would fail the
    // extent check.
    const Rect offset{3, 4, 2, 1};
    const Image out =
        pipeline->applyPipeline(source.transformed(AffineTransform::translation(3, 4)));
    EXPECT_EQ(out.extent(), offset);
    EXPECT_TRUE(log->calls.empty());
    EXPECT_FALSE(pipeline->frozenImage()) << "a blackout frame is never held";
    EXPECT_FALSE(pipeline->lastFrameTime());
    if (testing::hasGPU()) {
        // Black with alpha 1: the blackout covers what lies behind it and is not merely an empty
        // picture.
        expectNear(rendered(out, offset, 1, 0), {0, 0, 0, 1}, "blackout");
    }
}

// The style has no filter and returns its input, so the node of the output identifies the source
// that was composed. That makes a held frame visible without rendering.
TEST_F(CompositionTest, FreezeHoldsTheFirstComposedFrameUntilUnfrozen) {
    testing::TestCatalogue looks;
    looks.style(makeStyle("passthrough"));
    auto pipeline = build(looks.catalogue);
    pipeline->setFrozen(true);
    const Image first = pipeline->applyPipeline(source);
    EXPECT_THAT(log->calls, ElementsAre("style:passthrough"));
    const Image other = solid({1, 0, 0, 1}, frame);
    // Three seconds pass while the frame is held. The next composed frame must report 0.25 for
    // them, not 3.
    frameClock->time += 3;
    EXPECT_EQ(pipeline->applyPipeline(other).node(), first.node());
    EXPECT_EQ(pipeline->applyPipeline(other).node(), first.node());
    EXPECT_EQ(log->calls.size(), 1u) << "a held frame composes nothing";

    // Unfreezing drops the held picture at once, before another frame is composed. A later freeze
    // therefore starts afresh.
    pipeline->setFrozen(false);
    EXPECT_FALSE(pipeline->frozenImage());
    EXPECT_EQ(pipeline->applyPipeline(other).node(), other.node());
    // The held frames did not count: the gap since the last composed frame is capped.
    EXPECT_EQ(log->contexts.back().dt, 0.25);
    // The second freeze must hold the next composed picture, third, and bring back neither first
    // nor other.
    pipeline->setFrozen(true);
    const Image third = solid({0, 1, 0, 1}, frame);
    EXPECT_EQ(pipeline->applyPipeline(third).node(), third.node());
    EXPECT_EQ(pipeline->frozenImage()->node(), third.node());
}

// The switches are set in an order that differs from the expected one, so a pipeline that ran
// looks in the order of enabling would fail.
TEST_F(CompositionTest, EffectsRunInEffectOrderThenStylesInCatalogueOrder) {
    testing::TestCatalogue looks;
    for (const char* id : {"s1", "s2", "s3"}) {
        looks.style(makeStyle(id));
    }
    for (const char* id : {"e1", "e2", "e3", "e4"}) {
        looks.effect(makeEffect(id));
    }
    auto pipeline = build(looks.catalogue);
    // Toggling flips the present state, so the set is emptied first; from here a toggle switches
    // its style on.
    pipeline->setEnabledStyleIDs({});
    // s3 is switched on before s1, yet s1 runs first because the catalogue lists it first.
    pipeline->toggleStyle("s3");
    pipeline->toggleStyle("s1");
    // e2 is left out of this list on purpose: it still runs, after the listed effects. With e4
    // skipped below, the result is e3, e1, e2.
    pipeline->setEffectOrder({"e3", "e4", "e1"});
    pipeline->setEffectEnabled("e1", true);
    pipeline->setEffectEnabled("e3", true);
    pipeline->setEffectEnabled("e4", true);
    pipeline->setEffectMomentary("e2", true);  // runs although not enabled
    pipeline->applyPipeline(source, {"e4"});   // already applied by the caller
    EXPECT_THAT(log->calls,
                ElementsAre("effect:e3", "effect:e1", "effect:e2", "style:s1", "style:s3"));
}

// The ends of the range are checked by node: at full amount the effect's own picture comes out,
// and at 0 the source does, neither wrapped in a blend. Just the value in between needs pixels.
TEST_F(CompositionTest, PartialAmountsBlendAndAFullAmountDoesNot) {
    const Image red = solid({1, 0, 0, 1}, frame);
    auto effect = makeEffect("e");
    // The lambda refers to red, which is declared before the pipeline and so outlives every call
    // of it.
    effect->rewrite = [&red](EffectFrame& f) { f.image = red; };
    testing::TestCatalogue looks;
    looks.style(makeStyle("passthrough")).effect(effect);
    auto pipeline = build(looks.catalogue);
    pipeline->setEffectEnabled("e", true);

    EXPECT_EQ(pipeline->applyPipeline(source).node(), red.node());
    pipeline->setEffectAmount("e", 0);
    EXPECT_EQ(pipeline->applyPipeline(source).node(), source.node())
        << "amount 0 is the picture before";
    if (testing::hasGPU()) {
        pipeline->setEffectAmount("e", 0.5);
        // Half of opaque red is {0.5, 0, 0, 0.5}, with colour and alpha both scaled. Over the blue
        // source that leaves half of the blue: {0.05, 0.1, 0.4} plus 0.5 red gives {0.55, 0.1,
        // 0.4, 1}.
        expectNear(rendered(pipeline->applyPipeline(source), frame, 0, 0),
                   BlendReference::blend(CompositeMode::sourceOver, {0.5f, 0, 0, 0.5f}, blue),
                   "half");
    }
}

// One pipeline goes through three states: no style wants the mask, one does, and one does while
// the caller skips the effect that makes it. The log is cleared between them so that each list of
// calls stands for one frame.
TEST_F(CompositionTest, ThePersonMaskIsMadeOnDemandAndMovesWithGeometricStyles) {
    const Image mask = solid({1, 1, 1, 1}, frame);
    const Image marked = solid({0, 1, 0, 1}, frame);
    const Image moved = solid({0.5f, 0.5f, 0.5f, 1}, frame);
    auto silhouette = makeEffect("silhouette");
    // Sets both the mask and the picture, so the test can follow them separately: the mask into
    // the contexts and the picture into the style inputs.
    silhouette->rewrite = [&](EffectFrame& f) {
        f.personMask = mask;
        f.image = marked;
    };
    auto mirror = std::make_shared<testing::TestGeometricStyle>("mirror", log);
    // The moved mask is a different image from the one the effect made. Whoever receives moved
    // must have got the mask after the mirror style handled it.
    mirror->movedMask = moved;
    auto maskStyle = makeStyle("needs-mask");
    // This style stands after the mirror in the catalogue, so it must see the mask in its moved
    // position.
    maskStyle->usesMask = true;
    auto visualizer = makeVisualizer("viz");
    testing::TestCatalogue looks;
    looks.style(mirror).style(maskStyle).effect(silhouette).visualizer(visualizer);
    auto pipeline = build(looks.catalogue);

    // Nothing needs the mask: segmentation does not run.
    pipeline->setEnabledStyleIDs({"mirror"});
    pipeline->applyPipeline(source);
    EXPECT_THAT(log->calls, ElementsAre("style:mirror"));
    EXPECT_FALSE(log->contexts.back().personMask);

    // A style that needs it makes segmentation run for the mask alone, never blended.
    log->calls.clear();
    // If the effect were blended by its amount, 0 would give the source back. The styles receive
    // marked instead, so the amount is not applied when the effect runs for the mask.
    pipeline->setEffectAmount("silhouette", 0);
    pipeline->setEnabledStyleIDs({"mirror", "needs-mask"});
    pipeline->setVisualizerEnabled("viz", true);
    pipeline->applyPipeline(source);
    EXPECT_THAT(log->calls, ElementsAre("effect:silhouette", "style:mirror", "mask:mirror",
                                        "style:needs-mask", "viz:viz"));
    EXPECT_EQ(log->styleInputs.back().node(), marked.node());
    // The last context belongs to needs-mask, because visualizers record into frames and not into
    // contexts. Both must carry the moved mask.
    EXPECT_EQ(log->contexts.back().personMask->node(), moved.node());
    EXPECT_EQ(log->frames.back().personMask->node(), moved.node());

    // Skipped by the caller: it does not run even for the mask.
    log->calls.clear();
    pipeline->applyPipeline(source, {"silhouette"});
    // With the effect skipped there is no mask to move, so "mask:mirror" is absent too, while the
    // style that wants a mask still runs.
    EXPECT_THAT(log->calls, ElementsAre("style:mirror", "style:needs-mask", "viz:viz"));
}

TEST_F(CompositionTest, VisualizersCompositeInCatalogueOrderByTheirBlends) {
    LUMETRA_REQUIRE_GPU();
    const RGBA glow{0.2f, 0.1f, 0.0f, 0.4f};
    const RGBA tint{0.9f, 0.5f, 0.25f, 1};
    auto additive = makeVisualizer("viz-additive", VisualizerBlend::additive);
    additive->layer = [&](const VisualizerFrame& f) { return solid(glow, f.extent); };
    // It gets no layer function and so returns no picture. It is still called in its turn, and the
    // composite must pass over it unchanged.
    auto nothing = makeVisualizer("viz-nothing");
    auto multiply = makeVisualizer("viz-multiply", VisualizerBlend::multiply);
    multiply->layer = [&](const VisualizerFrame& f) { return solid(tint, f.extent); };
    testing::TestCatalogue looks;
    looks.style(makeStyle("passthrough"))
        .visualizer(additive)
        .visualizer(nothing)
        .visualizer(multiply);
    auto pipeline = build(looks.catalogue);
    // Enabled in the reverse of the catalogue order, so that the order of enabling cannot produce
    // the expected result.
    pipeline->setVisualizerEnabled("viz-multiply", true);
    pipeline->setVisualizerEnabled("viz-nothing", true);
    pipeline->setVisualizerEnabled("viz-additive", true);

    const Image out = pipeline->applyPipeline(source);
    EXPECT_THAT(log->calls, ElementsAre("style:passthrough", "viz:viz-additive", "viz:viz-nothing",
                                        "viz:viz-multiply"));
    EXPECT_EQ(out.extent(), frame);
    // Adding glow to blue gives the colour {0.3, 0.3, 0.8}, and multiplying by tint gives {0.27,
    // 0.15, 0.2}. The other order would give {0.29, 0.2, 0.2}; the green channel differs by far
    // more than the tolerance of one step.
    const RGBA expected = BlendReference::blend(
        CompositeMode::multiply, tint, BlendReference::blend(CompositeMode::addition, glow, blue));
    expectNear(rendered(out, frame, 1, 0), expected, "additive, then multiply");
}

// The wall fills the whole frame with green, so a red left pixel means that the subject was drawn
// after it. The right pixel is transparent in the subject and must stay green in all cases.
TEST_F(CompositionTest, TheKeyedSubjectStandsInFrontOfTheVisualizersWhenItsPlacementSaysSo) {
    LUMETRA_REQUIRE_GPU();
    // The keyed subject covers the left pixel; the right one is keyed out.
    const Image subject = solid({1, 0, 0, 1}, {0, 0, 1, 1})
                              .composited(CompositeMode::sourceOver, solid({0, 0, 0, 0}, frame));
    // This look is both an effect and a keyed foreground: it supplies the subject as its picture
    // and the placement that decides on which side of the visualizers it stands.
    auto key = std::make_shared<testing::TestKeyEffect>("key", log);
    key->rewrite = [&](EffectFrame& f) { f.image = subject; };
    auto wall = makeVisualizer("viz-wall");
    const RGBA green{0, 1, 0, 1};
    wall->layer = [&](const VisualizerFrame& f) { return solid(green, f.extent); };
    testing::TestCatalogue looks;
    looks.style(makeStyle("passthrough")).effect(key).visualizer(wall);
    auto pipeline = build(looks.catalogue);
    pipeline->setEffectEnabled("key", true);
    pipeline->setVisualizerEnabled("viz-wall", true);

    // The skipping set names effects the caller has already applied. A skipped key effect does not
    // run, so the pipeline has no subject to put in front.
    struct Case {
        double placement;
        StylePipeline::IDSet skipping;
        RGBA left;
    };
    const RGBA red{1, 0, 0, 1};
    // 0.49 and 0.5 lie on the two sides of the threshold: below 0.5 the subject is in front, and
    // at 0.5 the wall covers it. In the last case placement 0 asks for the front, but the key is
    // skipped and the wall wins.
    for (const Case& c : {Case{0.49, {}, red}, Case{0.5, {}, green}, Case{0, {"key"}, green}}) {
        key->placementValue = c.placement;
        const Image out = pipeline->applyPipeline(source, c.skipping);
        expectNear(rendered(out, frame, 0, 0), c.left, "left at " + std::to_string(c.placement));
        expectNear(rendered(out, frame, 1, 0), green, "right at " + std::to_string(c.placement));
    }

    // Without a visualizer to stand in front of, the subject is the picture, once.
    key->placementValue = 0;
    pipeline->setEnabledVisualizerIDs({});
    // Comparing nodes shows that the subject is not composited a second time when no visualizer is
    // enabled.
    EXPECT_EQ(pipeline->applyPipeline(source).node(), subject.node());
    // An identifier that names no visualizer: the subject over itself, the same pixels.
    pipeline->setEnabledVisualizerIDs({"viz-none"});
    const Image over = pipeline->applyPipeline(source);
    // Opaque and fully transparent pixels do not change when laid over themselves. A half
    // transparent one would grow denser: alpha 0.5 over 0.5 gives 0.75.
    expectNear(rendered(over, frame, 0, 0), red, "left over itself");
    expectNear(rendered(over, frame, 1, 0), {0, 0, 0, 0}, "right over itself");
}

// Covers the timing given to styles and visualizers alike, first with a clock that jumps and then
// with one that returns no usable number.
TEST_F(CompositionTest, FrameIntervalsAreBoundedAndTimeAndTempoStayFinite) {
    testing::TestCatalogue looks;
    looks.style(makeStyle("passthrough")).visualizer(makeVisualizer("viz"));
    auto pipeline = build(looks.catalogue);
    pipeline->setVisualizerEnabled("viz", true);
    pipeline->setBPM(nan);
    pipeline->setBPM(inf);

    // advance is added to the clock before the frame; dt is the interval the looks must then be
    // told.
    struct Step {
        double advance;
        double dt;
    };
    const double start = frameClock->time;
    // The first frame has no predecessor and counts as 1/60. Then 0.125 passes unchanged, 2 is
    // capped at 0.25, and a clock running backwards gives 0 rather than a negative interval.
    for (const Step& s : {Step{0, 1.0 / 60}, Step{0.125, 0.125}, Step{2, 0.25}, Step{-1, 0}}) {
        frameClock->time += s.advance;
        pipeline->applyPipeline(source);
        EXPECT_DOUBLE_EQ(log->contexts.back().dt, s.dt) << s.advance;
        EXPECT_DOUBLE_EQ(log->frames.back().dt, s.dt) << s.advance;
        // Time counts from the start and follows the clock even where dt is capped: the readings
        // 500, 500.125, 502.125 and 501.125 become 0, 0.125, 2.125 and 1.125.
        EXPECT_DOUBLE_EQ(log->contexts.back().time, frameClock->time - start);
        EXPECT_EQ(log->frames.back().time, log->contexts.back().time);
    }
    // A clock that fails moves time on by a frame; the tempo stayed where it was.
    const double before = log->contexts.back().time;
    for (double broken : {nan, inf, -inf}) {
        // Assigned rather than added, so each frame sees exactly this broken value.
        frameClock->time = broken;
        pipeline->applyPipeline(source);
        EXPECT_TRUE(std::isfinite(log->contexts.back().time)) << broken;
        EXPECT_DOUBLE_EQ(log->contexts.back().dt, 1.0 / 60);
        EXPECT_TRUE(std::isfinite(log->frames.back().beatAnchorTime));
    }
    // Three broken readings move time on by three frames of 1/60, so 1.125 becomes 1.175.
    EXPECT_DOUBLE_EQ(log->contexts.back().time, before + 3.0 / 60);
    // The frame clock still reads minus infinity from the loop, so neither the tapped tempo nor
    // the clock gives a finite number here, and the beat anchor must stay finite all the same.
    pipeline->setTappedTempo(nan);
    EXPECT_TRUE(std::isfinite(pipeline->beatAnchorTime()));
    pipeline->applyPipeline(source);
    for (const auto& ctx : log->contexts) {
        EXPECT_TRUE(std::isfinite(ctx.bpm));
    }
    // The frame composed after the tapped NaN carries a tempo of exactly 20.
    EXPECT_EQ(log->frames.back().bpm, 20);
}

TEST_F(CompositionTest, TheRenderScaleShrinksTheSourceToTheOrigin) {
    testing::TestCatalogue looks;
    looks.style(makeStyle("passthrough"));
    auto pipeline = build(looks.catalogue);
    // The origin is not zero, so the test can tell a picture that was moved to the origin from one
    // that was just shrunk.
    const Image camera = solid(blue, {100, 50, 1920, 1080});

    pipeline->renderScaleController().setMode(RenderScaleController::Mode::full);
    pipeline->applyPipeline(camera);
    EXPECT_EQ(log->styleInputs.back().node(), camera.node()) << "full scale: untouched";
    EXPECT_EQ(log->contexts.back().unitScale, 1);

    pipeline->renderScaleController().setMode(RenderScaleController::Mode::threeQuarters);
    pipeline->applyPipeline(camera);
    // 1920 by 1080 times 0.75 is 1440 by 810, and the offset of (100, 50) is gone.
    EXPECT_EQ(log->styleInputs.back().extent(), (Rect{0, 0, 1440, 810}));
    EXPECT_DOUBLE_EQ(log->contexts.back().unitScale, 0.75);
    // The size before scaling is kept, without the origin, although the looks worked on the
    // smaller picture.
    EXPECT_EQ(pipeline->unscaledProgramExtent(), (StylePipeline::Size{1920, 1080}));

    // A source of one pixel's width is not a program size; an empty one is not scaled.
    pipeline->applyPipeline(solid(blue, {0, 0, 1, 400}));
    EXPECT_EQ(pipeline->unscaledProgramExtent(), (StylePipeline::Size{1920, 1080}));
    EXPECT_EQ(StylePipeline::downscaledInput(Image(), 0.5).extent(), Image().extent());
}

}  // namespace
}  // namespace lumetra
