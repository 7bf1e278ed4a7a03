/*
 * Checks the operator's control actions against a real pipeline, template store and recents
 * tracker, once with a control hub in between and once with direct writes. SetUp builds the
 * pipeline from a fixed catalogue, and each test then calls makeActions to choose the road. The
 * tests drive an action and read the outcome back from the pipeline, the look's own fields, the
 * recents, the stored defaults or the hub's command list. Tests that cover both roads drop the
 * actions and then the hub before each rebuild, so no road inherits the other's objects.
 */
#include "UI/Controls/PipelineControlActions.h"

#include "Control/ControlHubTestSupport.h"
#include "Library/TemplateStore.h"
#include "Styles/TunableDefaults.h"
#include "TestSupport/TunableTesting.h"
#include "UI/Library/PipelineMatching.h"
#include "UI/Library/RecentPipelineTracker.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumetra::testing {
namespace {

// A look with one visible and one hidden parameter.
class TwoParameterStyle final : public TestStyle {
public:
    using TestStyle::TestStyle;
    // Appends to the base list, so the base parameters stay in front. The get and set lambdas
    // capture this, so a returned list must not be used after the style is gone.
    std::vector<TunableParameter> parameters() override {
        auto list = TestStyle::parameters();
        list.push_back({.id = "hidden",
                        .title = "Hidden",
                        .range = {0, 10},
                        .format = "%.0f",
                        .originalDefault = 3,
                        .get = [this] { return hidden; },
                        .set = [this](double v) { hidden = v; },
                        .isVisibleInLibrary = false});
        return list;
    }
    // Starts equal to originalDefault above; a reset must bring it back to 3.
    double hidden = 3;
};

// Members are destroyed in reverse order, so actions, which is built from the store, the recents
// and the pipeline, goes before them.
class PipelineControlActionsTest : public HubFixture {
protected:
    std::shared_ptr<TwoParameterStyle> glow = std::make_shared<TwoParameterStyle>("glow", log);
    std::unique_ptr<TemplateStore> store;
    std::unique_ptr<RecentPipelineTracker> recents;
    std::unique_ptr<PipelineControlActions> actions;

    // The pipeline is built after every look has joined the catalogue, and the queue is drained
    // last so that work left from construction does not run in the middle of a test.
    void SetUp() override {
        PipelineFixture::SetUp();
        looks.style(makeStyle("passthrough")).style(edges).style(glow);
        for (const auto* id : {"a", "b", "c", "d"}) {
            looks.effect(makeEffect(id));
        }
        looks.effect(grade).visualizer(vizA).visualizer(vizB);
        pipeline = build(looks.catalogue);
        store = std::make_unique<TemplateStore>(defaults, health, wallClock.function());
        recents = std::make_unique<RecentPipelineTracker>(defaults);
        queue->runUntilIdle();
    }

    void TearDown() override {
        // The actions were given the hub and the pipeline, so they go before the base fixture
        // takes its objects down.
        actions.reset();
        HubFixture::TearDown();
    }

    // The hub over the real template store, or none.
    void makeActions(bool withHub) {
        // Without a hub this passes the member hub as it stands, so a caller that built one
        // earlier must reset it first, or the direct road would still get it.
        if (withHub) {
            makeHub(&defaults, store.get());
        }
        actions = std::make_unique<PipelineControlActions>(
            PipelineControlActions::Objects{*pipeline, *store, *recents, defaults, hub});
    }

    // Moves the clock on by 0.1 s so that pending changes go out, then collects their paths. Tests
    // also call it and ignore the result, to keep earlier changes out of a later reading. Each
    // event taken must be a state change, because its content is read without a check.
    std::vector<std::string> changedPaths() {
        queue->advance(0.1);
        std::vector<std::string> paths;
        for (const auto& event : takeStateEvents()) {
            for (const auto& path : event.stateChanged()->changed) {
                paths.push_back(path);
            }
        }
        return paths;
    }

