/*
 * Checks the list of learned MIDI bindings and how it is kept in the defaults. Tests either add
 * bindings through the map and read the stored JSON back, or store a payload first and then
 * construct a map over it. The payload and its schema version lie under two separate keys, and
 * what the map finds wrong with them appears as issues in the shared health object. A map reads
 * the defaults when it is constructed, so a payload has to be stored before that.
 */
#include "Control/Transports/MIDILearnMap.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Files/UserDefaults.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// Serves as the defaults key and also as the store name under which issues are recorded.
constexpr const char* key = "lumetra.midi.learnmap";
constexpr const char* versionKey = "lumetra.midi.learnmap.schemaVersion";

// The channel counts from 1, as in the stored JSON.
MIDIBinding cc(int channel, int controller, MIDIBinding::Action action) {
    return {{MIDISource::Kind::cc, channel, controller}, std::move(action)};
}

class MIDILearnMapTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<PersistenceHealth> health = PersistenceHealth::create(queue);
    // Held by pointer so that a test can open the same file a second time with a new object.
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir / "defaults.json");

    void SetUp() override { queue->adoptCurrentThread(); }

    // Writes payload and version as an earlier run would have left them. A version above 1 stands
    // for a newer schema.
    void store(const std::string& payload, std::int64_t version = 1) {
        defaults->setData(key, UserDefaults::Data(payload.begin(), payload.end()));
        defaults->setInteger(versionKey, version);
    }
    // A missing key and an empty payload both read as an empty string; a test that must tell them
    // apart asks the defaults directly.
    std::string stored() const {
        const auto data = defaults->data(key);
        return data ? std::string(data->begin(), data->end()) : std::string();
    }
    // Gives the first issue of the kind recorded for this store, ignoring those of other stores.
    std::optional<PersistenceHealth::Issue> issue(PersistenceHealth::Issue::Kind kind) const {
        for (const auto& recorded : health->allIssues()) {
            if (recorded.store == key && recorded.kind == kind) {
                return recorded;
            }
        }
        return std::nullopt;
    }
};

TEST_F(MIDILearnMapTest, AddKeepsOneBindingPerSourceAndRoundTripsThroughTheDefaultsFile) {
    {
        MIDILearnMap map(*defaults, health);
        EXPECT_TRUE(map.bindings().empty());
        // Constructing a map over empty defaults writes nothing; the key appears with the first
        // add.
        EXPECT_FALSE(defaults->data(key));
        int changes = 0;
        auto observed = map.objectWillChange().connect([&] { ++changes; });

        map.add(cc(1, 74, MIDIBinding::ParamSet{"visual.viz-a.gain", RampMode::normalized}));
        // Compared as exact text: object keys in alphabetical order and no white space.
        EXPECT_EQ(stored(), R"([{"action":{"kind":"paramSet","mode":"normalized",)"
                            R"("path":"visual.viz-a.gain"},"source":{"channel":1,"kind":"cc",)"
                            R"("value":74}}])");
        EXPECT_EQ(defaults->integer(versionKey), 1);

        // Another channel, and a note of the same number, are other sources.
        map.add(cc(2, 74, MIDIBinding::TemplateApply{"not-a-uuid"}));
        map.add({{MIDISource::Kind::note, 1, 74}, MIDIBinding::TriggerFire{"kick"}});
        map.add({{MIDISource::Kind::programChange, 1, 3}, MIDIBinding::TemplateApply{"t"}});
        // Same source as the first binding, so this replaces it and the new one goes to the end.
        // Five adds therefore leave four bindings, with the channel 2 controller now in front.
        map.add(cc(1, 74, MIDIBinding::TriggerFire{"snare"}));
        // The replacement notifies once, not once for a removal and once for an addition.
        EXPECT_EQ(changes, 5);
        ASSERT_EQ(map.bindings().size(), 4u);
        EXPECT_EQ(map.bindings().back(), cc(1, 74, MIDIBinding::TriggerFire{"snare"}));
        EXPECT_EQ(map.bindings().front(), cc(2, 74, MIDIBinding::TemplateApply{"not-a-uuid"}));
        ASSERT_NE(map.binding({MIDISource::Kind::note, 1, 74}), nullptr);
        EXPECT_EQ(map.binding({MIDISource::Kind::note, 2, 74}), nullptr);
        // The second defaults object reads the file, so the changes must be on disk first.
        ASSERT_TRUE(defaults->flush());
        const auto written = map.bindings();
        defaults = std::make_unique<UserDefaults>(dir / "defaults.json");
        EXPECT_EQ(MIDILearnMap(*defaults, health).bindings(), written);
    }
    EXPECT_TRUE(health->allIssues().empty());
}

