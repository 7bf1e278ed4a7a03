/*
 * Drives the real tray, editor overlay and slot inspector with simulated input, then checks the
 * store, the saved file and the painted pixels. Input changes the store, the store's changes reach
 * the widgets through a main queue that the test runs by hand, and the file follows when
 * persistence is flushed. So a test settles before it reads a widget that must have caught up, but
 * can read the store straight after an action.
 */
#include "UI/Compositions/Qt/CompositionEditorOverlay.h"
#include "UI/Compositions/Qt/CompositionTray.h"
#include "UI/Compositions/Qt/SlotInspector.h"

#include "Compositions/CompositionJSON.h"
#include "Compositions/CompositionStore.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/CountingStorage.h"
#include "TestSupport/Qt/TestApplication.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"
#include "TestSupport/TempDir.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace lumetra {
namespace {

// Gives each test its own store, folder, queue and counting storage. The storage records how many
// writes occur, which shows whether a drag writes more often than it should.
class CompositionWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object has to exist before a widget is created, so this comes first.
        testing::testApplication();
        storage = std::make_shared<testing::CountingStorage>(folder / "compositions.json");
        CompositionStore::Configuration configuration;
        configuration.directory = folder.path();
        // The store's health and the widgets share one queue, so a single settle runs what either
        // has posted.
        configuration.health = PersistenceHealth::create(queue);
        configuration.storage = storage;
        store = std::make_unique<CompositionStore>(configuration);
    }

    nlohmann::json fileJSON() {
        // Without the flush the file could still hold an older state, since edits may be waiting
        // to be written.
        store->flushPersistence();
        std::ifstream in(folder / "compositions.json");
        std::stringstream text;
        text << in.rdbuf();
        return nlohmann::json::parse(text.str());
    }

    // Runs the queued refreshes.
    void settle() {
        // The order matters: queued refreshes change the widgets, and that can post Qt layout and
        // paint events, which are handled next.
        queue->runUntilIdle();
        QApplication::processEvents();
    }

    std::unique_ptr<CompositionEditorOverlay> overlay(QSize size = {1000, 500}) {
        CompositionEditorOverlay::Inputs inputs;
        // The picture fills the default widget size from its top-left corner, so a widget pixel is
        // 1/1000 of the picture across and 1/500 down.
        inputs.pictureRect = [] { return Rect{0, 0, 1000, 500}; };
        inputs.candidates = [](const CompositionSlot&) {
            return std::vector<std::string>{"cam-a", "cam-b"};
        };
        // Only cam-a is paired with a name; cam-b is a candidate without one.
        inputs.cameras.paired = [] {
            return std::vector<std::pair<std::string, std::string>>{{"cam-a", "Front"}};
        };
        auto widget = std::make_unique<CompositionEditorOverlay>(*store, *queue, inputs);
        widget->resize(size);
        widget->show();
        return widget;
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    // Members are destroyed in reverse order, so the store goes before the storage, the folder and
    // the queue it was given.
    testing::TempDir folder;
    std::shared_ptr<testing::CountingStorage> storage;
    std::unique_ptr<CompositionStore> store;
};

TEST_F(CompositionWidgetsTest, TheTrayFollowsTheStoreAndOffersNoDeleteOnTheBuiltIn) {
    CompositionTray tray(*store, *queue);
    ASSERT_EQ(tray.tiles().size(), 1u);
    EXPECT_TRUE(tray.noCompositionTile()->isActive());
    EXPECT_EQ(tray.tiles()[0]->menuTitles(), (QStringList{"Edit", "Duplicate"}));
    ASSERT_NE(tray.tiles()[0]->editButton(), nullptr);

    QTest::mouseClick(tray.addButton(), Qt::LeftButton);
    // The click has changed the store, but the new tile appears only once the queued refresh has
    // run.
    settle();
    ASSERT_EQ(tray.tiles().size(), 2u);
    EXPECT_EQ(tray.tiles()[1]->menuTitles(), (QStringList{"Edit", "Duplicate", "Delete"}));
    EXPECT_EQ(tray.tiles()[1]->editButton(), nullptr) << "editing: no edit button";
    // The session that adding opened must end before the tile is clicked as an ordinary, unedited
    // one.
    store->saveEditing();
    settle();
    QTest::mouseClick(tray.tiles()[1], Qt::LeftButton);
    settle();
    EXPECT_TRUE(store->isEnabled());
    EXPECT_TRUE(tray.tiles()[1]->isActive());
    EXPECT_FALSE(tray.noCompositionTile()->isActive());
    tray.tiles()[1]->triggerMenuItem("Delete");
    settle();
    EXPECT_EQ(tray.tiles().size(), 1u);
    QTest::mouseClick(tray.noCompositionTile(), Qt::LeftButton);
    // No settle is needed because the click reaches the store directly; only the tray's own look
    // waits for the queue.
    EXPECT_FALSE(store->isEnabled());
}

