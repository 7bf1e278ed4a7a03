/*
 * Checks how pipeline templates are saved, renamed, deleted, stored and applied. A live pipeline
 * with small test looks is the source for saving and the target for applying, while the store
 * reads and writes the fixture's user defaults. Persistence is checked by making a second store
 * over the same defaults and comparing the two lists. Other tests write raw JSON under the storage
 * key before making a store, because loading is what they examine. The last one brings in a real
 * media store, so that an older media identifier has to find a real visualizer.
 */
#include "Library/TemplateStore.h"

#include "Library/MediaStore.h"
#include "Media/MediaFixtures.h"
#include "Media/MediaItem.h"
#include "Styles/PipelineTestLooks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace lumetra {
namespace {

using testing::TestDirector;

// The tests read and write this key directly, and its ".schemaVersion" neighbour, so it has to
// equal the key the store uses.
constexpr const char* key = "lumetra.templates";

// A pipeline of two styles, three effects (the director among them) and two visualizers, each
// look with "gain" (0 to 2), over the fixture's defaults; the store over the same defaults.
class TemplateStoreTest : public testing::PipelineFixture {
protected:
    std::shared_ptr<TestDirector> director = std::make_shared<TestDirector>("auto-smart-mode", log);
    std::shared_ptr<testing::TestStyle> edges = makeStyle("edges");
    std::shared_ptr<testing::TestEffect> grade = makeEffect("grade");
    std::shared_ptr<testing::TestEffect> stutter = makeEffect("stutter");
    std::shared_ptr<testing::TestVisualizer> vizA = makeVisualizer("viz-a");
    testing::TestCatalogue looks;
    std::unique_ptr<StylePipeline> pipeline;

    void SetUp() override {
        PipelineFixture::SetUp();
        // The order of registration is the catalogue order that the tests expect later: grade,
        // stutter, auto-smart-mode.
        looks.style(makeStyle("passthrough")).style(edges);
        looks.effect(grade).effect(stutter).effect(director);
        looks.visualizer(vizA).visualizer(makeVisualizer("viz-b"));
        pipeline = build(looks.catalogue);
        // Work queued while the pipeline was built runs now, before a test body changes any state.
        queue->runUntilIdle();
    }

    // Each call gives a separate store over the same defaults, so a second one sees just what the
    // first has written.
    TemplateStore makeStore() { return TemplateStore(defaults, health); }

