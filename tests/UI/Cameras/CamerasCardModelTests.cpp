/*
 * Drives the camera list's model without widgets, against a fake source that records the calls it
 * gets. Clicks and keys change the model's selection; forgetting, switching and re-admitting turn
 * into calls on the source; counts, titles and rows are read from what the source holds at that
 * moment. Pruning the selection after slots have left waits for slotsChanged. CameraRowModel is
 * also tested apart, since a row decides from its own fields.
 */
#include "UI/Cameras/CamerasCardModel.h"

#include "TestSupport/FakeCameraPanelSource.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using testing::FakeCameraPanelSource;
using Control = CamerasCardModel::SelectionControl;

struct CardModelFixture : ::testing::Test {
    FakeCameraPanelSource source;
    // Declared after source because it is built from it, and members are initialised in the order
    // of their declaration.
    CamerasCardModel model{source};

    CardModelFixture() {
        source.slotList = {
            FakeCameraPanelSource::makeSlot("camera-1", "Phone 1"),
            FakeCameraPanelSource::makeSlot("camera-2", "Phone 2"),
            FakeCameraPanelSource::makeSlot("usb-1", "C922", CameraSourceKind::usb),
            FakeCameraPanelSource::makeSlot("mac-1", "Built-in", CameraSourceKind::macHost)};
        // demo-source is connected but has no slot, so it must not raise the count: two of the
        // four slots are online.
        source.connected = {"camera-1", "usb-1", "demo-source"};
        // Lets the model see the four slots. Later calls prune the selection on a changed count,
        // so this sets the count they start from.
        model.slotsChanged();
    }
};

TEST_F(CardModelFixture, CountsAndTheSelectionControl) {
    EXPECT_EQ(model.countText(), "2/4 online");
    EXPECT_EQ(model.selectionControl(), Control::selectOffline);
    model.selectOffline();
    // Selecting the offline cameras is not a click on one of them, so it leaves no anchor.
    EXPECT_EQ(model.selection, (CameraSelection{{"camera-2", "mac-1"}, std::nullopt}));
    EXPECT_EQ(model.selectionControl(), Control::forget);
    EXPECT_EQ(model.forgetButtonTitle(), "Forget 2 Cameras…");
    EXPECT_EQ(model.forgetButtonHelp(), "Forget the 2 selected cameras (Esc clears the selection)");

    // One selected: no forget; every camera online: no select-offline.
    model.selection = {{"camera-2", "gone"}, "camera-2"};
    // The identity gone has no slot, so just one listed camera is selected, which is too few for
    // the bulk forget.
    EXPECT_EQ(model.selectionControl(), Control::selectOffline);
    source.connected = {"camera-1", "camera-2", "usb-1", "mac-1"};
    EXPECT_EQ(model.selectionControl(), Control::none);

    source.slotList.resize(1);
    source.connected.clear();
    EXPECT_EQ(model.selectionControl(), Control::none);  // one slot never
    source.slotList.clear();
    EXPECT_EQ(model.countText(), "0/0 online");
}

TEST_F(CardModelFixture, BulkForgetOfTwoPhonesAndAUSBCameraBlocksThePhones) {
    source.active = "usb-1";
    source.mix = {"usb-1"};
    model.handleSelectClick(CameraSelectionClick::toggle, "camera-1");
    // Extends from camera-1 over camera-2 to usb-1, which makes three selected cameras: two phones
    // and one USB camera.
    model.handleSelectClick(CameraSelectionClick::extend, "usb-1");
    // Has no slot, so the title, the message and the calls have to leave it out: still three
    // cameras, not four.
    model.selection.identities.insert("left-already");
    EXPECT_EQ(model.bulkForgetTitle(), "Forget 3 cameras?");
    EXPECT_EQ(model.bulkForgetMessage(),
              "This removes the saved name, tags, and source record for 3 cameras. 2 paired "
              "cameras are disconnected and blocked until you re-admit them. This includes the "
              "camera on program.");
    model.forgetSelected();
    // The deletes follow the slot order. Only the two phones end up blocked; the USB camera is
    // just removed.
    EXPECT_EQ(source.calls,
              (std::vector<std::string>{"delete camera-1", "delete camera-2", "delete usb-1"}));
    EXPECT_EQ(model.slotOrder(), (std::vector<std::string>{"mac-1"}));
    EXPECT_EQ(source.blocked, (std::set<std::string>{"camera-1", "camera-2"}));
    EXPECT_EQ(model.selection, CameraSelection{});
}

TEST_F(CardModelFixture, PrunesOnlyWhenTheSlotCountChanges) {
    model.selection = {{"camera-2", "usb-1"}, "camera-2"};
    source.slotList[1] = FakeCameraPanelSource::makeSlot("camera-9", "New");
    model.slotsChanged();
    EXPECT_TRUE(model.selection.identities.contains("camera-2"));  // same count: kept
    // Three slots remain now. Pruning drops camera-2, and with it the anchor, and keeps usb-1.
    source.slotList.erase(source.slotList.begin());
    model.slotsChanged();
    EXPECT_EQ(model.selection, (CameraSelection{{"usb-1"}, std::nullopt}));
}