// What assistive technology lists for a widget, and runs by name.
QStringList accessibleActions(QWidget* widget) {
    auto* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible && accessible->actionInterface() ? accessible->actionInterface()->actionNames()
                                                       : QStringList();
}
// There is no null check here, so the widget must have an action interface. The tests look up the
// action in the list first.
void runAccessibleAction(QWidget* widget, const QString& name) {
    QAccessible::queryAccessibleInterface(widget)->actionInterface()->doAction(name);
}

// A tile's named action activates its composition; the editor names one action per slot, which
// selects that slot as a click does.
TEST_F(CompositionWidgetsTest, TilesAndSlotsCarryTheirNamedSelectActions) {
    CompositionTray tray(*store, *queue);
    ASSERT_EQ(tray.tiles().size(), 1u);
    auto* tile = tray.tiles()[0];
    EXPECT_TRUE(accessibleActions(tile).contains("Select composition Stage Masks"))
        << accessibleActions(tile).join(", ").toStdString();
    runAccessibleAction(tile, "Select composition Stage Masks");
    settle();
    EXPECT_TRUE(store->isEnabled());
    EXPECT_EQ(store->activeComposition()->name, "Stage Masks");

    store->beginEditing();
    auto editor = overlay();
    settle();
    const auto& slots = store->activeComposition()->slots;
    // The second slot's action is run below, so at least two slots are required.
    ASSERT_GE(slots.size(), 2u);
    QStringList wanted;
    for (const auto& slot : slots)
        wanted << QString::fromStdString("Select slot " + slot.name);
    const auto listed = accessibleActions(editor.get());
    for (const auto& name : wanted)
        EXPECT_TRUE(listed.contains(name)) << name.toStdString();
    // The id is copied before the action runs because slots refers to data inside the store.
    const UUID second = slots[1].id;
    runAccessibleAction(editor.get(), wanted[1]);
    EXPECT_EQ(store->selectedSlotID(), second);
    store->cancelEditing();
}

TEST_F(CompositionWidgetsTest, DraggingASlotWritesTheFileAndCancelRestoresIt) {
    store->addComposition();
    store->addSlot();  // 0.18, 0.18, 0.42, 0.42 in a 1000 × 500 picture: from (180, 90)
    const UUID slot = *store->selectedSlotID();
    store->saveEditing();
    // This snapshot is the state that Cancel must bring back, so it is taken after the save and
    // before the new session.
    const auto before = fileJSON();
    store->beginEditing();
    auto editor = overlay();
    settle();
    // Pending writes are flushed first, or they would be counted as writes of the drag. The comma
    // runs the flush before the count is read.
    const int writes = (store->flushPersistence(), storage->writes);
    // The slot spans (180, 90) to (600, 300), so (500, 200) is inside it and well away from the
    // handle near the bottom-right corner. The press starts a move, not a resize.
    QTest::mousePress(editor.get(), Qt::LeftButton, {}, QPoint(500, 200));
    for (int step = 1; step <= 10; ++step) {
        // A move event names no button of its own; the held left button is passed in the buttons
        // argument, which is what marks this as a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(500 + 10 * step, 200 - 5 * step),
                         QPointF(500 + 10 * step, 200 - 5 * step), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(editor.get(), &move);
    }
    QTest::mouseRelease(editor.get(), Qt::LeftButton, {}, QPoint(600, 150));
    const auto json = fileJSON();
    EXPECT_GT(storage->writes, writes);
    // Ten steps may cause at most ten writes, including the flush at the end. Several steps may
    // share one write.
    EXPECT_LE(storage->writes, writes + 10);
    const auto& frame = json["compositions"][1]["slots"][1]["frame"];
    // The pointer went 100 px right and 50 px up: 0.18 + 100/1000 = 0.28 and 0.18 - 50/500 = 0.08.
    EXPECT_DOUBLE_EQ(frame["x"].get<double>(), 0.28);
    EXPECT_DOUBLE_EQ(frame["y"].get<double>(), 0.08);
    EXPECT_EQ(store->selectedSlotID(), slot);

    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    // The file is read again after Cancel, so the restored frame must have been saved and not just
    // put back in memory.
    auto after = fileJSON();
    EXPECT_FALSE(store->isEditing());
    ASSERT_EQ(after["compositions"].size(), before["compositions"].size());
    EXPECT_EQ(after["compositions"][1], before["compositions"][1]);
    EXPECT_EQ(after["compositions"][0]["name"], "Stage Masks");
    EXPECT_EQ(after["compositions"][0]["slots"][1]["frame"],
              before["compositions"][0]["slots"][1]["frame"]);
}

TEST_F(CompositionWidgetsTest, TheNameFieldRenamesPerKeystroke) {
    store->addComposition();
    auto editor = overlay();
    settle();
    // Selecting the text makes the first key replace the old name instead of adding to it.
    editor->nameField()->selectAll();
    editor->nameField()->setFocus();
    QTest::keyClicks(editor->nameField(), "Duo");
    EXPECT_EQ(store->activeComposition()->name, "Duo");
    EXPECT_EQ(fileJSON()["compositions"][1]["name"], "Duo");
    // A further key after the name was saved shows that each edit reaches the store without Return
    // or loss of focus.
    QTest::keyClick(editor->nameField(), Qt::Key_Backspace);
    EXPECT_EQ(store->activeComposition()->name, "Du");
}

