/*
 * Runs a StylePipeline built from small catalogues of test looks and checks its live stack:
 * enabled styles, effects and visualizers, effect order, amounts, tempo and media visualizers. One
 * fixture builds a pipeline from a fixed catalogue before each test, another leaves the catalogue
 * to the test, and a third adds a media factory to the first. Tests change the pipeline, then call
 * delivered(), which lets queued notifications through and gives the number that arrived since the
 * last call. State carries over from step to step within a test, so the order of steps and table
 * rows matters.
 */
#include "Styles/PipelineTestLooks.h"

#include "Platform/Runtime/Log.h"
#include "TestSupport/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using IDSet = StylePipeline::IDSet;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Keeps the order of the list, so a test can compare a list of looks with plain identifiers. Every
// pointer is dereferenced, so the list must hold no null.
template <typename Look>
std::vector<std::string> idsOf(const std::vector<std::shared_ptr<Look>>& looks) {
    std::vector<std::string> ids;
    for (const auto& look : looks) {
        ids.emplace_back(look->id());
    }
    return ids;
}

// Three styles, four effects (one of them "key", one the director) and three visualizers.
class LiveStackTest : public testing::PipelineFixture {
protected:
    // The looks with their own fields are held by concrete type, because tests read what the
    // pipeline did to them, such as releases, background or relinquished.
    std::shared_ptr<testing::TestKeyEffect> key =
        std::make_shared<testing::TestKeyEffect>("key", log);
    std::shared_ptr<testing::TestDirector> director =
        std::make_shared<testing::TestDirector>("auto-smart-mode", log);
    std::shared_ptr<testing::TestMediaVisualizer> animated =
        std::make_shared<testing::TestMediaVisualizer>("viz-animated", log);
    // Kept after the build so that a test can copy it and add a look for a second pipeline.
    testing::TestCatalogue looks;
    std::unique_ptr<StylePipeline> pipeline;

    void SetUp() override {
        PipelineFixture::SetUp();
        looks.style(makeStyle("passthrough")).style(makeStyle("edges")).style(makeStyle("strobe"));
        // The order of these calls is the catalogue order that the expectations rest on: grade 0,
        // key 1, stutter 2, auto-smart-mode 3.
        looks.effect(makeEffect("grade"))
            .effect(key)
            .effect(makeEffect("stutter"))
            .effect(director);
        looks.visualizer(makeVisualizer("viz-a"))
            .visualizer(animated)
            .visualizer(makeVisualizer("viz-c"));
        pipeline = build(looks.catalogue);
        // Drains what the build may have queued, so that each test counts its notifications from
        // zero.
        delivered();
    }
};

TEST_F(LiveStackTest, StartsWithPassthroughAndTheCatalogueOrder) {
    EXPECT_EQ(pipeline->enabledStyleIDs(), IDSet{"passthrough"});
    EXPECT_THAT(pipeline->effectOrder(), ElementsAre("grade", "key", "stutter", "auto-smart-mode"));
    // The pipeline offers the order both as identifiers and as looks; the two must agree after
    // every change.
    EXPECT_THAT(idsOf(pipeline->orderedEffects()), ElementsAreArray(pipeline->effectOrder()));
    EXPECT_THAT(idsOf(pipeline->visualizers()), ElementsAre("viz-a", "viz-animated", "viz-c"));
    // The cast turns the test look into the interface pointer that keyEffect() returns, so this
    // compares the same object and not an equal one.
    EXPECT_EQ(pipeline->keyEffect(), static_cast<KeyedForeground*>(key.get()));
    EXPECT_THAT(idsOf(pipeline->enabledStyles()), ElementsAre("passthrough"));
    EXPECT_EQ(pipeline->bpm(), 120);
    EXPECT_FALSE(pipeline->hasTimeAnimatedContent());
}

