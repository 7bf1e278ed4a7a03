/*
 * Pins the rules behind the pipeline controls: search and grouping, stack hints, button
 * visibility, panel height, value formatting, drop targets, cost labels and preset groups. The
 * small look classes vary one thing each, such as the name or the number of parameters, and the
 * fixture puts named looks into a real pipeline for the rules that read one. Rule functions are
 * called directly and their results compared, without any widgets. The groups helper picks styles
 * by position, so the catalogue order in SetUp is part of the test data.
 */
#include "UI/Controls/PipelineControlRules.h"

#include "Library/TemplateStore.h"
#include "Styles/PipelineTestLooks.h"
#include "UI/Library/PipelineMatching.h"

#include <gtest/gtest.h>

namespace lumetra::testing {
namespace {

using namespace PipelineControlRules;

// Lets the name differ from the id, so a search hit can be traced to one or the other.
class NamedStyle final : public TestStyle {
public:
    NamedStyle(std::string id, std::string name, std::shared_ptr<LookLog> log,
               PerformanceCost cost = PerformanceCost::medium)
        : TestStyle(std::move(id), std::move(log)), name_(std::move(name)), cost_(cost) {}
    std::string_view name() const override { return name_; }
    PerformanceCost performanceCost() const override { return cost_; }

private:
    std::string name_;
    PerformanceCost cost_;
};

// A look with the given number of parameters, hidden ones after the visible ones.
class CountedStyle final : public TestStyle {
public:
    // Values start at 0.25 while the reported default is 0.5, so a fresh look already stands away
    // from its defaults.
    CountedStyle(std::string id, int visible, int hidden, std::shared_ptr<LookLog> log)
        : TestStyle(std::move(id), std::move(log)),
          values(std::size_t(visible + hidden), 0.25),
          visible_(visible) {}
    std::vector<TunableParameter> parameters() override {
        std::vector<TunableParameter> list;
        // The index decides visibility: with 10 visible and 1 hidden, p0 to p9 are visible and p10
        // is not. Each lambda captures its own i along with this, so the style must outlive the
        // list.
        for (std::size_t i = 0; i < values.size(); ++i) {
            list.push_back({.id = "p" + std::to_string(i),
                            .title = "P",
                            .range = {0, 1},
                            .format = "%.2f",
                            .originalDefault = 0.5,
                            .get = [this, i] { return values[i]; },
                            .set = [this, i](double v) { values[i] = v; },
                            .isVisibleInLibrary = int(i) < visible_});
        }
        return list;
    }
    std::vector<double> values;

private:
    int visible_;
};

// Its parameters serve for counting: the getter returns 0 and the setter drops what it is given.
class CountedEffect final : public TestEffect {
public:
    CountedEffect(std::string id, int visible, std::shared_ptr<LookLog> log)
        : TestEffect(std::move(id), std::move(log)), visible_(visible) {}
    std::vector<TunableParameter> parameters() override {
        std::vector<TunableParameter> list;
        for (int i = 0; i < visible_; ++i) {
            list.push_back({.id = "q" + std::to_string(i),
                            .range = {0, 1},
                            .format = "%.2f",
                            .get = [] { return 0.0; },
                            .set = [](double) {}});
        }
        return list;
    }

private:
    int visible_;
};

class PipelineControlRulesTest : public PipelineFixture {
protected:
    TestCatalogue looks;
    std::unique_ptr<StylePipeline> pipeline;

    void SetUp() override {
        PipelineFixture::SetUp();
        // The order matters to groups: passthrough sits at index 0, then bloom, edges and
        // viz-reaction-diffusion. The last one is named Chemistry, so a search for part of its id
        // cannot hit through the name.
        looks.style(makeStyle("passthrough"))
            .style(std::make_shared<NamedStyle>("bloom", "Premium Bloom", log))
            .style(std::make_shared<NamedStyle>("edges", "Edges", log))
            .style(std::make_shared<NamedStyle>("viz-reaction-diffusion", "Chemistry", log));
        for (const auto* id : {"a", "b", "c", "d"}) {
            looks.effect(makeEffect(id));
        }
        looks.visualizer(makeVisualizer("viz-a"));
        pipeline = build(looks.catalogue);
        queue->runUntilIdle();
    }