    // Goes around the store and replaces the payload only; the version beside it stays as it was.
    void storeRaw(const std::string& json) {
        defaults.setData(key, UserDefaults::Data(json.begin(), json.end()));
    }
};

TEST_F(TemplateStoreTest, SavesTheLiveStackAndLoadsItBack) {
    // "gone" is not in the catalogue. Saving has to leave it out of the template.
    pipeline->setEnabledStyleIDs({"edges", "gone"});
    pipeline->setEnabledEffectIDs({"stutter", "grade"});
    pipeline->setEffectAmount("grade", 0.4);
    pipeline->setEffectOrder({"stutter", "grade"});
    pipeline->setEnabledVisualizerIDs({"viz-a"});
    edges->gain = 1.5;
    vizA->gain = 0.25;

    auto store = makeStore();
    int changes = 0;
    auto subscription = store.objectWillChange().connect([&] { ++changes; });
    // Three calls give two templates and two change signals. The name is trimmed of spaces and
    // newlines, a repeated name makes a second entry with its own id, and a name of blanks alone
    // is ignored.
    store.saveCurrent("  Warm wash \n", *pipeline);
    store.saveCurrent("Warm wash", *pipeline);
    store.saveCurrent(" \t\n", *pipeline);
    ASSERT_EQ(store.templates().size(), 2u);
    EXPECT_EQ(changes, 2);
    // This is a reference, not a copy, so the store must not change while it is in use.
    const PipelineTemplate& saved = store.templates()[0];
    EXPECT_EQ(saved.name, "Warm wash");
    EXPECT_NE(saved.id, store.templates()[1].id);
    // Catalogue order, known looks only; the effect order as it runs.
    EXPECT_EQ(saved.enabledStyleIDs, std::vector<std::string>{"edges"});
    EXPECT_EQ(saved.enabledEffectIDs, (std::vector<std::string>{"grade", "stutter"}));
    EXPECT_EQ(saved.enabledVisualizerIDs, std::vector<std::string>{"viz-a"});
    // The pipeline was given only stutter and grade; the effect left out follows at the end. The
    // enabled list above keeps catalogue order instead, so the two lists differ on purpose.
    EXPECT_EQ(saved.effectOrder, (std::vector<std::string>{"stutter", "grade", "auto-smart-mode"}));
    // Enabled looks only; an amount other than 1 under "amount".
    EXPECT_EQ(saved.parameters, (PipelineTemplate::ParameterTable{
                                    {"edges", {{"gain", 1.5}}},
                                    {"grade", {{"gain", 1.0}, {"amount", 0.4}}},
                                    {"stutter", {{"gain", 1.0}}},
                                    {"viz-a", {{"gain", 0.25}}},
                                }));

    // The stored form: an array, its version in the sidecar.
    const auto data = defaults.data(key);
    ASSERT_TRUE(data.has_value());
    const auto stored = nlohmann::json::parse(data->begin(), data->end());
    ASSERT_TRUE(stored.is_array());
    // The identifier is stored in its text form, and the version is a separate integer, so the
    // payload itself stays a plain array.
    EXPECT_EQ(stored[0]["id"], saved.id.string());
    EXPECT_EQ(defaults.integer(std::string(key) + ".schemaVersion"), 1);

    // A new store has nothing but the defaults to read, so equality shows that the save was
    // written and survives a round trip.
    EXPECT_EQ(makeStore().templates(), store.templates());
}

TEST_F(TemplateStoreTest, RenamesAndDeletesByIdentifier) {
    auto store = makeStore();
    store.saveCurrent("One", *pipeline);
    store.saveCurrent("Two", *pipeline);
    // The id is copied because the list changes below, and a reference into it could end up at
    // another entry or at none.
    const UUID one = store.templates()[0].id;
    store.rename(one, "  Uno ");
    // A blank name and an unknown id both leave the list as it was, so the entry keeps "Uno", the
    // trimmed name from the first call.
    store.rename(one, "   ");
    store.rename(UUID::random(), "Nobody");
    EXPECT_EQ(store.templates()[0].name, "Uno");
    store.remove(UUID::random());
    EXPECT_EQ(store.templates().size(), 2u);
    store.remove(one);
    ASSERT_EQ(store.templates().size(), 1u);
    EXPECT_EQ(store.templates()[0].name, "Two");
    EXPECT_EQ(makeStore().templates(), store.templates());
}

TEST_F(TemplateStoreTest, AppliesWhatThePipelineCanUse) {
    // The template below names this item as "media:" plus its path. Applying has to translate that
    // older form into the stable identifier.
    const std::string mediaID = MediaItem::stableID("clips/loop.mp4");
    pipeline->setEffectAmount("stutter", 0.3);
    // Both amounts start away from 1, so that a reset can be told from an amount left alone: grade
    // ends at 1, stutter stays at 0.3.
    pipeline->setEffectAmount("grade", 0.2);
    PipelineTemplate t;
    t.id = UUID::random();
    t.name = "Old";
    t.enabledStyleIDs = {"edges"};
    t.enabledEffectIDs = {"grade", "no-such-effect"};
    t.enabledVisualizerIDs = {"media:clips/loop.mp4", "viz-a"};
    // With a range of 0 to 2, a gain of 7 becomes 2 and -3 becomes 0. NaN leaves grade at its
    // default of 1. The unknown parameter and the entry for clips/x.mp4, which has no look in this
    // pipeline, must not disturb the rest.
    t.parameters = {
        {"edges", {{"gain", 7.0}, {"unknown", 1.0}}},
        {"grade", {{"gain", std::numeric_limits<double>::quiet_NaN()}}},
        {"media:clips/x.mp4", {{"gain", 0.5}}},
        {"viz-a", {{"gain", -3.0}}},
    };
    // No effect order: the catalogue's.
    pipeline->setEffectOrder({"auto-smart-mode", "stutter"});

    auto store = makeStore();
    store.apply(t, *pipeline);
    EXPECT_EQ(director->relinquished, std::vector<bool>{false});
    EXPECT_EQ(pipeline->enabledStyleIDs(), (StylePipeline::IDSet{"edges"}));
    // Unlike saving, applying keeps an identifier the catalogue does not know in the enabled set.
    EXPECT_EQ(pipeline->enabledEffectIDs(), (StylePipeline::IDSet{"grade", "no-such-effect"}));
    EXPECT_EQ(pipeline->enabledVisualizerIDs(), (StylePipeline::IDSet{mediaID, "viz-a"}));
    EXPECT_EQ(pipeline->effectOrder(),
              (std::vector<std::string>{"grade", "stutter", "auto-smart-mode"}));
    // Clamped into the range; a value that is not finite is skipped.
    EXPECT_EQ(edges->gain, 2.0);
    EXPECT_EQ(grade->gain, 1.0);
    EXPECT_EQ(vizA->gain, 0.0);
    // An entry without "amount" means 1; an effect without an entry keeps its amount.
    EXPECT_EQ(pipeline->effectAmount("grade"), 1.0);
    EXPECT_EQ(pipeline->effectAmount("stutter"), 0.3);
    EXPECT_TRUE(store.templates().empty()) << "applying changes only the pipeline";
}

TEST_F(TemplateStoreTest, AnUnreadablePayloadStartsEmptyAndTheNextSaveReplacesIt) {
    const std::string good =
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"A","enabledStyleIDs":[],)"
        R"("enabledEffectIDs":[],"parameters":{}})";
    // Each row gives a payload and the number of templates it must yield. A single bad entry
    // rejects the whole payload: a valid template next to one with the id "nope" gives 0, not 1.
    const struct {
        const char* name;
        std::string payload;
        std::size_t loaded;
    } cases[] = {
        {"valid, optional keys absent", "[" + good + "]", 1},
        {"optional keys null, unknown key ignored",
         R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"A","enabledStyleIDs":[],)"
         R"("enabledEffectIDs":[],"parameters":{},"effectOrder":null,"enabledVisualizerIDs":null,)"
         R"("extra":1}])",
         1},
        {"one invalid id among valid ones",
         "[" + good +
             R"(,{"id":"nope","name":"B","enabledStyleIDs":[],"enabledEffectIDs":[],)"
             R"("parameters":{}}])",
         0},
        {"a boolean for a parameter value",
         R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"A","enabledStyleIDs":[],)"
         R"("enabledEffectIDs":[],"parameters":{"edges":{"gain":true}}}])",
         0},
        {"a required key missing",
         R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"A","enabledStyleIDs":[],)"
         R"("parameters":{}}])",
         0},
        {"not JSON", "[{", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The payload has to be in place before the store is made. It also replaces whatever the
        // previous case saved.
        storeRaw(c.payload);
        auto store = makeStore();
        EXPECT_EQ(store.templates().size(), c.loaded);
        if (c.loaded == 0) {
            store.saveCurrent("Fresh", *pipeline);
            // A new store finds "Fresh" alone, so the save has overwritten the unreadable payload
            // and not added to it.
            ASSERT_EQ(makeStore().templates().size(), 1u);
            EXPECT_EQ(makeStore().templates()[0].name, "Fresh");
        }
    }
}