TEST_F(LiveStackTest, SelectingAndTogglingStylesNeverLeaveTheSetEmpty) {
    struct Step {
        enum { select, toggle } op;
        std::string id;
        IDSet expected;
    };
    // The rows run on one pipeline, each starting from the set the row before it left. Selecting
    // replaces the whole set, while toggling adds or removes one style. Passthrough gives way when
    // another style is toggled on, yet it can be added beside others by its own toggle, as the
    // sixth row shows.
    const std::vector<Step> steps = {
        {Step::select, "edges", {"edges"}},
        {Step::select, "edges", {"passthrough"}},  // the only style again clears it
        {Step::select, "passthrough", {"passthrough"}},
        {Step::toggle, "strobe", {"strobe"}},  // any other style drops passthrough
        {Step::toggle, "edges", {"edges", "strobe"}},
        {Step::toggle, "passthrough", {"edges", "passthrough", "strobe"}},
        {Step::toggle, "edges", {"passthrough", "strobe"}},
        {Step::toggle, "strobe", {"passthrough"}},
        {Step::toggle, "passthrough", {"passthrough"}},  // the last one off gives passthrough
    };
    for (const auto& step : steps) {
        if (step.op == Step::select) {
            pipeline->selectStyle(step.id);
        } else {
            pipeline->toggleStyle(step.id);
        }
        EXPECT_EQ(pipeline->enabledStyleIDs(), step.expected) << step.id;
    }
}

TEST_F(LiveStackTest, AChangePublishesOnceOnTheMainQueueAndNoChangePublishesNothing) {
    pipeline->toggleStyle("edges");  // two field changes: one notification
    // Nothing may arrive inside the call itself: a listener would otherwise see the stack between
    // two field changes.
    EXPECT_EQ(notifications, 0) << "published before the main queue ran";
    EXPECT_EQ(delivered(), 1);

    pipeline->setBPM(128);
    pipeline->setBlackout(true);
    pipeline->setEffectEnabled("grade", true);
    EXPECT_EQ(delivered(), 1) << "changes of one turn publish together";

    // Each call here repeats the state already reached. The key effect has no stored amount, which
    // counts as 1, and the toggle above left edges as the sole style, so even the setters not used
    // before have nothing to change.
    pipeline->setBPM(128);
    pipeline->setBlackout(true);
    pipeline->setEffectEnabled("grade", true);
    pipeline->setEnabledVisualizerIDs({});
    pipeline->setEffectOrder(pipeline->effectOrder());
    pipeline->setEffectMomentary("key", false);
    pipeline->setEffectAmount("key", 1);
    pipeline->setEnabledStyleIDs({"edges"});
    EXPECT_EQ(delivered(), 0);

    pipeline->replaceLiveStack({"strobe"}, {"key"}, {"viz-a"});
    EXPECT_EQ(delivered(), 1);

    // A notification still queued when the pipeline goes reaches nobody.
    pipeline->setBlackout(false);
    // Turning blackout off is a real change, so one notification is waiting when the pipeline is
    // destroyed. Its delivery must then cope with the pipeline being gone.
    pipeline.reset();
    EXPECT_EQ(delivered(), 0);
}

TEST_F(LiveStackTest, EffectAmountsAreClampedAndOneIsStoredAsAbsence) {
    struct Case {
        std::string id;
        double amount;
        std::optional<double> stored;
        bool publishes;
    };
    // The rows build on each other. 1.7 is clamped to 1, which removes the 0.4 stored before and
    // so publishes. -0.2 is clamped to 0, which is stored, since only 1 stands for absence. The
    // nan and inf rows leave that 0 alone, which shows that infinity is refused and not clamped to
    // 1.
    const std::vector<Case> cases = {
        {"grade", 0.4, 0.4, true},
        {"grade", 0.4, 0.4, false},
        {"grade", 1.7, std::nullopt, true},  // 1 is the default: the entry goes
        {"grade", -0.2, 0.0, true},
        {"grade", nan, 0.0, false},
        {"grade", inf, 0.0, false},
        {"grade", 1, std::nullopt, true},
        {"unknown", 0.3, std::nullopt, false},
    };
    for (const auto& c : cases) {
        pipeline->setEffectAmount(c.id, c.amount);
        // Looks in the map itself, because a missing entry and a stored 1 have to be told apart
        // here.
        auto found = pipeline->effectAmounts().find(c.id);
        const auto stored = found == pipeline->effectAmounts().end()
                                ? std::nullopt
                                : std::optional<double>(found->second);
        EXPECT_EQ(stored, c.stored) << c.id << " " << c.amount;
        EXPECT_EQ(delivered(), c.publishes ? 1 : 0) << c.id << " " << c.amount;
    }
}