TEST_F(CardModelFixture, SwitchingPicksTheOneSlotCompositionAndLeavesUnavailableCamerasOff) {
    model.switchToCamera("usb-1", CameraTransition::dissolve);
    EXPECT_EQ(source.active, "usb-1");
    EXPECT_EQ(source.calls.back(), "program usb-1 1");

    source.paused = {"camera-1"};
    // A paused camera is not put on program. The program is cleared and does not stay on usb-1.
    model.switchToCamera("camera-1", CameraTransition::cut);
    EXPECT_EQ(source.calls.back(), "clear");
    EXPECT_FALSE(source.active);

    source.compositions = true;
    source.compositionSlots = {"slot-A"};
    source.candidates = {"usb-1"};
    // With compositions on, the camera goes into a composition slot instead. One slot leaves no
    // choice, so it is filled and becomes the selected slot.
    model.switchToCamera("usb-1", CameraTransition::cut);
    EXPECT_EQ(source.slotSelections["slot-A"], "usb-1");
    EXPECT_EQ(source.selectedSlot, "slot-A");
    source.compositionSlots = {"slot-A", "slot-B"};
    source.slotSelections.clear();
    // With two slots the switch fills neither, although slot-A was selected before.
    model.switchToCamera("usb-1", CameraTransition::cut);
    EXPECT_TRUE(source.slotSelections.empty());
}

TEST_F(CardModelFixture, KeysActOnlyOverTheListWithoutTextFocusOrSheet) {
    // The fields are, in order: Escape or not, the typed text, the command modifier, and whether
    // another modifier is held.
    const CamerasCardModel::Key escape{true, "", false, false};
    const CamerasCardModel::Key selectAll{false, "a", true, false};
    const CamerasCardModel::Key selectAllShift{false, "a", true, true};
    // A false result means that the key was not used and can be passed on. The three refusals here
    // each break one condition while the others hold, so each guard is tested by itself.
    EXPECT_FALSE(model.handleKey(selectAll, false));  // pointer outside
    model.pointerOverList = true;
    EXPECT_FALSE(model.handleKey(selectAll, true));  // text field focused
    model.editingIdentity = "usb-1";
    EXPECT_FALSE(model.handleKey(selectAll, false));  // sheet open
    model.editingIdentity.reset();
    EXPECT_TRUE(model.selection.identities.empty());

    EXPECT_FALSE(model.handleKey(selectAllShift, false));
    EXPECT_FALSE(model.handleKey(escape, false));  // nothing selected: passed on
    EXPECT_TRUE(model.handleKey(selectAll, false));
    EXPECT_EQ(model.selection.identities.size(), 4u);
    // Select all takes the first slot as anchor, so a later Shift click extends from there.
    EXPECT_EQ(model.selection.anchor, "camera-1");
    EXPECT_FALSE(model.handleKey({true, "", false, true}, false));  // Escape with a modifier
    EXPECT_TRUE(model.handleKey(escape, false));
    EXPECT_EQ(model.selection, CameraSelection{});
}

TEST_F(CardModelFixture, ReadmitsInDisplayOrderAndNamesTheLast) {
    // A set of strings holds camera-10 before camera-2, so the expected calls show that the model
    // sorts by number before it re-admits. The status line is left with the camera of the last
    // call.
    source.blocked = {"camera-10", "camera-2", "Camera-2"};
    model.readmitAll();
    EXPECT_EQ(source.calls, (std::vector<std::string>{"unblock Camera-2", "unblock camera-2",
                                                      "unblock camera-10"}));
    EXPECT_EQ(source.statusLine, "Re-admitted camera-10");
    EXPECT_TRUE(source.blocked.empty());
}

TEST_F(CardModelFixture, RowsCarryTheirFactsAndCompareByThem) {
    source.active = "usb-1";
    source.mix = {"usb-1", "camera-1"};
    source.batteries["camera-1"] = CameraBatteryInfo{50, false, std::nullopt, std::nullopt, {}};
    source.hubWarnings["usb-1"] = "Shares a USB 2.0 hub";
    auto rows = model.rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[2].isActive);
    EXPECT_TRUE(rows[0].isInMix);
    EXPECT_EQ(rows[2].presentation().text, "MIX");
    EXPECT_EQ(rows[2].nameTooltip(), "C922\nShares a USB 2.0 hub");
    EXPECT_TRUE(rows[0].showsBattery());
    EXPECT_FALSE(rows[1].isOnline);
    // Rows are snapshots that compare by value: equal when nothing changed, and different just for
    // the camera whose battery went from 50 to 49. A view can use this to redraw single rows.
    EXPECT_EQ(model.rows(), rows);
    source.batteries["camera-1"].level = 49;
    auto after = model.rows();
    EXPECT_NE(after[0], rows[0]);
    EXPECT_EQ(after[1], rows[1]);
}

