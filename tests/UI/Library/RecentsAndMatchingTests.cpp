/*
 * Runs the recent-looks tracker, template matching and display names against a style pipeline
 * built on a small catalogue of looks. The fixture registers the looks and builds the pipeline;
 * tests then enable looks or change a gain and compare what the helpers return. The tracker, the
 * template store and the checks share one defaults object, so a list can be overwritten behind the
 * tracker's back or read back by a second tracker. Stored lists are checked in the flushed file,
 * by a parser other than the program's own.
 */
#include "Library/TemplateStore.h"
#include "Styles/PipelineTestLooks.h"
#include "UI/Library/PipelineDisplayName.h"
#include "UI/Library/PipelineMatching.h"
#include "UI/Library/RecentPipelineTracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace lumetra {
namespace {

using ::testing::ElementsAre;

// The list under the key, as python3 reads it from the defaults file.
std::string storedList(UserDefaults& defaults, const std::string& key) {
    // The parser below is a separate process that sees only the file, so pending writes must reach
    // the disk first. An absent key comes back as the text "null", because Python's get returns
    // None.
    EXPECT_TRUE(defaults.flush());
    const std::string command =
        "python3 -c 'import json,sys; "
        "print(json.dumps(json.load(open(sys.argv[1])).get(sys.argv[2])))' '" +
        defaults.file().string() + "' '" + key + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    // A read of zero bytes, at the end of the output or on an error, ends the loop.
    while (std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) {
        out.append(buffer, read);
    }
    ::pclose(pipe);
    // Python's print ends with a newline, which would break the exact comparisons in the tests.
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

std::vector<std::string> ids(const std::vector<std::shared_ptr<Tunable>>& looks) {
    std::vector<std::string> result;
    for (const auto& look : looks) {
        result.emplace_back(look->id());
    }
    return result;
}

// An effect that can be enabled like the others but reports itself as not for the library. The
// tests use it to show that recents and counts leave it out while the list of enabled ids keeps
// it.
class HiddenEffect final : public testing::TestEffect {
public:
    using TestEffect::TestEffect;
    bool isVisibleInLibrary() const override { return false; }
};

class LibraryModelTest : public testing::PipelineFixture {
protected:
    // The looks are kept as members so that a test can change one directly, as with the gain of
    // edges, and have the pipeline see it.
    std::shared_ptr<testing::TestStyle> edges = makeStyle("edges");
    std::shared_ptr<testing::TestStyle> thermal = makeStyle("thermal");
    std::shared_ptr<testing::TestEffect> grade = makeEffect("grade");
    std::shared_ptr<testing::TestEffect> stutter = makeEffect("stutter");
    std::shared_ptr<HiddenEffect> hidden = std::make_shared<HiddenEffect>("auto-smart-mode", log);
    std::shared_ptr<testing::TestVisualizer> vizA = makeVisualizer("viz-a");
    testing::TestCatalogue looks;
    // Declared after the looks and the catalogue, so it is destroyed before them.
    std::unique_ptr<StylePipeline> pipeline;

    void SetUp() override {
        PipelineFixture::SetUp();
        looks.style(makeStyle("passthrough")).style(edges).style(thermal);
        looks.effect(grade).effect(stutter).effect(hidden);
        looks.visualizer(vizA).visualizer(makeVisualizer("viz-b"));
        // The catalogue must be filled before the pipeline is built from it. Running the queue
        // afterwards finishes anything already posted, so no test begins with leftover work.
        pipeline = build(looks.catalogue);
        queue->runUntilIdle();
    }
};

TEST_F(LibraryModelTest, RecentsMoveToTheFrontKeepFourteenAndWriteEveryPick) {
    RecentPipelineTracker tracker(defaults);
    const std::string effectsKey = RecentPipelineTracker::key(PipelineSection::effects);
    EXPECT_EQ(effectsKey, "lumetra.recent.effects");
    tracker.rememberEffect("A");
    tracker.rememberEffect("B");
    // Replaces the stored value without telling the tracker. The next pick must write the whole
    // list from the tracker's memory: A then B gives B, A, and picking A again moves it to the
    // front without a duplicate.
    defaults.setJSON(effectsKey, "overwritten");
    tracker.rememberEffect("A");
    EXPECT_THAT(tracker.recentEffectIDs(), ElementsAre("A", "B"));
    EXPECT_EQ(storedList(defaults, effectsKey), R"(["A", "B"])");
    // The same pick again changes nothing and still writes.
    defaults.setJSON(effectsKey, "overwritten");
    tracker.rememberEffect("A");
    EXPECT_EQ(storedList(defaults, effectsKey), R"(["A", "B"])");

    // Fifteen picks against a limit of fourteen: v15 ends in front, v1 drops off and v2 becomes
    // the last.
    for (int i = 1; i <= 15; ++i) {
        tracker.rememberVisualizer("v" + std::to_string(i));
    }
    EXPECT_EQ(tracker.recentVisualizerIDs().size(), 14u);
    EXPECT_EQ(tracker.recentVisualizerIDs().front(), "v15");
    EXPECT_EQ(tracker.recentVisualizerIDs().back(), "v2");
    // Thirteen characters cover the opening bracket and the first two quoted ids, enough to show
    // that the newest comes first in the file too.
    EXPECT_EQ(storedList(defaults, "lumetra.recent.visuals").substr(0, 13), R"(["v15", "v14")");

    // The passthrough style is not recorded. As it is the first style remembered here, the key is
    // still absent and reads as null.
    tracker.rememberStyle("passthrough");
    EXPECT_EQ(storedList(defaults, "lumetra.recent.styles"), "null");

    // Parsed from lower case but stored in upper case, so the text in the file does not depend on
    // how the id was typed.
    const UUID id = *UUID::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    tracker.rememberTemplate(id);
    EXPECT_EQ(storedList(defaults, "lumetra.recent.templates"),
              R"(["6F9619FF-8B86-D011-B42D-00C04FC964FF"])");

    // Read back at construction; anything but an array of strings is empty.
    defaults.setJSON("lumetra.recent.styles", nlohmann::json::array({"edges", 3}));
    // A second tracker over the same defaults stands for a new launch. The number 3 discards the
    // whole styles list, including the valid "edges" beside it.
    RecentPipelineTracker again(defaults);
    EXPECT_THAT(again.recentEffectIDs(), ElementsAre("A", "B"));
    EXPECT_EQ(again.recentVisualizerIDs(), tracker.recentVisualizerIDs());
    EXPECT_TRUE(again.recentStyleIDs().empty());
}

TEST_F(LibraryModelTest, RecentLooksSkipWhatIsOnGoneOrHidden) {
    RecentPipelineTracker tracker(defaults);
    tracker.rememberStyle("thermal");
    tracker.rememberStyle("removed-style");
    tracker.rememberStyle("edges");
    // The stored order is edges, removed-style, thermal. With edges on, only thermal is offered;
    // with thermal on, only edges. Selecting thermal a second time turns it off, so both return.
    // The removed id is never offered, yet it stays stored, because the filtering happens on
    // reading.
    pipeline->selectStyle("edges");
    EXPECT_THAT(ids(tracker.recentStyles(*pipeline)), ElementsAre("thermal"));
    pipeline->selectStyle("thermal");
    EXPECT_THAT(ids(tracker.recentStyles(*pipeline)), ElementsAre("edges"));
    pipeline->selectStyle("thermal");
    EXPECT_THAT(ids(tracker.recentStyles(*pipeline)), ElementsAre("edges", "thermal"));
    EXPECT_THAT(tracker.recentStyleIDs(), ElementsAre("edges", "removed-style", "thermal"));

    tracker.rememberEffect("auto-smart-mode");
    tracker.rememberEffect("grade");
    EXPECT_THAT(ids(tracker.recentEffects(*pipeline)), ElementsAre("grade"));
    tracker.rememberVisualizer("viz-b");
    pipeline->setVisualizerEnabled("viz-b", true);
    EXPECT_TRUE(tracker.recentVisualizers(*pipeline).empty());

    // A deleted template stays stored and is skipped; the current one is left out.
    TemplateStore store(defaults, health);
    store.saveCurrent("One", *pipeline);
    store.saveCurrent("Two", *pipeline);
    // The ids are copied out before the removal, which changes the positions in the store's list.
    const UUID one = store.templates()[0].id, two = store.templates()[1].id;
    tracker.rememberTemplate(one);
    tracker.rememberTemplate(two);
    store.remove(one);
    EXPECT_EQ(tracker.recentTemplates(store, std::nullopt).size(), 1u);
    EXPECT_TRUE(tracker.recentTemplates(store, two).empty());
    EXPECT_EQ(tracker.recentTemplateIDs().size(), 2u);
}

TEST_F(LibraryModelTest, ATemplateMatchesWithinTheToleranceWhateverTheOrderAndAmounts) {
    pipeline->setEnabledStyleIDs({"edges"});
    pipeline->setEnabledEffectIDs({"grade", "stutter"});
    pipeline->setEnabledVisualizerIDs({"viz-a"});
    edges->gain = 0.5;
    TemplateStore store(defaults, health);
    store.saveCurrent("Live", *pipeline);
    // Two templates with the same content, so that the lookup below has two candidates and must
    // return the first in the store's order.
    store.saveCurrent("Twin", *pipeline);
    const PipelineTemplate saved = store.templates()[0];
    EXPECT_TRUE(PipelineMatching::templateMatches(saved, *pipeline));
    EXPECT_EQ(PipelineMatching::currentTemplate(*pipeline, store)->id, saved.id);

    // The tolerance includes its limit on both sides: a gain of 0.501 or 0.499 matches a saved
    // 0.5, while 0.502 does not. Held as doubles, 0.501 - 0.5 comes out slightly above 0.001, so a
    // bare "at most 0.001" test would reject it.
    for (const auto& [delta, matches] : std::vector<std::pair<double, bool>>{
             {0.0005, true}, {0.001, true}, {-0.001, true}, {0.002, false}, {-0.002, false}}) {
        edges->gain = 0.5 + delta;
        EXPECT_EQ(PipelineMatching::templateMatches(saved, *pipeline), matches) << delta;
    }
    // With the gain restored, only the effect order and an amount differ from the saved state, and
    // neither may affect the match.
    edges->gain = 0.5;
    pipeline->setEffectOrder({"stutter", "grade"});
    pipeline->setEffectAmount("grade", 0.3);
    EXPECT_TRUE(PipelineMatching::templateMatches(saved, *pipeline));

    // Saved parameters for a look the pipeline lacks prevent a match, even though everything else
    // agrees.
    PipelineTemplate gone = saved;
    gone.parameters["removed-look"] = {{"gain", 1}};
    EXPECT_FALSE(PipelineMatching::templateMatches(gone, *pipeline));
    PipelineTemplate legacy = saved;
    legacy.enabledVisualizerIDs = std::vector<std::string>{"media:clips/a.mp4"};
    EXPECT_FALSE(PipelineMatching::templateMatches(legacy, *pipeline));
    pipeline->setEnabledStyleIDs({"thermal"});
    EXPECT_EQ(PipelineMatching::currentTemplate(*pipeline, store), std::nullopt);
}

TEST_F(LibraryModelTest, CountsSummariesAndLabels) {
    pipeline->setEnabledStyleIDs({"passthrough", "no-such-style"});
    // Three ids but a count of one: the hidden effect and the unknown one are left out. The
    // ordered list further down still holds the hidden effect, so its length can differ from the
    // count.
    pipeline->setEnabledEffectIDs({"grade", "auto-smart-mode", "unknown"});
    pipeline->setEnabledVisualizerIDs({"viz-a", "viz-b"});
    EXPECT_EQ(PipelineMatching::activeStyleCount(*pipeline), 1u);
    EXPECT_EQ(PipelineMatching::activeEffectCount(*pipeline), 1u);
    EXPECT_EQ(PipelineMatching::activeVisualizerCount(*pipeline), 2u);

    // At most two names are spelled out and the rest become a number: five names give two and "3
    // more". The fallback text is used only for an empty list.
    EXPECT_EQ(PipelineMatching::summary({}, "No effects"), "No effects");
    EXPECT_EQ(PipelineMatching::summary({"A"}, ""), "A");
    EXPECT_EQ(PipelineMatching::summary({"A", "B"}, ""), "A + B");
    EXPECT_EQ(PipelineMatching::summary({"A", "B", "C"}, ""), "A + B + 1 more");
    EXPECT_EQ(PipelineMatching::summary({"A", "B", "C", "D", "E"}, ""), "A + B + 3 more");
    EXPECT_EQ(PipelineMatching::summary(pipeline->visualizers(), pipeline->enabledVisualizerIDs(),
                                        "None"),
              "viz-a + viz-b");
    EXPECT_THAT(PipelineMatching::orderedEnabled(pipeline->effects(), pipeline->enabledEffectIDs()),
                ElementsAre("grade", "auto-smart-mode"));
    EXPECT_EQ(PipelineMatching::findTunable("viz-b", *pipeline)->id(), "viz-b");
    EXPECT_EQ(PipelineMatching::findTunable("nothing", *pipeline), nullptr);

    // A minimal look whose id and name can be chosen freely. The views it returns point into its
    // own strings and are valid only while it lives.
    class Named final : public Tunable {
    public:
        Named(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}
        std::string_view id() const override { return id_; }
        std::string_view name() const override { return name_; }
        std::string id_, name_;
    };
    // One leading "Premium " is removed, matching case, so "Premium Premium Z" keeps its second
    // one. Some ids have a fixed label that wins over this: beat-zoom-punch gives "Zoom Punch",
    // where removal alone would give "Punch".
    for (const auto& [id, name, label] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"glass", "Premium Glass Portal", "Glass Portal"},
             {"x", "premium glass", "premium glass"},
             {"y", "Premium Premium Z", "Premium Z"},
             {"viz-waist-eq", "Waist Equalizer", "Body EQ"},
             {"beat-zoom-punch", "Premium Punch", "Zoom Punch"}}) {
        EXPECT_EQ(PipelineDisplayName::name(Named(id, name)), label) << name;
    }
}

}  // namespace
}  // namespace lumetra