TEST_F(TemplateStoreTest, ANewerStoredSchemaLoadsAndChangesStayInMemory) {
    const std::string payload =
        R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"A","enabledStyleIDs":[],)"
        R"("enabledEffectIDs":[],"parameters":{}}])";
    storeRaw(payload);
    // The store itself writes version 1, so 2 stands for data from a newer schema. It must be set
    // before the store is made.
    defaults.setInteger(std::string(key) + ".schemaVersion", 2);
    auto store = makeStore();
    ASSERT_EQ(store.templates().size(), 1u);
    // In memory the list goes from A to A, B, then A2, B, and finally A2 alone.
    store.saveCurrent("B", *pipeline);
    store.rename(store.templates()[0].id, "A2");
    store.remove(store.templates()[1].id);
    ASSERT_EQ(store.templates().size(), 1u);
    EXPECT_EQ(store.templates()[0].name, "A2");
    const auto data = defaults.data(key);
    ASSERT_TRUE(data.has_value());
    // Byte for byte the old payload, and still version 2: none of the three changes reached the
    // defaults, so the newer data is kept.
    EXPECT_EQ(std::string(data->begin(), data->end()), payload);
    EXPECT_EQ(defaults.integer(std::string(key) + ".schemaVersion"), 2);
}

TEST_F(TemplateStoreTest, ALegacyMediaIdentifierReachesTheVisualizerARealStoreMade) {
    auto& fixtures = testing::MediaFixtures::shared();
    const auto folder = dir / "Media";
    std::filesystem::create_directories(folder / "Stills");
    // There is no overwrite option here, so the copy throws if the target exists; the fixture's
    // directory has to start without it.
    std::filesystem::copy_file(fixtures.still("photo.png", 8, 8, "gray"),
                               folder / "Stills/photo.png");
    MediaStore media(folder, {}, MediaStore::Services{queue.get(), nullptr, {}});
    ASSERT_EQ(media.items().size(), 1u);
    // The visualizer must be in the pipeline before the template is applied, or the opacity would
    // have no parameter to land on.
    pipeline->updateMediaVisualizers(media.items(), media);
    const std::string id = MediaItem::stableID("Stills/photo.png");

    PipelineTemplate t;
    t.id = UUID::random();
    t.name = "Photo";
    t.enabledVisualizerIDs = {"media:Stills/photo.png"};
    // The parameter table uses the older identifier too, so its key needs the same translation as
    // the enabled list.
    t.parameters = {{"media:Stills/photo.png", {{"opacity", 0.25}}}};
    makeStore().apply(t, *pipeline);
    EXPECT_EQ(pipeline->enabledVisualizerIDs(), (StylePipeline::IDSet{id}));
    const auto& visualizers = pipeline->visualizers();
    const auto found = std::find_if(visualizers.begin(), visualizers.end(),
                                    [&](const auto& look) { return look->id() == id; });
    ASSERT_NE(found, visualizers.end());
    for (const auto& parameter : (*found)->parameters()) {
        if (parameter.id == "opacity") {
            EXPECT_EQ(parameter.get(), 0.25);
        }
    }
}

}  // namespace
}  // namespace lumetra