TEST(CameraRowModel, ClickRulesAndTheVisibilityTable) {
    CameraRowModel row;
    row.slot = FakeCameraPanelSource::makeSlot("camera-1", "Phone");
    row.isOnline = row.isAvailable = true;
    using Effect = CameraRowModel::ClickEffect;
    // With both modifiers held, toggling wins over extending.
    EXPECT_EQ(row.click(true, true), Effect::toggle);
    EXPECT_EQ(row.click(false, true), Effect::extend);
    EXPECT_EQ(row.click(false, false), Effect::cut);
    row.isActive = row.isInMix = true;
    EXPECT_EQ(row.click(false, false), Effect::nothing);
    EXPECT_EQ(row.dotColor(), CameraRowModel::DotColor::live);
    EXPECT_EQ(row.border(), CameraRowModel::Border::active);
    EXPECT_FALSE(row.quickActionsEnabled());
    EXPECT_EQ(row.quickActionsDisabledReason(), "Already on program");
    row.compositionsEnabled = true;
    // The camera is still on program, so both reasons hold now, and the composition's is the one
    // given.
    EXPECT_EQ(row.quickActionsDisabledReason(), "The composition controls the program");
    EXPECT_FALSE(row.presentation().text);

    CameraRowModel standby;
    standby.slot = row.slot;
    standby.isOnline = standby.isAvailable = standby.compositionsEnabled = true;
    EXPECT_FALSE(standby.quickActionsEnabled());
    // Quick actions are off under a composition, but a plain click still asks for a switch; the
    // card model then decides whether a slot takes the camera.
    EXPECT_EQ(standby.click(false, false), Effect::cut);

    CameraRowModel paused = standby;
    paused.compositionsEnabled = false;
    paused.isPaused = true;
    EXPECT_EQ(paused.presentation().text, "PAUSED");
    EXPECT_EQ(paused.dotColor(), CameraRowModel::DotColor::warn);
    EXPECT_FALSE(paused.showsQuickActions());
    EXPECT_TRUE(paused.showsPause());
    EXPECT_EQ(paused.pauseHelp(), "Resume Phone");

    CameraRowModel offline;
    offline.slot = FakeCameraPanelSource::makeSlot("usb-2", "Cam", CameraSourceKind::usb);
    // Battery and health are filled in so that hiding them is really tested: an offline row shows
    // neither, and old readings do not look current.
    offline.battery = CameraBatteryInfo{};
    offline.health = CameraHealth::weak;
    EXPECT_EQ(offline.presentation().text, "OFFLINE");
    EXPECT_EQ(offline.dotColor(), CameraRowModel::DotColor::faint);
    EXPECT_FALSE(offline.showsBattery());
    EXPECT_FALSE(offline.showsWeak());
    EXPECT_FALSE(offline.showsPause());
    EXPECT_EQ(offline.forgetMessage(),
              "This removes the saved name, tags, and source record for Cam.");
    // Forgetting this phone also disconnects and blocks it, while the USB camera above is only
    // removed.
    EXPECT_EQ(row.forgetMessage(),
              "This removes the saved name, tags, and source record for Phone, disconnects it, "
              "and blocks it until you re-admit it.");

    CameraRowModel pinned = row;
    pinned.isPinned = pinned.isSelected = true;
    // The row is pinned, selected and active at once, and pinned wins for both the border and the
    // dot.
    EXPECT_EQ(pinned.border(), CameraRowModel::Border::pinned);
    EXPECT_EQ(pinned.dotColor(), CameraRowModel::DotColor::accent);
    EXPECT_NE(pinned.dotTooltip().find("Pinned"), std::string::npos);
}

TEST_F(CardModelFixture, AScanFromTheCardShowsWhatTheReceiverFound) {
    source.statusLine = "No USB cameras found";
    // The status line already holds a scan text here, yet it is not shown: a notice needs a scan
    // started from the card.
    EXPECT_EQ(model.scanNotice(), std::nullopt) << "no scan from the card yet";
    struct Case {
        bool usb;
        std::string answer;
        std::optional<std::string> notice;
    };
    for (const Case& c :
         std::vector<Case>{{true, "No USB cameras found", "No USB cameras found"},
                           {false, "No built-in camera found", "No built-in camera found"},
                           {true, "USB scan found 2 cameras", "USB scan found 2 cameras"},
                           {false, "Camera access denied \u2014 give this user access",
                            "Camera access denied \u2014 give this user access"},
                           {true, "Receiving Stage left", std::nullopt}}) {
        source.calls.clear();
        c.usb ? model.scanUSB() : model.scanComputer();
        EXPECT_EQ(source.calls, (std::vector<std::string>{c.usb ? "scanUSB" : "scanComputer"}));
        source.statusLine = c.answer;
        // Text about something else, such as Receiving Stage left, must not pass for the scan's
        // answer, so it gives no notice even after a scan.
        EXPECT_EQ(model.scanNotice(), c.notice) << c.answer;
    }
}

}  // namespace
}  // namespace lumetra