TEST_F(LiveStackTest, MomentaryEffectsAreKnownEffectsOnly) {
    pipeline->setEffectMomentary("stutter", true);
    pipeline->setEffectMomentary("unknown", true);
    EXPECT_EQ(pipeline->momentaryEffectIDs(), IDSet{"stutter"});
    // The effect is not enabled, so being momentary is enough for the stack to count as animated.
    EXPECT_TRUE(pipeline->hasTimeAnimatedContent());
    EXPECT_EQ(delivered(), 1);
    pipeline->setEffectMomentary("stutter", true);
    EXPECT_EQ(delivered(), 0);
    pipeline->setEffectMomentary("stutter", false);
    EXPECT_TRUE(pipeline->momentaryEffectIDs().empty());
    EXPECT_EQ(delivered(), 1);
}

TEST_F(LiveStackTest, EffectOrderTakesKnownIdentifiersOnceThenTheRestInCatalogueOrder) {
    // The second key and the unknown identifier are dropped, leaving key and auto-smart-mode.
    // Grade and stutter were not named and follow in catalogue order, so every effect keeps
    // exactly one place.
    pipeline->setEffectOrder({"key", "key", "no-such-effect", "auto-smart-mode"});
    EXPECT_THAT(pipeline->effectOrder(), ElementsAre("key", "auto-smart-mode", "grade", "stutter"));
    EXPECT_THAT(idsOf(pipeline->orderedEffects()), ElementsAreArray(pipeline->effectOrder()));
    EXPECT_EQ(delivered(), 1);

    struct Move {
        std::string id;
        std::int64_t index;
        std::vector<std::string> expected;
    };
    // Each move starts from the order the last one left. An index below the list is clamped to the
    // front and one beyond it to the end, so -3 acts as 0 and 99 as 3. An unknown identifier
    // leaves the order as it was.
    const std::vector<Move> moves = {
        {"stutter", -3, {"stutter", "key", "auto-smart-mode", "grade"}},
        {"stutter", 99, {"key", "auto-smart-mode", "grade", "stutter"}},
        {"grade", 1, {"key", "grade", "auto-smart-mode", "stutter"}},
        {"no-such-effect", 0, {"key", "grade", "auto-smart-mode", "stutter"}},
    };
    for (const auto& move : moves) {
        pipeline->moveEffect(move.id, move.index);
        EXPECT_THAT(pipeline->effectOrder(), ElementsAreArray(move.expected)) << move.id;
        EXPECT_THAT(idsOf(pipeline->orderedEffects()), ElementsAreArray(move.expected));
    }
}

TEST_F(LiveStackTest, StageParametersReadAndDriveAmountMomentaryAndOrder) {
    EXPECT_TRUE(pipeline->effectStageParameters("unknown").empty());
    auto parameters = pipeline->effectStageParameters("stutter");
    // Stops the test here if the count differs, since the references below index into this vector.
    // They stay valid because the vector is not changed afterwards.
    ASSERT_EQ(parameters.size(), 3u);
    TunableParameter& amount = parameters[0];
    TunableParameter& momentary = parameters[1];
    TunableParameter& order = parameters[2];
    EXPECT_EQ(amount.id, "amount");
    EXPECT_EQ(momentary.id, "momentary");
    EXPECT_EQ(order.id, "order");
    // Four effects give the indexes 0 to 3, and stutter stands at index 2 in the catalogue, which
    // is its default.
    EXPECT_EQ(order.range, (ParameterRange{0, 3}));
    EXPECT_EQ(order.originalDefault, 2);

    amount.set(0.25);
    EXPECT_EQ(pipeline->effectAmount("stutter"), 0.25);
    EXPECT_EQ(amount.get(), 0.25);
    // The switch is driven by a number: 0.5 and above is on and reads back as 1, while 0.49 is off
    // and reads as 0.
    momentary.set(0.5);
    EXPECT_EQ(momentary.get(), 1);
    momentary.set(0.49);
    EXPECT_EQ(momentary.get(), 0);

    // 2.5 rounds away from zero to 3; values that are no index change nothing.
    pipeline->setEffectOrder({"stutter"});
    order.set(2.5);
    EXPECT_THAT(pipeline->effectOrder(), ElementsAre("grade", "key", "auto-smart-mode", "stutter"));
    EXPECT_EQ(order.get(), 3);
    // The order stands at 3, so -inf is the telling case: clamping it would move stutter to 0.
    for (double bad : {nan, inf, -inf}) {
        order.set(bad);
        EXPECT_EQ(order.get(), 3) << bad;
    }
    // These values are finite and so are clamped to the ends, but they lie far outside any integer
    // type. The clamp has to come before the conversion, because C++ leaves converting such a
    // double undefined.
    order.set(1e300);
    EXPECT_EQ(order.get(), 3);
    order.set(-1e300);
    EXPECT_EQ(order.get(), 0);
}