    // Keeps the one-letter ids, which leaves out grade and lets the expected lists name just a, b,
    // c and d.
    std::vector<std::string> visibleOrder() const {
        std::vector<std::string> order;
        for (const auto& id : pipeline->effectOrder()) {
            if (id.size() == 1) {
                order.push_back(id);
            }
        }
        return order;
    }
};

TEST_F(PipelineControlActionsTest, FilterClicksSelectFallBackAndStackWithTheRecents) {
    makeActions(true);
    actions->pickStyle("edges", false);
    EXPECT_EQ(pipeline->enabledStyleIDs(), StylePipeline::IDSet{"edges"});
    // A second plain click on the sole active filter switches it off, and passthrough takes its
    // place, so the style set does not end up empty.
    actions->pickStyle("edges", false);
    EXPECT_EQ(pipeline->enabledStyleIDs(), StylePipeline::IDSet{"passthrough"});
    actions->pickStyle("edges", true);
    actions->pickStyle("glow", true);
    EXPECT_EQ(pipeline->enabledStyleIDs(), (StylePipeline::IDSet{"edges", "glow"}));
    // Newest first and without duplicates: edges was picked three times and has one entry.
    // Passthrough came on as a fallback, not by a pick, and is absent.
    EXPECT_EQ(recents->recentStyleIDs(), (std::vector<std::string>{"glow", "edges"}));

    actions->toggleEffect("a");
    actions->toggleVisualizer("viz-a");
    EXPECT_TRUE(pipeline->enabledEffectIDs().contains("a"));
    actions->toggleEffect("a");
    EXPECT_FALSE(pipeline->enabledEffectIDs().contains("a"));
    EXPECT_EQ(recents->recentEffectIDs().front(), "a");

    actions->resetLiveStack();
    EXPECT_EQ(pipeline->enabledStyleIDs(), StylePipeline::IDSet{"passthrough"});
    EXPECT_TRUE(pipeline->enabledVisualizerIDs().empty());
}

// A dropped tool takes the index its target had before the move. With a, b, c, d, dropping b on d
// takes b out and inserts it at 3, giving a, c, d, b; dropping d on b inserts at 1, giving a, d,
// b, c. So a tool lands after its target when it moves right and before it when it moves left.
TEST_F(PipelineControlActionsTest, DroppedCameraToolsLandBesideTheirTargetOnBothRoads) {
    struct Case {
        std::string dropped;
        std::string target;
        std::vector<std::string> expected;
        bool accepted;
    };
    // The last case pins that an unknown dropped id is accepted although the order stays as it
    // was, so a true result does not prove that something moved.
    const std::vector<Case> cases = {
        {"b", "d", {"a", "c", "d", "b"}, true}, {"d", "b", {"a", "d", "b", "c"}, true},
        {"a", "b", {"b", "a", "c", "d"}, true}, {"b", "b", {"a", "b", "c", "d"}, false},
        {"", "", {"a", "b", "c", "d"}, false},  {"nothing", "b", {"a", "b", "c", "d"}, true},
    };
    for (bool withHub : {false, true}) {
        for (const auto& c : cases) {
            actions.reset();
            hub.reset();
            makeActions(withHub);
            pipeline->setEffectOrder({"a", "b", "c", "d", "grade"});
            std::vector<std::string> dropped;
            // An empty name in the table stands for a drop that carries no text, so the list stays
            // empty.
            if (!c.dropped.empty()) {
                dropped.push_back(c.dropped);
            }
            EXPECT_EQ(actions->dropEffect(dropped, c.target), c.accepted)
                << c.dropped << " onto " << c.target;
            // The order is read straight after the drop, with no queue run between, so the hub
            // road has to apply it at once.
            EXPECT_EQ(visibleOrder(), c.expected)
                << c.dropped << " onto " << c.target << (withHub ? " through the hub" : "");
        }
    }
}

TEST_F(PipelineControlActionsTest, SliderWritesTakeTheHubRoadAndEndARemoteGlide) {
    makeActions(true);
    changedPaths();
    actions->setParameter(*edges, "gain", 0.4);
    EXPECT_DOUBLE_EQ(edges->gain, 0.4);
    // Nothing limits the operator's hand: the next movement in the same instant lands too.
    actions->setParameter(*edges, "gain", 0.45);
    EXPECT_DOUBLE_EQ(edges->gain, 0.45);
    const auto paths = changedPaths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), "style.edges.gain"), paths.end());

    const auto entries = hub->recentCommands();
    ASSERT_GE(entries.size(), 2u);
    // Every entry must come from the slider writes above, so SetUp may not send any other kind of
    // command through the hub.
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.commandType, "param.set");
        EXPECT_TRUE(entry.commandID.starts_with("ui-")) << entry.commandID;
        EXPECT_EQ(entry.outcome, "ack");
    }

    // A remote two-second glide on the same path gives way to one slider movement.
    auto glide = set("style.edges.gain", 2.0, RampMode::absolute, ControlRamp{2000});
    ASSERT_TRUE(hub->applyCommand(ControlCommand(glide), UUID::random()).isAccepted());
    // Half a second in, a quarter of the 2000 ms glide from 0.45 to 2.0 has passed. The slider
    // then writes 0.1 and the clock runs beyond the remaining 1.5 s, so a glide still alive would
    // have pulled gain away from 0.1.
    queue->advance(0.5);
    actions->setParameter(*edges, "gain", 0.1);
    queue->advance(2.0);
    EXPECT_DOUBLE_EQ(edges->gain, 0.1);
    EXPECT_TRUE(hub->ramps().active().empty());
}

