/*
 * Runs CompositionStore against a real file in a temporary folder and compares three views of it:
 * the compositions in memory, the JSON on disk and the number of writes. The fixture gives each
 * store a fresh counting storage but keeps the folder, the clocks and the health log, so a second
 * makeStore acts as a relaunch over the file left by the first. Saves may wait on a queue, so the
 * helpers that count writes or parse the file flush the store first. Time moves only when a test
 * advances a clock, which makes timestamps exact.
 */
#include "Compositions/CompositionStore.h"

#include "Compositions/CompositionJSON.h"
#include "Persistence/ReadOnlyFolder.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/CountingStorage.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/VirtualWallClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace lumetra {
namespace {

using Kind = PersistenceHealth::Issue::Kind;

class CompositionStoreTest : public ::testing::Test {
protected:
    std::filesystem::path fileURL() const { return folder / "compositions.json"; }

    // Replaces the fixture's storage, so the write count starts again at zero and belongs to the
    // newest store. Files already in the folder stay, which is how a test loads a prepared record
    // or an earlier store's file.
    std::unique_ptr<CompositionStore> makeStore(bool writeOnQueue = true) {
        storage = std::make_shared<testing::CountingStorage>(fileURL());
        CompositionStore::Configuration configuration;
        configuration.directory = folder.path();
        configuration.health = health;
        configuration.now = clock.function();
        configuration.dateClock = dates.function();
        configuration.writeOnQueue = writeOnQueue;
        configuration.storage = storage;
        return std::make_unique<CompositionStore>(configuration);
    }

    // Flushes first because a queued save is not counted until it runs. The count comes from the
    // fixture's current storage, whichever store is passed, so read an older store's count before
    // calling makeStore again.
    int writes(CompositionStore& store) const {
        store.flushPersistence();
        return storage->writes;
    }

    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is complete before a store is made.
    void writeFile(const std::string& text) const { std::ofstream(fileURL()) << text; }