TEST_F(LiveStackTest, TappedTempoIsClampedAndAnchorsTheBeatAtPipelineTime) {
    struct Case {
        double tapped;
        double bpm;
    };
    // Moves the clock away from its start, so an anchor taken from the pipeline's time reads 7.5
    // and not a leftover initial value.
    frameClock->time += 7.5;
    std::int64_t revision = pipeline->beatAnchorRevision();
    // Taps are held to 20 to 300: 12 becomes 20 and 480 becomes 300. A tap that is nan gives the
    // lower limit, where an infinity goes to the limit on its side.
    for (const Case& c : {Case{12, 20}, Case{480, 300}, Case{nan, 20}, Case{-inf, 20},
                          Case{inf, 300}, Case{96, 96}}) {
        pipeline->setTappedTempo(c.tapped);
        EXPECT_EQ(pipeline->bpm(), c.bpm) << c.tapped;
        // Every tap raises the revision by exactly one, even when the tempo stays the same, as
        // when -inf gives 20 after nan did. That is why each tap also publishes.
        EXPECT_EQ(pipeline->beatAnchorRevision(), ++revision);
        EXPECT_EQ(pipeline->beatAnchorTime(), 7.5);
        EXPECT_EQ(delivered(), 1);
    }
    // A plain tempo that is not finite never enters the stack.
    pipeline->setBPM(nan);
    // Unlike a tap, a plain tempo of inf is ignored and not clamped to 300, so the 96 from the
    // last tap stays.
    pipeline->setBPM(inf);
    EXPECT_EQ(pipeline->bpm(), 96);
    EXPECT_EQ(delivered(), 0);
}

TEST_F(LiveStackTest, TimeAnimatedContentFollowsTheFrameStableStyles) {
    // The fixture has no look called mirror-h, so the answer comes from the identifiers in the set
    // and not from the looks found for them.
    pipeline->setEnabledStyleIDs({"edges", "mirror-h"});
    EXPECT_FALSE(pipeline->hasTimeAnimatedContent());
    pipeline->setEnabledStyleIDs({});
    EXPECT_FALSE(pipeline->hasTimeAnimatedContent());
    pipeline->setEnabledStyleIDs({"edges", "strobe"});
    EXPECT_TRUE(pipeline->hasTimeAnimatedContent());
    pipeline->setEnabledStyleIDs({"edges"});
    // Edges alone was just shown to be still, so the enabled effect is what makes the stack
    // animated.
    pipeline->setEffectEnabled("grade", true);
    EXPECT_TRUE(pipeline->hasTimeAnimatedContent());
    pipeline->setEffectEnabled("grade", false);
    // An enabled visualizer identifier counts even when no visualizer has it.
    pipeline->setVisualizerEnabled("no-such-visualizer", true);
    EXPECT_TRUE(pipeline->hasTimeAnimatedContent());
}

TEST_F(LiveStackTest, SignatureFollowsTheThreeSetsWhateverTheOrderOfEnabling) {
    const auto initial = pipeline->cachedLiveStackSignature();
    // Enabled in the reverse of catalogue order, so the list below shows that enabledVisualizers()
    // follows the catalogue and not the order of the calls.
    pipeline->setVisualizerEnabled("viz-c", true);
    pipeline->setVisualizerEnabled("viz-a", true);
    const auto both = pipeline->cachedLiveStackSignature();
    EXPECT_NE(both, initial);
    EXPECT_THAT(idsOf(pipeline->enabledVisualizers()), ElementsAre("viz-a", "viz-c"));

    pipeline->setEnabledVisualizerIDs({});
    // Going back to the same sets gives the same signature again, so it depends on the content and
    // not on how many changes were made.
    EXPECT_EQ(pipeline->cachedLiveStackSignature(), initial);
    pipeline->setVisualizerEnabled("viz-a", true);
    pipeline->setVisualizerEnabled("viz-c", true);
    EXPECT_EQ(pipeline->cachedLiveStackSignature(), both);

    // The same identifier in another set is another stack.
    pipeline->setEnabledVisualizerIDs({});
    // No effect has these identifiers, yet setEffectEnabled() takes them, unlike
    // setEffectMomentary(). The names match the earlier visualizer set exactly, so a signature
    // that merely joined the names would not tell the two stacks apart.
    pipeline->setEffectEnabled("viz-a", true);
    pipeline->setEffectEnabled("viz-c", true);
    EXPECT_NE(pipeline->cachedLiveStackSignature(), both);

    // An identifier no look has changes the set and the signature, never a list.
    pipeline->setEnabledEffectIDs({});
    pipeline->setVisualizerEnabled("no-such-visualizer", true);
    EXPECT_NE(pipeline->cachedLiveStackSignature(), initial);
    EXPECT_TRUE(pipeline->enabledVisualizers().empty());
}