TEST_F(PipelineControlActionsTest, AmountAndPresetApplyGoThroughTheHub) {
    makeActions(true);
    pipeline->setEffectEnabled("a", true);
    actions->setEffectAmount("a", 0.5);
    EXPECT_DOUBLE_EQ(pipeline->effectAmount("a"), 0.5);

    pipeline->replaceLiveStack({"edges"}, {}, {});
    store->saveCurrent("Edges only", *pipeline);
    const PipelineTemplate saved = store->templates().back();
    // Leaves the saved stack first; otherwise edges would already be on and the apply would prove
    // nothing.
    pipeline->replaceLiveStack({"passthrough"}, {}, {});
    changedPaths();
    actions->applyTemplate(saved);
    EXPECT_EQ(pipeline->enabledStyleIDs(), StylePipeline::IDSet{"edges"});
    EXPECT_EQ(recents->recentTemplateIDs().front(), saved.id.string());
    const auto paths = changedPaths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), "template." + saved.id.string()), paths.end());
    const auto entries = hub->recentCommands();
    ASSERT_FALSE(entries.empty());
    // The amount write is in the same list, so the apply is read from the back, where the newest
    // command sits.
    EXPECT_EQ(entries.back().commandType, "template.apply");
    EXPECT_EQ(entries.back().outcome, "ack");
}

TEST_F(PipelineControlActionsTest, ResetForgetsTheDefaultsAndRestoresHiddenParametersOnBothRoads) {
    for (bool withHub : {false, true}) {
        actions.reset();
        hub.reset();
        makeActions(withHub);
        setParameter(*glow, "gain", 1.7);
        // Gain and hidden now both differ from their built-in values of 1 and 3, so a reset that
        // skips either one shows up below.
        glow->hidden = 9;
        actions->saveAsDefault(*glow);
        const auto stored = defaults.json(TunableDefaults::key("glow"));
        ASSERT_TRUE(stored.has_value());
        EXPECT_DOUBLE_EQ((*stored)["hidden"].get<double>(), 9);
        EXPECT_TRUE(TunableDefaults::hasSavedDefaults(*glow, defaults));

        actions->resetToBuiltIn(*glow);
        EXPECT_FALSE(TunableDefaults::hasSavedDefaults(*glow, defaults));
        EXPECT_DOUBLE_EQ(glow->gain, 1);
        EXPECT_DOUBLE_EQ(glow->hidden, 3);
        if (withHub) {
            EXPECT_EQ(hub->recentCommands().back().commandType, "param.batch");
        }
    }
}

TEST_F(PipelineControlActionsTest, WithoutAHubTheSettersWriteAndNotify) {
    makeActions(false);
    // Clears notifications left from set-up, so that the count of 1 below belongs to the slider
    // write alone.
    delivered();
    actions->setParameter(*edges, "gain", 0.3);
    EXPECT_DOUBLE_EQ(edges->gain, 0.3);
    EXPECT_EQ(delivered(), 1);
    actions->setEffectAmount("a", 0.25);
    EXPECT_DOUBLE_EQ(pipeline->effectAmount("a"), 0.25);
}

TEST_F(PipelineControlActionsTest, BlankPresetNamesSaveAndRenameNothing) {
    makeActions(true);
    // Whitespace counts as blank, and so does a newline in the rename below: neither may create or
    // change a preset.
    actions->saveTemplate("  ");
    EXPECT_TRUE(store->templates().empty());
    actions->saveTemplate("Keep");
    const UUID id = store->templates().front().id;
    actions->renameTemplate(id, " \n");
    EXPECT_EQ(store->templates().front().name, "Keep");
    actions->renameTemplate(id, "Kept");
    EXPECT_EQ(store->templates().front().name, "Kept");
    actions->deleteTemplate(id);
    EXPECT_TRUE(store->templates().empty());
}

}  // namespace
}  // namespace lumetra::testing