// The one-per-source rule is kept by add, not by loading: a stored list with duplicates loads
// unchanged, and a lookup returns the earlier entry.
TEST_F(MIDILearnMapTest, AStoredListWithTwoBindingsOfOneSourceIsUsedFirstMatchWinning) {
    store(
        R"([{"action":{"kind":"triggerFire","name":"a"},"source":{"channel":1,"kind":"cc","value":1}},)"
        R"({"action":{"kind":"triggerFire","name":"b"},"source":{"channel":1,"kind":"cc","value":1}}])");
    MIDILearnMap map(*defaults, health);
    ASSERT_EQ(map.bindings().size(), 2u);
    EXPECT_EQ(
        std::get<MIDIBinding::TriggerFire>(map.binding({MIDISource::Kind::cc, 1, 1})->action).name,
        "a");
}

// One bad entry makes the whole list unreadable. The payloads are, in order: a missing field, an
// unknown mode, an unknown action kind, a missing channel, a fractional channel, an unknown source
// kind, and JSON that breaks off.
TEST_F(MIDILearnMapTest, AnUnreadableListStartsEmptyIsKeptAsideAndAFreshOneIsWrittenOnAdd) {
    const std::string source = R"("source":{"channel":1,"kind":"cc","value":7})";
    const std::vector<std::string> payloads{
        "[{\"action\":{\"kind\":\"templateApply\"}," + source + "}]",
        "[{\"action\":{\"kind\":\"paramSet\",\"mode\":\"fast\",\"path\":\"p\"}," + source + "}]",
        "[{\"action\":{\"kind\":\"sweep\"}," + source + "}]",
        std::string(
            R"([{"action":{"kind":"triggerFire","name":"x"},"source":{"kind":"cc","value":7}}])"),
        std::string(
            R"([{"action":{"kind":"triggerFire","name":"x"},"source":{"channel":1.5,"kind":"cc","value":7}}])"),
        std::string(
            R"([{"action":{"kind":"triggerFire","name":"x"},"source":{"channel":1,"kind":"knob","value":7}}])"),
        std::string("[{"),
    };
    for (const auto& payload : payloads) {
        SCOPED_TRACE(payload);
        // A new health object for each payload, so an issue left by the previous one cannot
        // satisfy the check.
        health = PersistenceHealth::create(queue);
        store(payload);
        MIDILearnMap map(*defaults, health);
        EXPECT_TRUE(map.bindings().empty());
        const auto corrupt = issue(PersistenceHealth::Issue::Kind::corrupt);
        ASSERT_TRUE(corrupt);
        EXPECT_TRUE(corrupt->quarantinedAs);
        // After a corrupt list has been set aside, writing is allowed again, unlike with a newer
        // schema.
        map.add(cc(1, 7, MIDIBinding::TriggerFire{"kick"}));
        EXPECT_NE(stored().find("\"kick\""), std::string::npos);
    }
}

TEST_F(MIDILearnMapTest, ANewerSchemaKeepsWhatDecodesAndRefusesWrites) {
    const std::string payload =
        R"([{"action":{"kind":"triggerFire","name":"kick","extra":1},"source":{"channel":10,"kind":"note","value":36}}])";
    // Version 2 with an unknown field "extra": the field is ignored when decoding, but writing the
    // list back would lose it, which is why the stored text must stay as it is.
    store(payload, 2);
    MIDILearnMap map(*defaults, health);
    ASSERT_EQ(map.bindings().size(), 1u);
    EXPECT_TRUE(issue(PersistenceHealth::Issue::Kind::newerSchema));
    map.add(cc(1, 1, MIDIBinding::TriggerFire{"learned"}));
    // The added binding works in memory for as long as this map lives.
    EXPECT_EQ(map.bindings().size(), 2u);
    EXPECT_EQ(stored(), payload);

    // A newer payload that does not decode: empty, and still not written over.
    store(R"([{"action":{"kind":"laser"}}])", 3);
    // The version decides, not whether the payload decodes: this one would count as corrupt at
    // version 1.
    MIDILearnMap newer(*defaults, health);
    EXPECT_TRUE(newer.bindings().empty());
    newer.add(cc(1, 1, MIDIBinding::TriggerFire{"learned"}));
    EXPECT_EQ(stored(), R"([{"action":{"kind":"laser"}}])");
}

}  // namespace
}  // namespace lumetra