TEST_F(LiveStackTest, DisabledAndIdleVisualizersReleaseTheirDecodedFrames) {
    pipeline->setVisualizerEnabled("viz-animated", true);
    pipeline->setVisualizerEnabled("viz-a", true);
    EXPECT_EQ(animated->releases, 0);
    // Disabling one visualizer must leave the frames of another enabled one alone.
    pipeline->setVisualizerEnabled("viz-a", false);
    EXPECT_EQ(animated->releases, 0);
    pipeline->releaseIdleVisualizerResources();
    EXPECT_EQ(animated->releases, 0) << "enabled: keeps its frames";
    pipeline->setVisualizerEnabled("viz-animated", false);
    EXPECT_EQ(animated->releases, 1);
    // The visualizer is already disabled and released, and the idle pass releases it again, so a
    // release must bear being repeated.
    pipeline->releaseIdleVisualizerResources();
    EXPECT_EQ(animated->releases, 2);
    // Replacing the stack must release in the same way: the first call enables the visualizer and
    // the second drops it, which brings the count from 2 to 3.
    pipeline->replaceLiveStack({}, {}, {"viz-animated"});
    pipeline->replaceLiveStack({}, {}, {});
    EXPECT_EQ(animated->releases, 3);
}

TEST_F(LiveStackTest, WholesaleChangesFirstAskTheDirectorToLetGo) {
    pipeline->relinquishAutoSmartMode();
    pipeline->replaceLiveStack({"edges"}, {"key"}, {"viz-c"});
    // One entry comes from the direct call and one from replaceLiveStack(). The director is asked
    // although it is not enabled here.
    EXPECT_THAT(director->relinquished, ElementsAre(false, false));
    EXPECT_EQ(pipeline->enabledStyleIDs(), IDSet{"edges"});
    EXPECT_EQ(pipeline->enabledEffectIDs(), IDSet{"key"});
    EXPECT_THAT(idsOf(pipeline->enabledVisualizers()), ElementsAre("viz-c"));
    // Amounts, momentary effects and the order stay.
    pipeline->setEffectAmount("key", 0.5);
    pipeline->replaceLiveStack({}, {}, {});
    EXPECT_EQ(pipeline->effectAmount("key"), 0.5);
    // An empty style set is taken as given here; there is no return to passthrough as there is
    // when the last style is toggled off.
    EXPECT_TRUE(pipeline->enabledStyles().empty());
}

TEST_F(LiveStackTest, SlotProviderReachesTheKeyEffectAndFaceZoomOnlyWhenEnabled) {
    pipeline->setSlotImageProvider([](int slot) -> std::optional<Image> {
        return slot == 2 ? std::optional(Image::constantColor({1, 0, 0, 1})) : std::nullopt;
    });
    // The provider must be in place before the next lines call it. Slot 2 has an image and every
    // other slot has none, so both outcomes reach the key effect.
    ASSERT_TRUE(key->background);
    EXPECT_TRUE(key->background(2));
    EXPECT_FALSE(key->background(1));

    auto zoom = makeEffect("face-zoom");
    // Adds to a copy, so the fixture's catalogue keeps its four effects. The result is stored by
    // value and does not depend on the temporary.
    auto withZoom = testing::TestCatalogue(looks).effect(zoom);
    auto zoomed = build(withZoom.catalogue);
    EXPECT_EQ(zoomed->activeFaceZoomEffect(), nullptr);
    // Being momentary is not enough for face zoom; it must be in the enabled set.
    zoomed->setEffectMomentary("face-zoom", true);
    EXPECT_EQ(zoomed->activeFaceZoomEffect(), nullptr);
    zoomed->setEffectEnabled("face-zoom", true);
    EXPECT_EQ(zoomed->activeFaceZoomEffect(), zoom);
}

// Builds no pipeline of its own, so each test can set up its catalogue, saved defaults and log
// capture before the build.
class CatalogueBuildTest : public testing::PipelineFixture {};