TEST_F(CompositionWidgetsTest, TheInspectorChangesOnlyTheSelectedSlot) {
    store->addComposition();
    store->addSlot();
    // This is a copy, not a reference, so it keeps the values from before the changes for
    // comparison.
    const auto slots = store->activeComposition()->slots;
    auto editor = overlay();
    settle();
    SlotInspector& inspector = *editor->inspector();
    // The slider counts in thousandths: 250 gives an opacity of 0.25.
    inspector.opacitySlider()->setValue(250);
    // The signal is emitted by hand because setting the current index from code does not emit
    // activated, which stands for a user's choice. Index 1 is the screen blend.
    inspector.blendPicker()->activated(1);
    QTest::mouseClick(inspector.moveUpButton(), Qt::LeftButton);
    settle();
    const auto* active = store->activeComposition();
    EXPECT_EQ(active->slots[1].opacity, 0.25);
    EXPECT_EQ(active->slots[1].blend, CompositionBlendMode::screen);
    EXPECT_EQ(active->slots[1].zIndex, slots[1].zIndex - 1);
    EXPECT_EQ(active->slots[0], slots[0]) << "the other slot is untouched";
    EXPECT_EQ(inspector.opacityValue()->text(), "0.25");
    EXPECT_TRUE(inspector.emptyLine()->isHidden());

    // With no slot selected the inspector shows its hint and disables the buttons that need a
    // slot.
    store->setSelectedSlotID(std::nullopt);
    settle();
    EXPECT_FALSE(inspector.emptyLine()->isHidden());
    EXPECT_EQ(inspector.emptyLine()->text(), "Select a slot.");
    EXPECT_FALSE(inspector.moveUpButton()->isEnabled());
    EXPECT_FALSE(inspector.deleteButton()->isEnabled());
}

// Within a step of 8-bit rounding.
bool near(const QColor& drawn, const Color& colour) {
    const QColor expected = toQColor(colour);
    return std::abs(drawn.red() - expected.red()) <= 2 &&
           std::abs(drawn.green() - expected.green()) <= 2 &&
           std::abs(drawn.blue() - expected.blue()) <= 2;
}

// The chips are capsules, accent for the selected slot, each with its mode's dot, and the
// selected one is scrolled into the strip; the source menu is a capsule too.
TEST_F(CompositionWidgetsTest, TheSlotChipsAndTheSourceMenuAreCapsules) {
    store->setActive(store->compositions()[0].id);
    store->beginEditing();
    const auto& slots = store->activeComposition()->slots;
    // Taking the last slot puts its chip at the far end of the strip, where it may need scrolling
    // to come into view.
    store->setSelectedSlotID(slots.back().id);
    auto editor = overlay();
    settle();
    SlotInspector& inspector = *editor->inspector();
    const auto chips = inspector.chips();
    ASSERT_EQ(chips.size(), slots.size());
    for (std::size_t i = 0; i < chips.size(); ++i) {
        SCOPED_TRACE(i);
        QToolButton& chip = *chips[i];
        // Chip i is read against slot i, so the check relies on the built-in's slots being listed
        // in the order of the chips.
        const bool selected = i + 1 == chips.size();
        EXPECT_EQ(chip.height(), 26);
        // Colours are read at image pixels, which match widget coordinates at a device pixel ratio
        // of 1.
        const QImage image = chip.grab().toImage();
        // The capsule's end lies inside the padding: the fill shows there, the corner is clear.
        const Color fill = selected ? Theme::accent : Theme::surfaceHi;
        // Row 13 is half the height of 26, where the rounded end reaches farthest out, so 4 px
        // from the right edge is still fill. The corner at (0, 0) lies outside the curve.
        EXPECT_TRUE(near(image.pixelColor(chip.width() - 4, 13), fill));
        EXPECT_FALSE(near(image.pixelColor(0, 0), fill)) << "a rounded corner";
        const bool mask = slots[i].mode == CompositionSlotMode::personMask;
        // The dot sits at the left end of the chip and its colour tells a person mask from a full
        // slot.
        EXPECT_TRUE(near(image.pixelColor(12, 13), mask ? Theme::live : Theme::brandBlue));
    }
    // Scrolling can finish after settle, so the check is repeated until it holds. The visible
    // region is clipped by the strip, and equals the full width only once no part of the chip is
    // cut off.
    EXPECT_TRUE(testing::runUntil([&] {
        return chips.back()->visibleRegion().boundingRect().width() == chips.back()->width();
    })) << "the selected chip scrolled into view";
    QToolButton& source = *inspector.sourceMenuButton();
    EXPECT_EQ(source.height(), 24);
    // Row 12 is the middle of the 24 px button, 4 px in from its right end, for the same reason as
    // with the chips.
    EXPECT_TRUE(near(source.grab().toImage().pixelColor(source.width() - 4, 12), Theme::surfaceHi));
}

}  // namespace
}  // namespace lumetra
