/*
 * Checks what the composition tiles show and what their actions do to the store. The first tests
 * cover the tile's text and drawing data: the name broken over lines, slot count, mode dots, menu
 * and mini map. The last one drives the tray's actions against a real store in a temporary folder
 * and reads the tray state again after the steps, because that state is a snapshot and does not
 * follow later changes.
 */
#include "UI/Compositions/CompositionTileModel.h"

#include "Compositions/CompositionStore.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Lines = std::vector<std::string>;

TEST(CompositionTileModel, NameCandidatesSplitAtSpacesMostBalancedFirst) {
    // The whole name comes first, then the two-line splits by how close their lengths are. LEFT
    // AND / RIGHT CAMS differs by 2 characters; the next two both differ by 10, and the earlier
    // split wins. Runs of spaces collapse in a name of several words, but a single word keeps its
    // outer spaces. A tab does not split, and ß becomes SS.
    const std::vector<std::pair<std::string, std::vector<Lines>>> cases = {
        {"Left and right cams",
         {{"LEFT AND RIGHT CAMS"},
          {"LEFT AND", "RIGHT CAMS"},
          {"LEFT", "AND RIGHT CAMS"},
          {"LEFT AND RIGHT", "CAMS"}}},
        {"Duo", {{"DUO"}}},
        {"  solo  ", {{"  SOLO  "}}},
        {"  two   words ", {{"TWO WORDS"}, {"TWO", "WORDS"}}},
        {"tab\tkept", {{"TAB\tKEPT"}}},
        {"straße cam", {{"STRASSE CAM"}, {"STRASSE", "CAM"}}},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CompositionTileModel::nameCandidates(name), expected);
    }
}

TEST(CompositionTileModel, NameLayoutTakesTheFirstCandidateThatFitsElseTheBalancedSplit) {
    // Six pixels a character.
    const auto measure = [](std::string_view line) { return 6.0 * line.size(); };
    using Layout = CompositionTileModel::NameLayout;
    // 11 characters measure 66 px and fit on one line.
    EXPECT_EQ(CompositionTileModel::nameLayout("Stage Masks", measure),
              (Layout{{"STAGE MASKS"}, true}));
    // The full name measures 114 px and is too wide, but the longer half of the balanced split
    // takes 10 × 6 = 60 px and fits.
    EXPECT_EQ(CompositionTileModel::nameLayout("Left and right cams", measure),
              (Layout{{"LEFT AND", "RIGHT CAMS"}, true}));
    // EXTRAORDINARILY alone takes 90 px, so no candidate fits. The balanced split is used anyway
    // and the flag turns false.
    EXPECT_EQ(CompositionTileModel::nameLayout("Extraordinarily long", measure),
              (Layout{{"EXTRAORDINARILY", "LONG"}, false}));
    // With no space to split at, the single line is kept even though it does not fit.
    EXPECT_EQ(CompositionTileModel::nameLayout("Supercalifragilistic", measure),
              (Layout{{"SUPERCALIFRAGILISTIC"}, false}));
}

TEST(CompositionTileModel, SlotCountDotsAndMenu) {
    EXPECT_EQ(CompositionTileModel::slotCountText(0), "0 slots");
    EXPECT_EQ(CompositionTileModel::slotCountText(1), "1 slot");
    EXPECT_EQ(CompositionTileModel::slotCountText(6), "6 slots");
    CameraComposition composition;
    composition.slots.resize(6);
    composition.slots[1].mode = CompositionSlotMode::personMask;
    composition.slots[5].mode = CompositionSlotMode::personMask;
    // Only the first four slots get a dot, in list order, so the mask on the sixth does not show.
    EXPECT_EQ(CompositionTileModel::dotModes(composition),
              (std::vector<CompositionSlotMode>{
                  CompositionSlotMode::full, CompositionSlotMode::personMask,
                  CompositionSlotMode::full, CompositionSlotMode::full}));
    using Item = CompositionTileModel::MenuItem;
    EXPECT_EQ(CompositionTileModel::menuItems(composition, true, true),
              (std::vector<Item>{Item::edit, Item::duplicate, Item::remove}));
    // A built-in key takes remove out of the menu even with both flags still true.
    composition.builtInKey = "stageMasks";
    EXPECT_EQ(CompositionTileModel::menuItems(composition, true, true),
              (std::vector<Item>{Item::edit, Item::duplicate}));
}