TEST_F(CatalogueBuildTest, LooksStandInCatalogueOrderWhileGroupsAreMadeInBuildOrder) {
    std::vector<std::string> made;
    LookCatalogue catalogue;
    // A single carries its own maker, which notes its name when it runs. That record gives the
    // build order, separate from the order of the rows.
    auto single = [&](VisualizerGroup group, const char* id) {
        catalogue.visualizers.push_back({group, id, "Single", [&made, this, id] {
                                             made.emplace_back(id);
                                             return makeVisualizer(id);
                                         }});
    };
    // A pack's look has a row without a maker: the row fixes its place in the list, and the pack
    // of the same group supplies the look.
    auto member = [&](VisualizerGroup group, const char* id) {
        catalogue.visualizers.push_back({group, id, "", nullptr});
    };
    auto pack = [&](VisualizerGroup group, const char* name, std::vector<std::string> ids) {
        catalogue.packs.push_back({group, name, [&made, this, name, ids] {
                                       made.emplace_back(name);
                                       std::vector<std::shared_ptr<Visualizer>> list;
                                       for (const auto& id : ids) {
                                           list.push_back(makeVisualizer(id));
                                       }
                                       return list;
                                   }});
    };
    single(VisualizerGroup::firstSingles, "one");
    member(VisualizerGroup::premiumReactivePack, "premium-1");
    member(VisualizerGroup::premiumReactivePack, "premium-absent");
    member(VisualizerGroup::silhouetteShowPack, "silhouette-1");
    member(VisualizerGroup::stageShowPack, "stage-2");
    member(VisualizerGroup::stageShowPack, "stage-1");
    single(VisualizerGroup::lastSingles, "last");
    // A single without a maker yields nothing, so it is missing from the list below.
    catalogue.visualizers.push_back({VisualizerGroup::lastSingles, "not-built", "Absent", nullptr});
    pack(VisualizerGroup::premiumReactivePack, "premium", {"premium-1"});
    pack(VisualizerGroup::silhouetteShowPack, "silhouette", {"silhouette-1"});
    // A pack's order does not decide the list's; a look without a row in the pack's group is
    // left out.
    pack(VisualizerGroup::stageShowPack, "stage",
         {"stage-1", "stage-2", "stage-stray", "premium-absent"});

    // Set up before the build, because the lines counted below are logged during it.
    testing::LogCapture logs;
    auto pipeline = build(catalogue);
    // Differs from both the row order and the order of the packs: the groups have a build order of
    // their own. The list checked next still follows the rows, with stage-2 ahead of stage-1.
    EXPECT_THAT(made, ElementsAre("stage", "silhouette", "one", "premium", "last"));
    EXPECT_THAT(idsOf(pipeline->builtInVisualizers()),
                ElementsAre("one", "premium-1", "silhouette-1", "stage-2", "stage-1", "last"));
    EXPECT_THAT(idsOf(pipeline->visualizers()),
                ElementsAreArray(idsOf(pipeline->builtInVisualizers())));
    EXPECT_EQ(logs.count(LogCategory::render, "stage made \"stage-stray\""), 1u);
    // This identifier does have a row, but in the premium group. A look made by the stage pack may
    // not fill it, and since the premium pack does not make it either, the row stays empty.
    EXPECT_EQ(logs.count(LogCategory::render, "stage made \"premium-absent\""), 1u);
}

TEST_F(CatalogueBuildTest, ALookThatIsNotItsRowIsLeftOutAndLogged) {
    LookCatalogue catalogue;
    auto wrong = makeStyle("bloom");
    catalogue.styles.push_back({"edges", "EdgesStyle", "Edges", {}, [wrong] { return wrong; }});
    // A row for bloom exists, yet the style made by the edges row is not moved there: a look must
    // come from its own row.
    catalogue.styles.push_back({"bloom", "BloomStyle", "Bloom", {}, nullptr});
    catalogue.effects.push_back(
        {"key", "KeyEffect", {}, [](const EffectArguments&) { return std::shared_ptr<Effect>(); }});
    auto misnamed = makeVisualizer("viz-other");
    catalogue.visualizers.push_back({VisualizerGroup::firstSingles, "viz-bands", "BandsVisualizer",
                                     [misnamed] { return misnamed; }});
    catalogue.visualizers.push_back(
        {VisualizerGroup::firstSingles, "viz-other", "OtherVisualizer", nullptr});

    testing::LogCapture logs;
    auto pipeline = build(catalogue);
    EXPECT_TRUE(pipeline->styles().empty());
    EXPECT_TRUE(pipeline->effects().empty());
    EXPECT_TRUE(pipeline->visualizers().empty());
    EXPECT_EQ(pipeline->keyEffect(), nullptr);
    EXPECT_EQ(logs.count(LogCategory::render, "\"edges\" made the look \"bloom\""), 1u);
    EXPECT_EQ(logs.count(LogCategory::render, "\"key\" made nothing"), 1u);
    EXPECT_EQ(logs.count(LogCategory::render, "\"viz-other\", which is not its row"), 1u);
}