    // Reads the raw text without flushing a store, and gives an empty string if the file cannot be
    // opened.
    std::string readFile() const {
        std::ifstream in(fileURL());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    nlohmann::json fileJSON(CompositionStore& store) const {
        store.flushPersistence();
        return nlohmann::json::parse(readFile());
    }

    // The health log is shared by the stores a test makes, so issues are picked out by file name.
    std::vector<Kind> kinds() const {
        std::vector<Kind> found;
        for (const auto& issue : health->allIssues()) {
            if (issue.store == "compositions.json") {
                found.push_back(issue.kind);
            }
        }
        return found;
    }

    // Keeps the store's order, so comparing the result checks positions as well as names.
    static std::vector<std::string> names(const CompositionStore& store) {
        std::vector<std::string> found;
        for (const auto& composition : store.compositions()) {
            found.push_back(composition.name);
        }
        return found;
    }

    // Leaves builtInKey unset and adds one slot for each z index in the given order: {2, 7, -1}
    // gives S2, S7 and S-1.
    static CameraComposition ordinary(std::string name, std::vector<std::int64_t> zIndices = {}) {
        CameraComposition composition;
        composition.id = UUID::random();
        composition.name = std::move(name);
        for (auto z : zIndices) {
            CompositionSlot slot;
            slot.id = UUID::random();
            slot.name = "S" + std::to_string(z);
            slot.zIndex = z;
            composition.slots.push_back(slot);
        }
        return composition;
    }

    void writeRecord(const CompositionStore::Persisted& record) const {
        // Must stay alive while the record is converted below, because the conversion takes its
        // date format from this scope.
        PersistedDateStyleScope style(PersistedDateStyle::iso8601);
        writeFile(nlohmann::json(record).dump(2));
    }

    testing::TempDir folder;
    // Two separate clocks: this one feeds configuration.now, while dates feeds dateClock, the
    // source of createdAt and updatedAt.
    testing::VirtualWallClock clock;
    testing::VirtualWallClock dates{
        std::chrono::system_clock::time_point(std::chrono::seconds(1'760'000'000))};
    // Declared before health, whose initializer uses it; members are initialized in declaration
    // order.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<PersistenceHealth> health = PersistenceHealth::create(queue);
    std::shared_ptr<testing::CountingStorage> storage;
};

TEST_F(CompositionStoreTest, FirstLaunchWritesStageMasksActiveAndDisabled) {
    auto store = makeStore();
    ASSERT_EQ(names(*store), std::vector<std::string>{"Stage Masks"});
    const auto& builtIn = store->compositions()[0];
    // Compares addresses: activeComposition points into the store's own list, not at a copy.
    EXPECT_EQ(store->activeComposition(), &builtIn);
    EXPECT_FALSE(store->isEnabled());
    ASSERT_EQ(builtIn.slots.size(), 3u);
    EXPECT_EQ(store->selectedSlot()->name, "Background");
    EXPECT_EQ(builtIn.slots[1].source,
              (CompositionSlotSource{CompositionSlotSourceKind::tag, "left"}));
    EXPECT_EQ(builtIn.slots[2].frame, (NormalizedRect{0.55, 0.1, 0.35, 0.8}));
    EXPECT_EQ(builtIn.createdAt, dates.now);

    const auto json = fileJSON(*store);
    // The one write is the first-launch save; reading the count after a flush makes it final.
    EXPECT_EQ(writes(*store), 1);
    EXPECT_EQ(json["schemaVersion"], 1);
    EXPECT_EQ(json["isEnabled"], false);
    EXPECT_EQ(json["activeCompositionID"], builtIn.id.string());
    EXPECT_EQ(json["compositions"][0]["builtInKey"], "stageMasks");
    EXPECT_EQ(json["compositions"][0]["createdAt"], formatISO8601(dates.now));
    EXPECT_NE(readFile().find("\n  "), std::string::npos) << "pretty-printed";

    // A second launch reads it back without writing.
    auto again = makeStore();
    EXPECT_EQ(writes(*again), 0);
    EXPECT_EQ(again->activeComposition()->id, builtIn.id);
}

TEST_F(CompositionStoreTest, AddDuplicateAndDeleteKeepTheBuiltIn) {
    auto store = makeStore();
    const UUID builtInID = store->compositions()[0].id;
    store->addComposition();
    EXPECT_EQ(names(*store), (std::vector<std::string>{"Stage Masks", "Composition 2"}));
    const auto* added = store->activeComposition();
    ASSERT_EQ(added->slots.size(), 1u);
    EXPECT_EQ(added->slots[0].name, "Main");
    EXPECT_EQ(added->slots[0].frame, (NormalizedRect{0, 0, 1, 1}));
    EXPECT_EQ(store->selectedSlotID(), added->slots[0].id);
    EXPECT_TRUE(store->isEditing());
    EXPECT_EQ(fileJSON(*store)["compositions"].size(), 2u);
    store->saveEditing();

    // Adding made the new composition active, so the built-in has to be activated again before its
    // deletion can be refused.
    store->setActive(builtInID);
    EXPECT_FALSE(store->canDeleteActiveComposition());
    const int before = writes(*store);
    store->deleteActiveComposition();
    EXPECT_EQ(writes(*store), before);
    EXPECT_TRUE(store->editingSnapshot()) << "captured even when refused";
    EXPECT_EQ(store->compositions().size(), 2u);

    store->duplicateActiveComposition();
    // Fetched again because the pointer refers to the store's list, which the duplication has just
    // changed.
    const auto* copy = store->activeComposition();
    EXPECT_EQ(copy->name, "Stage Masks Copy");
    EXPECT_FALSE(copy->builtInKey);
    // Camera picks are keyed by slot id, so a copy that kept the ids would share its picks with
    // the original. The frames are carried over unchanged.
    EXPECT_NE(copy->slots[0].id, store->compositions()[0].slots[0].id);
    EXPECT_EQ(copy->slots[1].frame, store->compositions()[0].slots[1].frame);
    EXPECT_TRUE(store->canDeleteActiveComposition());
    store->deleteActiveComposition();
    EXPECT_EQ(names(*store), (std::vector<std::string>{"Stage Masks", "Composition 2"}));
}

TEST_F(CompositionStoreTest, DeletingActivatesTheNeighbourThatTakesItsPlace) {
    auto store = makeStore();
    // Leaves Stage Masks and Compositions 2, 3 and 4, with Composition 4 active at index 3.
    for (int i = 0; i < 3; ++i) {
        store->addComposition();
    }
    store->saveEditing();
    // Last: the new last becomes active.
    store->deleteActiveComposition();
    EXPECT_EQ(store->activeComposition()->name, "Composition 3");
    // Middle: the one that moved into its place.
    store->setActive(store->compositions()[1].id);
    // One pick belongs to the composition about to be deleted and one to its successor, so a
    // remaining size of 1 shows that the deletion does not clear the whole map.
    CameraReceiver::SlotSelections picks{{store->compositions()[1].slots[0].id, "cam-a"},
                                         {store->compositions()[2].slots[0].id, "cam-b"}};
    store->setSlotSelections(picks);
    store->deleteActiveComposition();
    EXPECT_EQ(names(*store), (std::vector<std::string>{"Stage Masks", "Composition 3"}));
    EXPECT_EQ(store->activeComposition()->name, "Composition 3");
    // Index 1 now holds Composition 3. Its first slot is selected, so the selection does not keep
    // the id of a deleted slot.
    EXPECT_EQ(store->selectedSlotID(), store->compositions()[1].slots[0].id);
    EXPECT_EQ(store->slotSelections().size(), 1u) << "the deleted slot's pick goes";
    EXPECT_EQ(fileJSON(*store)["activeCompositionID"], store->compositions()[1].id.string());
}

TEST_F(CompositionStoreTest, RenameTrimsAndABlankNameOnlyCapturesTheSnapshot) {
    auto store = makeStore();
    store->addComposition();
    store->saveEditing();
    const int before = writes(*store);
    store->renameActiveComposition(" \n\t ");
    EXPECT_TRUE(store->editingSnapshot());
    EXPECT_EQ(writes(*store), before);
    EXPECT_EQ(store->activeComposition()->name, "Composition 2");

    // Moves the date past the creation stamp; otherwise the updatedAt check could pass even if the
    // rename left the field alone.
    dates.advance(90);
    store->renameActiveComposition("  Duo\n");
    EXPECT_EQ(store->activeComposition()->name, "Duo");
    EXPECT_EQ(store->activeComposition()->updatedAt, dates.now);
    EXPECT_EQ(fileJSON(*store)["compositions"][1]["name"], "Duo");
}

// An id that matches nothing is kept in memory as given, while the lookup falls back to the first
// composition. The file gets the fallback's id, so a later load does not inherit the unknown one.
TEST_F(CompositionStoreTest, SetActiveWithAnUnknownIDRecordsTheFirstComposition) {
    auto store = makeStore();
    store->addComposition();
    store->saveEditing();
    const UUID unknown = UUID::random();
    store->setActive(unknown);
    EXPECT_EQ(store->activeCompositionID(), unknown);
    EXPECT_FALSE(store->selectedSlotID());
    EXPECT_EQ(store->activeComposition(), &store->compositions()[0]);
    EXPECT_EQ(fileJSON(*store)["activeCompositionID"], store->compositions()[0].id.string());
}

// The cases share one slot and run in order, so earlier values remain and each check looks only at
// fields its own mutation set. Together they show x held within -0.5 to 1, y at least -0.5, width
// at least 0.05, height at most 1.5 and opacity within 0 to 1.
TEST_F(CompositionStoreTest, UpdateSlotClampsFrameAndOpacityOnly) {
    auto store = makeStore();
    store->addComposition();
    const UUID slot = store->activeComposition()->slots[0].id;
    struct Case {
        const char* name;
        std::function<void(CompositionSlot&)> mutation;
        std::function<void(const CompositionSlot&)> check;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"x, width, opacity",
         [](auto& s) {
             s.frame.x = 2;
             s.frame.width = 0;
             s.opacity = 1.5;
         },
         [](const auto& s) {
             EXPECT_EQ(s.frame.x, 1);
             EXPECT_EQ(s.frame.width, 0.05);
             EXPECT_EQ(s.opacity, 1);
         }},
        {"low bounds",
         [](auto& s) {
             s.frame.y = -4;
             s.frame.height = 3;
             s.opacity = -0.2;
         },
         [](const auto& s) {
             EXPECT_EQ(s.frame.y, -0.5);
             EXPECT_EQ(s.frame.height, 1.5);
             EXPECT_EQ(s.opacity, 0);
         }},
        {"not a number",
         [&](auto& s) {
             // Comparisons with NaN are false, so it can slip through a clamp. Here it has to land
             // on the lower bound: opacity 0, x -0.5, width 0.05.
             s.opacity = nan;
             s.frame.x = nan;
             s.frame.width = nan;
         },
         [](const auto& s) {
             EXPECT_EQ(s.opacity, 0);
             EXPECT_EQ(s.frame.x, -0.5);
             EXPECT_EQ(s.frame.width, 0.05);
         }},
        {"rotation and stacking kept",
         [](auto& s) {
             // 720 is not reduced to a single turn, and a negative z index is legal.
             s.rotationDegrees = 720;
             s.zIndex = -40;
         },
         [](const auto& s) {
             EXPECT_EQ(s.rotationDegrees, 720);
             EXPECT_EQ(s.zIndex, -40);
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new date for each case shows that each update stamps the composition, not just the
        // first one.
        dates.advance(1);
        store->updateSlot(slot, testCase.mutation);
        // The edited slot is the selected one because addComposition selected it.
        testCase.check(*store->selectedSlot());
        EXPECT_EQ(store->activeComposition()->updatedAt, dates.now);
    }
    const int before = writes(*store);
    store->updateSlot(UUID::random(), [](auto& s) { s.opacity = 0; });
    EXPECT_EQ(writes(*store), before) << "an unknown slot saves nothing";
}

TEST_F(CompositionStoreTest, AddSlotNamesAndStacksAboveTheHighest) {
    CompositionStore::Persisted record;
    // Neither record has the built-in's key or name, so loading puts Stage Masks in front of them:
    // Empty ends up at index 1 and Stack at index 2.
    record.compositions = {ordinary("Empty"), ordinary("Stack", {2, 7, -1})};
    writeRecord(record);
    auto store = makeStore();
    store->setActive(store->compositions()[1].id);
    store->addSlot();
    EXPECT_EQ(store->selectedSlot()->name, "Slot 1");
    EXPECT_EQ(store->selectedSlot()->zIndex, 0);
    EXPECT_EQ(store->selectedSlot()->frame, (NormalizedRect{0.18, 0.18, 0.42, 0.42}));
    store->setActive(store->compositions()[2].id);
    store->addSlot();
    // The name counts the slots, 3 + 1 = 4, while the z index follows the highest value, 7 + 1 =
    // 8, although 7 is not the last in the list.
    EXPECT_EQ(store->selectedSlot()->name, "Slot 4");
    EXPECT_EQ(store->selectedSlot()->zIndex, 8);
}

TEST_F(CompositionStoreTest, AStaleSlotDeleteStillSelectsTheFirstDropsThePickAndSaves) {
    auto store = makeStore();
    const UUID stale = UUID::random();
    // The store accepts a selection that names no slot, which is how the delete below gets a stale
    // id.
    store->setSelectedSlotID(stale);
    store->setSlotSelections({{stale, "cam"}});
    const int before = writes(*store);
    dates.advance(5);
    store->deleteSelectedSlot();
    EXPECT_EQ(store->activeComposition()->slots.size(), 3u);
    EXPECT_EQ(store->selectedSlot()->name, "Background");
    EXPECT_TRUE(store->slotSelections().empty());
    EXPECT_EQ(store->activeComposition()->updatedAt, dates.now);
    // All three slots remain, yet the delete counts as a change: the date moves and exactly one
    // save follows.
    EXPECT_EQ(writes(*store), before + 1);
}

TEST_F(CompositionStoreTest, SelectCameraWrapsThroughTheCandidates) {
    auto store = makeStore();
    const UUID slot = UUID::random();
    const std::vector<std::string> abc{"a", "b", "c"};
    EXPECT_EQ(store->selectedIdentity(slot, abc), "a");
    // Without a pick the position is 0, so a step of -1 wraps to index 2, which is "c".
    store->selectCamera(-1, slot, abc);
    EXPECT_EQ(store->selectedIdentity(slot, abc), "c");
    store->selectCamera(1, slot, abc);
    EXPECT_EQ(store->selectedIdentity(slot, abc), "a");
    // A pick that is no longer a candidate counts as the first.
    store->selectCamera(1, slot, {"x", "y"});
    EXPECT_EQ(store->slotSelections().at(slot), "y");
    EXPECT_EQ(store->selectedIdentity(slot, abc), "a");
    // The stored "y" is not in this list and counts as index 0; 0 + 7 wraps modulo 3 to index 1,
    // which is "b".
    store->selectCamera(7, slot, abc);
    EXPECT_EQ(store->slotSelections().at(slot), "b");
    EXPECT_EQ(store->selectedIdentity(slot, {}), std::nullopt) << "even with a pick stored";
    // With no candidates there is nothing to wrap over, so the step erases the stored pick.
    store->selectCamera(1, slot, {});
    EXPECT_FALSE(store->slotSelections().contains(slot));
    EXPECT_EQ(writes(*store), 1) << "picks are never written";
}

TEST_F(CompositionStoreTest, LoadingRestoresTheCanonicalBuiltIn) {
    auto first = ordinary("Mine", {0});
    first.builtInKey = "stageMasks";
    first.slots[0].frame = {0.3, 0.3, 0.2, 0.2};
    auto second = ordinary("Second", {1});
    second.builtInKey = "stageMasks";
    auto other = ordinary("Other");
    other.builtInKey = "spotlights";
    CompositionStore::Persisted record;
    // Two records carry the built-in's key and neither stands first. The earlier one, Mine,
    // becomes the built-in: it moves to the front and keeps its id but takes the canonical name
    // and slots. Other and Second lose their keys and stay as ordinary compositions.
    record.compositions = {other, first, second};
    record.activeCompositionID = second.id;
    record.isEnabled = true;
    writeRecord(record);

    auto store = makeStore();
    // The repairs made while loading stay in memory; the load itself does not rewrite the file.
    EXPECT_EQ(writes(*store), 0);
    EXPECT_EQ(names(*store), (std::vector<std::string>{"Stage Masks", "Other", "Second"}));
    const auto& builtIn = store->compositions()[0];
    EXPECT_EQ(builtIn.id, first.id);
    EXPECT_EQ(builtIn.builtInKey, "stageMasks");
    ASSERT_EQ(builtIn.slots.size(), 3u);
    EXPECT_EQ(builtIn.slots[0].frame, (NormalizedRect{0, 0, 1, 1}));
    EXPECT_NE(builtIn.slots[0].id, first.slots[0].id);
    EXPECT_FALSE(store->compositions()[1].builtInKey);
    EXPECT_FALSE(store->compositions()[2].builtInKey);
    EXPECT_EQ(store->activeComposition()->id, second.id);
    EXPECT_TRUE(store->isEnabled());

    // Without keys, a composition named "Stage Masks" is adopted.
    auto named = ordinary("Stage Masks");
    record.compositions = {ordinary("A"), named};
    // With no recorded id, the composition that is first after the reordering becomes active, here
    // the adopted one.
    record.activeCompositionID.reset();
    writeRecord(record);
    store = makeStore();
    EXPECT_EQ(names(*store), (std::vector<std::string>{"Stage Masks", "A"}));
    EXPECT_EQ(store->compositions()[0].id, named.id);
    EXPECT_EQ(store->compositions()[0].slots.size(), 3u);
    EXPECT_EQ(store->activeComposition()->id, named.id);
}

TEST_F(CompositionStoreTest, CancelRestoresTheStateBeforeTheEdit) {
    auto store = makeStore();
    const UUID builtInID = store->compositions()[0].id;

    // After add.
    store->addComposition();
    store->cancelEditing();
    EXPECT_EQ(names(*store), std::vector<std::string>{"Stage Masks"});
    EXPECT_EQ(store->activeComposition()->id, builtInID);
    EXPECT_FALSE(store->isEditing());
    EXPECT_FALSE(store->editingSnapshot());
    EXPECT_EQ(fileJSON(*store)["compositions"].size(), 1u);

    // After a toggle of isEnabled, with the built-in moved meanwhile.
    store->beginEditing();
    store->setEnabled(true);
    store->updateSlot(store->compositions()[0].slots[1].id, [](auto& s) { s.frame.x = 0.7; });
    store->setSlotSelections({{store->compositions()[0].slots[1].id, "cam"}});
    store->cancelEditing();
    EXPECT_FALSE(store->isEnabled());
    EXPECT_EQ(store->compositions()[0].slots[1].frame.x, 0.1);
    EXPECT_TRUE(store->slotSelections().empty()) << "the built-in's slot ids are new";
    EXPECT_EQ(fileJSON(*store)["isEnabled"], false);
    EXPECT_EQ(fileJSON(*store)["compositions"][0]["slots"][1]["frame"]["x"], 0.1);

    // After a delete from the tray, with the editor opened later.
    store->addComposition();
    store->saveEditing();
    // The delete takes the snapshot itself, while the editor is closed. beginEditing must keep
    // that one: a new snapshot would hold only Stage Masks, and the cancel could not bring
    // Composition 2 back.
    store->deleteActiveComposition();
    EXPECT_EQ(store->compositions().size(), 1u);
    store->beginEditing();
    store->cancelEditing();
    EXPECT_EQ(names(*store), (std::vector<std::string>{"Stage Masks", "Composition 2"}));
    EXPECT_EQ(store->activeComposition()->name, "Composition 2");

    // Without a snapshot only the editor closes.
    store->setEditing(true);
    const int before = writes(*store);
    store->cancelEditing();
    EXPECT_FALSE(store->isEditing());
    EXPECT_EQ(writes(*store), before);
}

TEST_F(CompositionStoreTest, ACorruptFileStaysUntilTheFirstChange) {
    // This is valid JSON, but the id is a number where the store writes a string, so the record
    // cannot be decoded.
    const std::string corrupt = R"({"compositions": [{"id": 3}], "isEnabled": false})";
    writeFile(corrupt);
    auto store = makeStore();
    EXPECT_EQ(names(*store), std::vector<std::string>{"Stage Masks"});
    EXPECT_EQ(writes(*store), 0);
    // The defaults exist only in memory at this point. The unreadable text is still in place, and
    // the first change below replaces it.
    EXPECT_EQ(readFile(), corrupt);
    EXPECT_EQ(kinds(), std::vector<Kind>{Kind::corrupt});
    EXPECT_EQ(storage->quarantineNames().size(), 1u);
    store->setEnabled(true);
    EXPECT_EQ(fileJSON(*store)["isEnabled"], true);
}

TEST_F(CompositionStoreTest, ANewerSchemaFileIsNeverOverwritten) {
    // The first text lacks the known fields; the second has only keys that a version 1 file also
    // uses, so the version number alone must be enough to block writing.
    for (const std::string newer : {
             std::string(R"({"schemaVersion": 2, "future": true})"),
             std::string(R"({"schemaVersion": 2, "isEnabled": true, "compositions": []})"),
         }) {
        SCOPED_TRACE(newer);
        writeFile(newer);
        auto store = makeStore();
        EXPECT_EQ(names(*store), std::vector<std::string>{"Stage Masks"});
        store->addComposition();
        store->setEnabled(false);
        // Forces out a save that might be queued; without it an unchanged file could just mean
        // that the write was still waiting.
        store->flushPersistence();
        EXPECT_EQ(readFile(), newer);
        EXPECT_EQ(storage->writes, 0);
    }
}

TEST_F(CompositionStoreTest, AWriteIntoAReadOnlyFolderIsReportedAndTheNextChangeClearsIt) {
    // Without the queue the save runs inside the call, while the folder is read-only and the user
    // is lowered, so the issue can be checked with no flush. The store is made before the folder
    // is locked because the first launch has to write.
    auto store = makeStore(false);
    testing::makeReadOnly(folder.path());
    // A privileged user could write despite the folder's permissions, so the change is made as an
    // unprivileged one.
    testing::asUnprivilegedUser([&] {
        store->setEnabled(true);
        return 0;
    });
    EXPECT_EQ(kinds(), std::vector<Kind>{Kind::writeFailed});
    // A failed save does not roll back the change in memory.
    EXPECT_TRUE(store->isEnabled());
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
    // A save writes the whole state, so this one also carries the isEnabled change that failed to
    // reach the file before.
    store->addComposition();
    EXPECT_TRUE(kinds().empty());
    EXPECT_EQ(fileJSON(*store)["isEnabled"], true);
    EXPECT_EQ(fileJSON(*store)["compositions"].size(), 2u);
}

TEST_F(CompositionStoreTest, QueuedWritesEndAtTheLatestState) {
    auto store = makeStore();
    store->addComposition();
    const UUID slot = store->activeComposition()->slots[0].id;
    for (int step = 1; step <= 200; ++step) {
        store->updateSlot(slot, [step](auto& s) { s.frame.x = step / 1000.0; });
    }
    const auto json = fileJSON(*store);
    EXPECT_EQ(json["compositions"][1]["slots"][0]["frame"]["x"], 0.2);
    // The limit is one write for the first launch, one for the added composition and 200 for the
    // updates. Fewer are fine, since queued saves may be merged; the last step, 200 / 1000 = 0.2,
    // must still be the one on disk.
    EXPECT_LE(storage->writes, 202);
    // The reloaded file holds the edited composition as it is in memory.
    auto again = makeStore();
    EXPECT_EQ(again->compositions().at(1), store->compositions().at(1));
}

}  // namespace
}  // namespace lumetra