TEST(CompositionTileModel, MiniMapKeepsTinySlotsVisibleAndStacksByZIndex) {
    CameraComposition composition;
    CompositionSlot top;
    // A width of 0 would make the slot vanish, so the map draws it 5 px wide.
    top.frame = {0.5, 0.5, 0, 0.5};
    top.zIndex = 3;
    top.mode = CompositionSlotMode::personMask;
    CompositionSlot bottom;
    bottom.frame = {0, 0, 1, 1};
    bottom.zIndex = 1;
    composition.slots = {top, bottom};
    const auto drawn = CompositionTileModel::miniMapSlots(composition);
    ASSERT_EQ(drawn.size(), 2u);
    // The map is 76 by 46, and slots come back in drawing order rather than list order: bottom is
    // second in the list but first here. Half of each side places the other slot at (38, 23).
    EXPECT_EQ(drawn[0].rect, (Rect{0, 0, 76, 46}));
    EXPECT_EQ(drawn[1].rect, (Rect{38, 23, 5, 23})) << "drawn last, so on top";
    EXPECT_EQ(drawn[1].mode, CompositionSlotMode::personMask);
}

class CompositionTrayTest : public ::testing::Test {
protected:
    std::unique_ptr<CompositionStore> makeStore() {
        CompositionStore::Configuration configuration;
        configuration.directory = folder.path();
        configuration.health = PersistenceHealth::create(std::make_shared<ManualMainQueue>());
        configuration.writeOnQueue = false;
        return std::make_unique<CompositionStore>(configuration);
    }
    // As a fixture member the folder outlives the store, which is a local of the test body.
    testing::TempDir folder;
};

TEST_F(CompositionTrayTest, TileActionsReachTheStoreInTheTraysOrder) {
    auto store = makeStore();
    const UUID builtIn = store->compositions()[0].id;
    auto state = CompositionTrayModel::state(*store);
    EXPECT_TRUE(state.noCompositionActive);
    ASSERT_EQ(state.tiles.size(), 1u);
    EXPECT_FALSE(state.tiles[0].isActive);
    EXPECT_FALSE(state.tiles[0].offersDelete) << "no Delete on a built-in";

    CompositionTrayModel::add(*store);
    // Adding makes the new composition active, so its id can be read here. It has to be taken
    // before the next select changes the active one.
    const UUID added = store->activeComposition()->id;
    // Adding also starts an editing session, which is closed here before another tile is selected.
    store->saveEditing();
    CompositionTrayModel::select(*store, builtIn);
    state = CompositionTrayModel::state(*store);
    EXPECT_FALSE(state.noCompositionActive);
    EXPECT_TRUE(state.tiles[0].isActive);
    EXPECT_FALSE(state.tiles[1].isActive);
    EXPECT_TRUE(state.tiles[1].offersDelete);

    CompositionTrayModel::selectNone(*store);
    // Choosing none switches the output off but keeps the active composition, so the tile's active
    // mark depends on both.
    EXPECT_EQ(store->activeComposition()->id, builtIn) << "the active composition stays";
    EXPECT_FALSE(CompositionTrayModel::state(*store).tiles[0].isActive);

    // Edit makes the tile active first, then opens the editor (no edit button while editing).
    CompositionTrayModel::edit(*store, added);
    EXPECT_EQ(store->activeComposition()->id, added);
    EXPECT_TRUE(store->isEditing());
    EXPECT_TRUE(CompositionTrayModel::state(*store).tiles[1].isEditingActive);
    store->saveEditing();

    // Copying makes the copy active under the name with Copy appended, and opens it for editing.
    CompositionTrayModel::duplicate(*store, builtIn);
    EXPECT_EQ(store->activeComposition()->name, "Stage Masks Copy");
    store->saveEditing();

    // Three compositions exist by now, so this removal leaves the built-in and its copy.
    CompositionTrayModel::remove(*store, added);
    EXPECT_EQ(store->compositions().size(), 2u);
    CompositionTrayModel::remove(*store, builtIn);
    EXPECT_EQ(store->compositions().size(), 2u) << "refused; the built-in became active";
    EXPECT_EQ(store->activeComposition()->id, builtIn);
}

}  // namespace
}  // namespace lumetra