TEST_F(CatalogueBuildTest, SavedDefaultsAreLaidOverTheStartingValuesAndABadEntryStopsNothing) {
    auto style = std::make_shared<testing::TestStyle>("style-one", log, 0.5);
    auto broken = std::make_shared<testing::TestEffect>("effect-broken", log, 0.5);
    auto effect = std::make_shared<testing::TestEffect>("effect-two", log, 0.5);
    auto visualizer = std::make_shared<testing::TestVisualizer>("viz-bands", log);
    testing::TestCatalogue looks;
    looks.style(style).effect(broken).effect(effect).visualizer(visualizer);
    // Saved values go in before the build, which is when they are laid over the starting gain. The
    // 3.0 ends as 2, the top of the range.
    defaults.setJSON("tunable.style-one", {{"gain", 3.0}});  // clamped to the range
    defaults.setJSON("tunable.effect-broken", "not a dictionary");
    // The entry gone names no parameter of the effect. It is passed over without an issue, and
    // gain beside it still applies.
    defaults.setJSON("tunable.effect-two", {{"gain", 0.25}, {"gone", 1.0}});
    defaults.setJSON("tunable.viz-bands", {{"gain", 1.5}});

    testing::LogCapture logs;
    auto pipeline = build(looks.catalogue);
    EXPECT_EQ(style->gain, 2);
    EXPECT_EQ(broken->gain, 0.5);
    EXPECT_EQ(effect->gain, 0.25);
    EXPECT_EQ(visualizer->gain, 1.5);
    // The effect with the unreadable defaults stays in the list with its starting gain of 0.5; its
    // saved entry is what gets skipped.
    EXPECT_EQ(pipeline->effects().size(), 2u);
    EXPECT_EQ(logs.count(LogCategory::storage,
                         "tunable.effect-broken: saved defaults have an "
                         "unexpected shape"),
              1u);
    const auto issues = health->allIssues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].store, "tunable.effect-broken");
    EXPECT_EQ(issues[0].kind, PersistenceHealth::Issue::Kind::corrupt);
    // The stored value is left as it was found, so a bad entry is reported but not overwritten or
    // erased.
    EXPECT_EQ(defaults.json("tunable.effect-broken"), nlohmann::json("not a dictionary"));
}

TEST_F(CatalogueBuildTest, ShadersOfTheVisualizersWarmInCatalogueOrderHeldWeakly) {
    // Created in the reverse of catalogue order, so the steps below can only match if they follow
    // the catalogue.
    auto second = std::make_shared<testing::TestPrewarmedVisualizer>("viz-second", log);
    auto first = std::make_shared<testing::TestPrewarmedVisualizer>("viz-first", log);
    testing::TestCatalogue looks;
    looks.visualizer(first).visualizer(makeVisualizer("viz-plain")).visualizer(second);
    auto pipeline = build(looks.catalogue);
    // Three visualizers give two steps, since the plain one has nothing to warm.
    ASSERT_EQ(prewarmSteps.size(), 2u);
    prewarmSteps[0]();
    EXPECT_EQ(first->prewarms, 1);
    EXPECT_EQ(second->prewarms, 0);

    const std::weak_ptr<Visualizer> watched = second;
    pipeline.reset();
    // The catalogue's rows share ownership of the look, as do the pipeline and the local pointer.
    // All three must let go before the weak pointer can tell whether the step holds it too.
    looks.catalogue.visualizers.clear();
    second.reset();
    EXPECT_TRUE(watched.expired()) << "the warm-up step kept the look alive";
    // The look is gone by now, so the step has to notice that and do nothing.
    prewarmSteps[1]();
}