    std::vector<TunableBrowserGroup> groups() const {
        return {{"Color", {pipeline->styles()[1], pipeline->styles()[2]}},
                {"Other", {pipeline->styles()[3]}}};
    }
};

std::vector<std::string> ids(const TunableBrowserGroup& group) {
    std::vector<std::string> found;
    for (const auto& look : group.items) {
        found.emplace_back(look->id());
    }
    return found;
}

TEST_F(PipelineControlRulesTest, SearchTrimsLowerCasesAndMatchesDisplayNameNameOrIdentifier) {
    struct Case {
        std::string query;
        std::vector<std::vector<std::string>> expected;
    };
    // A blank query keeps every group, and a group without a hit disappears instead of staying
    // empty. "premium" can match bloom through its name alone, "reaction-diff" the last style
    // through its id alone. "loo" shows that a hit may start inside a word, and "edges bloom" that
    // the query is one phrase, not two words searched apart.
    const std::vector<Case> cases = {
        {"   ", {{"bloom", "edges"}, {"viz-reaction-diffusion"}}},
        {"  EDGES \n", {{"edges"}}},
        {"premium", {{"bloom"}}},
        {"reaction-diff", {{"viz-reaction-diffusion"}}},
        {"loo", {{"bloom"}}},
        {"nothing here", {}},
        {"edges bloom", {}},
    };
    for (const auto& c : cases) {
        const auto filtered = filteredGroups(groups(), c.query);
        std::vector<std::vector<std::string>> got;
        for (const auto& group : filtered) {
            got.push_back(ids(group));
        }
        EXPECT_EQ(got, c.expected) << "query '" << c.query << "'";
    }
}

TEST_F(PipelineControlRulesTest, ChosenGroupComesBackWhenTheSearchMatchesItAgain) {
    // The choice is kept by title, not by index, and the search does not alter it. While "edges"
    // hides Other, the first group stands in at index 0; once the query is cleared, Other is found
    // again at index 1. With no groups left there is no selection at all.
    const std::optional<std::string> chosen = "Other";
    EXPECT_EQ(selectedGroup(filteredGroups(groups(), ""), chosen), 1u);
    const auto narrowed = filteredGroups(groups(), "edges");
    ASSERT_EQ(selectedGroup(narrowed, chosen), 0u);
    EXPECT_EQ(narrowed[0].title, "Color");
    EXPECT_EQ(selectedGroup(filteredGroups(groups(), ""), chosen), 1u);
    EXPECT_EQ(selectedGroup(filteredGroups(groups(), "zzz"), chosen), std::nullopt);
}

TEST_F(PipelineControlRulesTest, StackHintMarksOnlyTheSingleActiveFilterOfAStackingBrowser) {
    const StylePipeline::IDSet passthroughOnly{"passthrough"};
    const StylePipeline::IDSet one{"edges"};
    const StylePipeline::IDSet two{"edges", "bloom"};
    // Passthrough is not counted, so a stack holding nothing else gives 0 and its row gets no
    // hint.
    EXPECT_EQ(stackableActiveCount(passthroughOnly), 0u);
    EXPECT_FALSE(showsStackHint(true, "passthrough", true, stackableActiveCount(passthroughOnly)));
    // The hint needs an active row, a browser that can stack and a count of exactly 1. Each of the
    // false cases around this one breaks one of those conditions.
    EXPECT_TRUE(showsStackHint(true, "edges", true, stackableActiveCount(one)));
    EXPECT_FALSE(showsStackHint(false, "bloom", true, stackableActiveCount(one)));
    EXPECT_FALSE(showsStackHint(true, "edges", true, stackableActiveCount(two)));
    EXPECT_FALSE(showsStackHint(true, "edges", false, stackableActiveCount(one)));
}

TEST_F(PipelineControlRulesTest, AdjustButtonNeedsAParameterOrAnEffectAndCtrlNeedsACommandAction) {
    CountedStyle bare("bare", 0, 0, log);
    CountedStyle hidden("hidden", 0, 2, log);
    CountedEffect effect("fx", 0, log);
    EXPECT_FALSE(showsAdjustButton(bare));
    // Hidden parameters are enough for the adjust button. An effect gets it even without
    // parameters, since its amount can be adjusted, but the configure button asks for a parameter
    // of its own.
    EXPECT_TRUE(showsAdjustButton(hidden));
    EXPECT_TRUE(showsAdjustButton(effect));
    EXPECT_FALSE(showsConfigureButton(effect));

    // Both flags must be true for a command tap; if either is missing, the click counts as a plain
    // tap.
    EXPECT_EQ(clickAction(true, true), ClickAction::commandTap);
    EXPECT_EQ(clickAction(true, false), ClickAction::tap);
    EXPECT_EQ(clickAction(false, true), ClickAction::tap);
}

TEST_F(PipelineControlRulesTest, PanelHeightFollowsTheRowsUpToItsCap) {
    CountedStyle bare("bare", 0, 3, log);
    CountedEffect effect("fx", 0, log);
    CountedEffect effectTwo("fx2", 2, log);
    CountedStyle ten("ten", 10, 1, log);
    // Counts the look's visible parameters and its stage rows separately, as the panel height
    // takes both.
    auto height = [this](Tunable& look) {
        return panelHeight(visibleParameters(look).size(), stageParameters(look, *pipeline).size());
    };
    // The expected heights follow 110 plus 48 for each row: one row gives 158, two give 206 and
    // three give 254. The three hidden parameters of bare add nothing. Ten rows would come to 590,
    // which the cap cuts to 540.
    EXPECT_EQ(height(bare), 110);
    // The fixture's pipeline does not hold these effects, so their stage lists stay empty;
    // the Amount of an effect in the pipeline counts one row.
    EXPECT_EQ(panelHeight(0, 1), 158);
    EXPECT_EQ(panelHeight(visibleParameters(effectTwo).size(), 1), 254);
    EXPECT_EQ(height(ten), 540);
    // An effect held by the pipeline gets one stage row, its amount. With the one parameter of the
    // test effect that makes two rows, hence 206.
    auto& a = *pipeline->effects()[0];
    const auto stage = stageParameters(a, *pipeline);
    ASSERT_EQ(stage.size(), 1u);
    EXPECT_EQ(stage[0].id, "amount");
    EXPECT_EQ(height(a), 206);
}

TEST_F(PipelineControlRulesTest, ValuesPrintWithTheLooksFormatAndSlidersAreContinuous) {
    EXPECT_EQ(formatValue("%.2f", 0.5), "0.50");
    EXPECT_EQ(formatValue("%.0f", 2.6), "3");
    EXPECT_EQ(formatValue("%.1f Hz", 4), "4.0 Hz");
    // The value is passed as a double, so %s and %d would not match the argument and a second
    // conversion would have none to read. Such formats fall back to two decimals.
    EXPECT_EQ(formatValue("%s", 1), "1.00");
    EXPECT_EQ(formatValue("%d", 1), "1.00");
    EXPECT_EQ(formatValue("%.2f %.2f", 1), "1.00");
    const ParameterRange range{-2, 2};
    EXPECT_EQ(sliderPosition(range, 2), sliderSteps);
    // A value below the range is clamped to the first position instead of going negative.
    EXPECT_EQ(sliderPosition(range, -9), 0);
    // The range is 4 wide, so 4.0 / sliderSteps is one step, the largest error the trip to a
    // position and back may add.
    EXPECT_NEAR(sliderValue(range, sliderPosition(range, 0.1234)), 0.1234, 4.0 / sliderSteps);
    // A range of zero width cannot be divided by, so the position is 0.
    EXPECT_EQ(sliderPosition({1, 1}, 1), 0);
}

TEST_F(PipelineControlRulesTest, SuggestedNameAndResetFollowTheStackInCatalogueOrder) {
    EXPECT_EQ(suggestTemplateName(*pipeline), "Untitled");
    EXPECT_FALSE(hasActiveLiveStack(*pipeline));
    // Toggled in the opposite order to the catalogue, so the name below shows that the order of
    // clicks does not count.
    pipeline->toggleStyle("edges");
    pipeline->toggleStyle("bloom");
    EXPECT_EQ(suggestTemplateName(*pipeline), "Bloom + Edges");
    EXPECT_TRUE(hasActiveLiveStack(*pipeline));
    // A camera tool alone makes the stack active but gives no name, because the suggestion is made
    // from filters.
    pipeline->replaceLiveStack({"passthrough"}, {"b"}, {});
    EXPECT_EQ(suggestTemplateName(*pipeline), "Untitled");
    EXPECT_TRUE(hasActiveLiveStack(*pipeline));
    ASSERT_EQ(activeCameraTools(*pipeline).size(), 1u);
    EXPECT_TRUE(activeFilters(*pipeline).empty());
}

TEST_F(PipelineControlRulesTest, DropIndexRefusesEmptySelfAndUnknownTargets) {
    const std::vector<std::string> order = {"a", "b", "c", "d"};
    EXPECT_EQ(dropIndex({}, "b", order), std::nullopt);
    EXPECT_EQ(dropIndex({"b"}, "b", order), std::nullopt);
    EXPECT_EQ(dropIndex({"b"}, "zz", order), std::nullopt);
    // The result is the target's index before anything moves: d stands at 3 and b at 1. The caller
    // does not correct it for the gap the dropped tool leaves.
    EXPECT_EQ(dropIndex({"b", "a"}, "d", order), 3);
    EXPECT_EQ(dropIndex({"d"}, "b", order), 1);
}

TEST_F(PipelineControlRulesTest, CostLabelsReadLightMediumHeavy) {
    EXPECT_EQ(costLabel(PerformanceCost::low).text, "light");
    EXPECT_EQ(costLabel(PerformanceCost::medium).text, "medium");
    EXPECT_EQ(costLabel(PerformanceCost::high).text, "heavy");
    // Checks just the start of the tooltip, so the wording after the dash may change.
    EXPECT_TRUE(costLabel(PerformanceCost::high).tooltip.starts_with("Heavy on CPU/GPU \u2014"));
}

TEST_F(PipelineControlRulesTest, PresetGroupsListCurrentTwiceAndSearchNamesOnly) {
    PipelineTemplate first{.id = UUID::random(), .name = "Warm Glow"};
    PipelineTemplate second{.id = UUID::random(), .name = "Cold"};
    PipelineTemplate third{.id = UUID::random(), .name = "Warm Edge"};
    const std::vector<PipelineTemplate> all = {first, second, third};
    // Stands in for the comparison with the live stack: the first and third presets match it, the
    // second does not.
    auto matches = [&](const PipelineTemplate& t) { return t.id != second.id; };

    auto groups = templateGroups(all, "", matches);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].title, "Current");
    EXPECT_EQ(groups[0].templates.size(), 2u);
    EXPECT_EQ(groups[1].title, "All Presets");
    EXPECT_EQ(groups[1].templates.size(), 3u);

    // Cold is found after trimming and lower-casing, but it does not match the stack, so the
    // Current group drops out instead of showing empty.
    groups = templateGroups(all, " COLD ", matches);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].title, "All Presets");
    // Unlike looks, presets are not found by their identifier.
    EXPECT_TRUE(templateGroups(all, first.id.string(), matches).empty());
    EXPECT_TRUE(templateGroups({}, "", matches).empty());
    EXPECT_FALSE(presetMenuEnabled({}));
    EXPECT_TRUE(presetMenuEnabled(all));
}

}  // namespace
}  // namespace lumetra::testing