// The media library's visualizers after the built-in ones.
class MediaVisualizersTest : public LiveStackTest {
protected:
    testing::TestMediaFactory factory;
    MediaItem clip{"loops/Clip One.mp4", MediaItemKind::video};
    MediaItem gif{"dance.gif", MediaItemKind::animatedImage};
    // Has no entry in the factory, so this item stands for a file that yields no visualizer.
    MediaItem missing{"gone.png", MediaItemKind::image};
    std::shared_ptr<testing::TestMediaVisualizer> clipLook =
        std::make_shared<testing::TestMediaVisualizer>(clip.stableID(), log);
    std::shared_ptr<testing::TestMediaVisualizer> gifLook =
        std::make_shared<testing::TestMediaVisualizer>(gif.stableID(), log);

    void SetUp() override {
        // Must come first: it builds the pipeline with its built-in visualizers, to which the
        // tests then add the media ones.
        LiveStackTest::SetUp();
        factory.available[clip.stableID()] = clipLook;
        factory.available[gif.stableID()] = gifLook;
    }
};

TEST_F(MediaVisualizersTest, AnIdentifierRestoredEarlyIsEnabledWhenItsVisualizerAppears) {
    // Pending identifiers wait for their visualizer. The gif appears in the scan and moves to the
    // enabled set, while the other one stays pending.
    pipeline->setPendingMediaVisualizerIDs({gif.stableID(), "media-later-00000000"});
    // An enabled identifier gets no such wait: the scan finds no visualizer for the unknown one
    // and drops it, while viz-a stays.
    pipeline->setEnabledVisualizerIDs({"viz-a", "media-unknown-11111111"});
    pipeline->updateMediaVisualizers({clip, missing, gif}, factory);

    EXPECT_THAT(idsOf(pipeline->visualizers()),
                ElementsAre("viz-a", "viz-animated", "viz-c", clip.stableID(), gif.stableID()));
    EXPECT_EQ(pipeline->enabledVisualizerIDs(), (IDSet{"viz-a", gif.stableID()}));
    EXPECT_THAT(idsOf(pipeline->enabledVisualizers()), ElementsAre("viz-a", gif.stableID()));
    EXPECT_EQ(pipeline->pendingMediaVisualizerIDs(), IDSet{"media-later-00000000"});
    EXPECT_EQ(delivered(), 1);
}

TEST_F(MediaVisualizersTest, RescansKeepInstancesAndRemovedFilesAreDisabledAndReleased) {
    // Saved under the file name. The first scan moves the entry to the key made from the stable
    // identifier, so the tuning is kept and the old key goes.
    defaults.setJSON("tunable.media:dance.gif", {{"gain", 0.75}});
    pipeline->updateMediaVisualizers({clip, gif}, factory);
    EXPECT_EQ(gifLook->gain, 0.75) << "saved under the old key";
    EXPECT_FALSE(defaults.contains("tunable.media:dance.gif"));
    EXPECT_TRUE(defaults.contains("tunable." + gif.stableID()));
    pipeline->setVisualizerEnabled(gif.stableID(), true);
    // Differs from the saved 0.75, so a rescan that laid the defaults over the cached visualizer
    // again would show.
    gifLook->gain = 1.25;
    delivered();

    const int madeBefore = factory.made;
    pipeline->updateMediaVisualizers({clip, gif}, factory);
    EXPECT_EQ(factory.made, madeBefore);
    EXPECT_EQ(gifLook->gain, 1.25) << "a cached visualizer keeps its tuning";
    EXPECT_EQ(delivered(), 0);

    // The gif is gone from the library, so it must leave four places together: its decoded frames,
    // the enabled set, the list and the cache.
    pipeline->updateMediaVisualizers({clip}, factory);
    EXPECT_EQ(gifLook->releases, 1);
    EXPECT_FALSE(pipeline->enabledVisualizerIDs().contains(gif.stableID()));
    EXPECT_THAT(idsOf(pipeline->visualizers()),
                ElementsAre("viz-a", "viz-animated", "viz-c", clip.stableID()));
    EXPECT_FALSE(pipeline->mediaVisualizerCache().contains(gif.stableID()));

    // An empty library leaves the built-in list and drops identifiers that name none of it.
    pipeline->setEnabledVisualizerIDs({"viz-c", clip.stableID(), "viz-nowhere"});
    pipeline->updateMediaVisualizers({}, factory);
    EXPECT_THAT(idsOf(pipeline->visualizers()),
                ElementsAreArray(idsOf(pipeline->builtInVisualizers())));
    EXPECT_EQ(pipeline->enabledVisualizerIDs(), IDSet{"viz-c"});
    EXPECT_EQ(clipLook->releases, 1);
    EXPECT_TRUE(pipeline->mediaVisualizerCache().empty());
}

}  // namespace
}  // namespace lumetra
