/*
 * Tests the cameras card as real widgets over a fake source, with a main queue that the test runs
 * by hand. An input event reaches the card, its model calls the source, and the recorded calls and
 * the widgets are checked. Refreshes announced by the source wait on the queue, so a test calls
 * changed and then settle before it looks. The fixture replaces the dialogs with callbacks. The
 * last test drives the metadata sheet without a card.
 */
#include "TestSupport/TestReceiver.h"
#include "UI/Cameras/Qt/CameraQuickActions.h"
#include "UI/Cameras/Qt/CamerasCard.h"

#include "Diagnostics/PublishCounter.h"
#include "Media/DemoSource.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/RoomReceiver.h"
#include "TestSupport/FakeCameraPanelSource.h"
#include "TestSupport/Qt/TestApplication.h"
#include "UI/Cameras/Qt/CameraMetadataSheet.h"
#include "UI/Cameras/Qt/CameraRowWidget.h"
#include "UI/Cameras/Qt/StreamHealthDetailsView.h"
#include "UI/Cameras/Qt/USBExposureEntry.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Recordings/Qt/RecordPopover.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using testing::FakeCameraPanelSource;

// Reads one figure from the publish counter by searching a snapshot for the label; a label that is
// not in it gives 0. The counter is shared beyond a single test, so compare two readings instead
// of expecting a fixed number.
std::int64_t count(const std::string& label) {
    for (const auto& entry : PublishCounter::shared().snapshot()) {
        if (entry.label == label) {
            return entry.count;
        }
    }
    return 0;
}

// The order of the members matters: they are destroyed from last to first, so the card goes before
// the source, receiver, demo and queue it was built from.
class CamerasCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is built.
        testing::testApplication();
        // The test thread plays the main thread, so the queue's work runs here when settle asks
        // for it.
        queue->adoptCurrentThread();
        source.slotList = {
            FakeCameraPanelSource::makeSlot("camera-1", "Phone 1", CameraSourceKind::wifi),
            FakeCameraPanelSource::makeSlot("camera-2", "Phone 2", CameraSourceKind::android),
            FakeCameraPanelSource::makeSlot("usb-1", "C922", CameraSourceKind::usb, {"wide"}),
            FakeCameraPanelSource::makeSlot("mac-1", "Built-in", CameraSourceKind::macHost)};
        source.connected = {"camera-1", "camera-2", "usb-1"};
        source.active = "usb-1";
        source.mix = {"usb-1"};
        card = std::make_unique<CamerasCard>(source, demo, receiver, *queue);
        // Answers yes at once and keeps the title, so no modal dialog stops the test and the
        // question can be checked afterwards.
        card->confirm = [this](const QString& title, const QString&) {
            confirmed.push_back(title.toStdString());
            return true;
        };
        card->openSheet = [this](const std::string& identity) { sheets.push_back(identity); };
        card->resize(900, 600);
    }
    void TearDown() override {
        // The card goes first, so nothing that the demo does while stopping can reach its widgets.
        card.reset();
        demo.stop();
    }
    // Refreshes wait on the manual queue; before this call the widgets can still show the earlier
    // state.
    void settle() { queue->runUntilIdle(); }
    // Sends the release straight to the row, so it arrives there even where a child widget covers
    // the point. The card is shown first because the rows get their sizes from the layout.
    void click(const std::string& identity, Qt::KeyboardModifiers modifiers = {}) {
        if (!card->isVisible()) {
            card->show();
            QApplication::processEvents();
        }
        auto* row = card->row(identity);
        // A failure here leaves this helper only; the calling test goes on.
        ASSERT_NE(row, nullptr) << identity;
        const QPoint inside(row->width() / 2, 12);
        QMouseEvent release(QEvent::MouseButtonRelease, inside, row->mapToGlobal(inside),
                            Qt::LeftButton, Qt::NoButton, modifiers);
        QApplication::sendEvent(row, &release);
        settle();
    }
    // Returns whether the key changed the selection, not whether the card accepted it. A key that
    // leaves the selection as it was gives false even if it was handled.
    bool key(int code, Qt::KeyboardModifiers modifiers = {}, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        const auto before = card->model().selection;
        QApplication::sendEvent(card.get(), &press);
        settle();
        return !(card->model().selection == before);
    }
    // Gives null when no push button has this name, also when the name belongs to a widget of
    // another class.
    QPushButton* button(const char* name) { return card->findChild<QPushButton*>(name); }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    // Takes a plain pointer to the queue, so the queue is declared first. The clock returns the
    // same instant on each call, which keeps real time out of the tests.
    DemoSource demo{queue.get(), [] { return std::chrono::system_clock::time_point{}; }};
    std::shared_ptr<RoomReceiver> receiver = testing::makeTestReceiver();
    FakeCameraPanelSource source;
    std::unique_ptr<CamerasCard> card;
    std::vector<std::string> confirmed;
    std::vector<std::string> sheets;
};

TEST_F(CamerasCardTest, RowsFollowTheVisibilityTable) {
    source.statuses["camera-2"] = SourceStatus::offline("No frames");
    source.paused = {"camera-1"};
    card->refresh();
    auto* program = card->row("usb-1");
    auto* paused = card->row("camera-1");
    auto* noFrames = card->row("camera-2");
    auto* offline = card->row("mac-1");
    // isVisibleTo asks whether the chip would show if the row did, so the card need not be on the
    // screen. A hidden chip gives an empty text.
    auto status = [](CameraRowWidget* row) {
        auto* chip = row->findChild<QPushButton*>("camera.status");
        return chip->isVisibleTo(row) ? chip->text().toStdString() : std::string();
    };
    auto visible = [](CameraRowWidget* row, const char* name) {
        return row->findChild<QWidget*>(name)->isVisibleTo(row);
    };
    // usb-1 is on program and in the mix, and MIX carries no hint. The words below that end in an
    // arrow do have one to open.
    EXPECT_EQ(status(program), "MIX");
    EXPECT_TRUE(visible(program, "camera.quickActions"));
    auto* grid = program->findChild<CameraQuickActions*>("camera.quickActions");
    ASSERT_TRUE(grid);
    EXPECT_FALSE(grid->actionsEnabled());
    for (int cell = 0; cell < 4; ++cell) {
        EXPECT_EQ(grid->cell(cell)->toolTip(), "Already on program");
    }
    EXPECT_EQ(grid->cell(3)->accessibleName(), "Remove from camera mix");
    source.calls.clear();
    grid->cell(0)->click();  // dimmed: taps do nothing
    grid->cell(3)->click();
    EXPECT_TRUE(source.calls.empty());
    // Another camera's grid acts: a dissolve stays a dissolve on its way to the source.
    auto* other = noFrames->findChild<CameraQuickActions*>("camera.quickActions");
    ASSERT_TRUE(other->actionsEnabled());
    other->cell(1)->click();
    // The one call carries the number of the dissolve, so the cell's own transition was passed on
    // and not replaced by a cut.
    EXPECT_EQ(source.calls,
              (std::vector<std::string>{"program camera-2 " +
                                        std::to_string(int(CameraTransition::dissolve))}));
    EXPECT_EQ(status(paused), "PAUSED ▾");
    EXPECT_FALSE(visible(paused, "camera.quickActions"));
    EXPECT_TRUE(visible(paused, "camera.pause"));
    EXPECT_EQ(status(noFrames), "NO FRAMES ▾");
    EXPECT_TRUE(visible(noFrames, "camera.quickActions"));
    EXPECT_EQ(status(offline), "OFFLINE ▾");
    EXPECT_FALSE(visible(offline, "camera.quickActions"));
    EXPECT_FALSE(visible(offline, "camera.pause"));
    EXPECT_TRUE(visible(offline, "camera.rename"));
    // The paused camera and the one without frames are still connected and count as online; mac-1
    // is the one that is not.
    EXPECT_EQ(card->findChild<QLabel*>("cameras.count")->text(), "3/4 online");
}

TEST_F(CamerasCardTest, ClicksSelectOrCutByTheirModifiers) {
    // Control decides when both modifiers are held: the camera is toggled, and it becomes the
    // anchor for the Shift click below.
    click("camera-1", Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(card->model().selection, (CameraSelection{{"camera-1"}, "camera-1"}));
    click("mac-1", Qt::ShiftModifier);
    EXPECT_EQ(card->model().selection.identities.size(), 4u);
    // Toggling a selected camera takes it out, which leaves three of the four.
    click("camera-1", Qt::ControlModifier);
    EXPECT_EQ(card->model().selection.identities.size(), 3u);

    source.calls.clear();
    click("usb-1");  // the program camera: nothing
    EXPECT_TRUE(source.calls.empty());
    // A plain click on another camera switches the program to it, although three cameras are still
    // selected; 0 is the number of the cut.
    click("camera-2");
    EXPECT_EQ(source.calls, (std::vector<std::string>{"program camera-2 0"}));
}

TEST_F(CamerasCardTest, KeysNeedThePointerOverTheListNoTextFocusAndNoSheet) {
    card->show();
    // The key filter follows the card's visibility: it is there once the card is shown, and the
    // last check of this test finds it gone after hiding.
    EXPECT_TRUE(card->isFilteringKeys());
    EXPECT_FALSE(key(Qt::Key_A, Qt::ControlModifier, "a"));  // pointer outside
    card->model().pointerOverList = true;
    QLineEdit field;
    field.show();
    field.setFocus();
    QApplication::setActiveWindow(&field);
    // Some platforms do not give a test window the focus, so the text field case runs only if the
    // focus has arrived.
    if (QApplication::focusWidget() == &field) {
        EXPECT_FALSE(key(Qt::Key_A, Qt::ControlModifier, "a"));
    }
    field.clearFocus();
    field.hide();
    card->model().editingIdentity = "usb-1";
    EXPECT_FALSE(key(Qt::Key_A, Qt::ControlModifier, "a"));
    card->model().editingIdentity.reset();
    // An extra modifier, here the keypad one, makes it a different key combination, so nothing is
    // selected.
    EXPECT_FALSE(key(Qt::Key_A, Qt::ControlModifier | Qt::KeypadModifier, "a"));
    EXPECT_TRUE(key(Qt::Key_A, Qt::ControlModifier, "a"));
    EXPECT_EQ(card->model().selection.identities.size(), 4u);
    EXPECT_FALSE(key(Qt::Key_Escape, Qt::ShiftModifier));
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_TRUE(card->model().selection.identities.empty());
    card->hide();
    EXPECT_FALSE(card->isFilteringKeys());
}

TEST_F(CamerasCardTest, BulkForgetAndReadmit) {
    click("camera-1", Qt::ControlModifier);
    click("camera-2", Qt::ControlModifier);
    click("usb-1", Qt::ControlModifier);
    // The same button serves several purposes by the state of the selection; with three cameras
    // selected it is the bulk forget.
    auto* forget = button("cameras.selection");
    ASSERT_TRUE(forget->isVisibleTo(card.get()));
    EXPECT_EQ(forget->text(), "Forget 3 Cameras…");
    forget->click();
    settle();
    EXPECT_EQ(confirmed, (std::vector<std::string>{"Forget 3 cameras?"}));
    EXPECT_EQ(card->row("camera-1"), nullptr);
    EXPECT_EQ(card->row("usb-1"), nullptr);
    EXPECT_NE(card->row("mac-1"), nullptr);
    EXPECT_TRUE(card->model().selection.identities.empty());
    auto* blocked = card->findChild<QWidget*>("cameras.blocked");
    EXPECT_TRUE(blocked->isVisibleTo(card.get()));
    auto* toggle = button("cameras.blockedToggle");
    // Only the two phones are blocked, so the count is 2 although three cameras were forgotten.
    // The list starts closed, and the button that re-admits all of them shows once the toggle has
    // opened it.
    EXPECT_EQ(toggle->text(), "▸ 2 blocked");
    EXPECT_FALSE(button("cameras.readmitAll")->isVisibleTo(card.get()));
    toggle->click();
    EXPECT_TRUE(button("cameras.readmitAll")->isVisibleTo(card.get()));
    button("cameras.readmitAll")->click();
    settle();
    EXPECT_EQ(confirmed.back(), "Re-admit 2 cameras?");
    // camera-1 is re-admitted first in display order, so the status line is left naming camera-2.
    EXPECT_EQ(source.statusLine, "Re-admitted camera-2");
    EXPECT_FALSE(blocked->isVisibleTo(card.get()));
}

// The row's own menu re-admits: the list it belongs to is rebuilt while its action runs.
TEST_F(CamerasCardTest, ARowsMenuReadmitsItsCameraAndTheListIsRebuilt) {
    source.blocked = {"camera-7", "camera-8"};
    source.changed();
    settle();
    button("cameras.blockedToggle")->click();
    QLabel* row = nullptr;
    // The struck-out font marks the labels of the blocked list and tells them from other labels
    // with the same text.
    for (auto* label : card->findChildren<QLabel*>()) {
        if (label->text() == "camera-7" && label->font().strikeOut()) {
            row = label;
        }
    }
    ASSERT_NE(row, nullptr);
    QPointer<QLabel> watched = row;
    // Has to be queued before the context menu event is sent, since sending it does not return
    // until the menu closes. The timer fires while the menu is open, moves to its first entry and
    // triggers it.
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, {4, 4}, row->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(row, &event);
    // Already true without settle, because the action runs before the menu gives control back.
    EXPECT_EQ(source.blocked, (std::set<std::string>{"camera-8"}));
    EXPECT_EQ(source.statusLine, "Re-admitted camera-7");
    settle();
    // Deferred deletes stay queued until they are sent by hand here, as the test runs no event
    // loop of its own at this point. Without this line the old label could still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull()) << "the old row goes once its menu has returned";
    std::vector<QString> shown;
    for (auto* label : card->findChildren<QLabel*>()) {
        if (label->font().strikeOut() && label->isVisibleTo(card.get())) {
            shown.push_back(label->text());
        }
    }
    EXPECT_EQ(shown, std::vector<QString>{"camera-8"});
}

TEST_F(CamerasCardTest, ABatteryChangeRefreshesOnlyItsRow) {
    source.batteries["camera-1"] = CameraBatteryInfo{50, false, std::nullopt, std::nullopt, {}};
    source.changed();
    settle();
    // Both readings are taken after the first refresh has settled, so the differences below come
    // from the level change alone.
    const auto rows = count("CameraRow.body");
    const auto cards = count("CamerasCard.body");
    source.batteries["camera-1"].level = 40;
    source.changed();
    // A second announcement before the queue runs must not cause a second refresh: the row count
    // and the card count each go up by one, not by two.
    source.changed();
    settle();
    EXPECT_EQ(count("CameraRow.body"), rows + 1);
    EXPECT_EQ(count("CamerasCard.body"), cards + 1);
}

TEST_F(CamerasCardTest, CameraTextsAreDrawnAsTheirCharacters) {
    const std::string hostile = "<b>x</b><img src=\"file:///etc/hostname\">";
    source.slotList[0].displayName = hostile;
    source.hubWarnings["camera-1"] = "<i>hub</i>";
    card->refresh();
    auto* name = qobject_cast<QLabel*>(card->row("camera-1")->findChild<QWidget*>("camera.name"));
    ASSERT_NE(name, nullptr);
    // The plain text format keeps the tags in a camera's name as letters. A tooltip has no such
    // setting, and Qt shows text that looks like markup as rich text, so there the brackets have
    // to be escaped.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text().toStdString(), hostile);
    EXPECT_FALSE(name->toolTip().contains("<img"));
    EXPECT_TRUE(name->toolTip().contains("&lt;img"));
    EXPECT_TRUE(name->toolTip().contains("&lt;i&gt;hub"));
}

// A row takes the first of its three arrangements that fits its width, at the edges of each.
TEST_F(CamerasCardTest, TheRowTakesTheFirstArrangementThatFitsItsWidth) {
    source.batteries["usb-1"] = CameraBatteryInfo{80, false, std::nullopt, std::nullopt, {}};
    card->refresh();
    // A separate row built from the same model can be given any width, without the card's layout
    // setting it back.
    CameraRowWidget row(card->row("usb-1")->model(), {}, *queue);
    row.resize(1200, 80);
    row.show();
    QApplication::processEvents();
    ASSERT_EQ(row.arrangement(), CameraRowArrangement::oneLine);
    // Measured and not written down as numbers, because size hints depend on the fonts and style
    // of the machine. An empty part would take no spacing and shift the edges worked out below,
    // hence the two checks.
    const int trailing = row.trailing()->sizeHint().width();
    const int actions = row.actionsBox()->sizeHint().width();
    ASSERT_GT(trailing, 0);
    ASSERT_GT(actions, 0);
    // The padding (12 each side), the lead at its least and the parts 10 apart.
    const int oneLine = 24 + int(cameraRowLeadMinimumWidth) + 10 + trailing + 10 + actions;
    // Below the line the actions still keep their ideal width.
    const int leadAndTrailing =
        std::max(24 + int(cameraRowLeadMinimumWidth) + 10 + trailing, 24 + actions);
    // Sets the width first, so that the row picks its arrangement, and then the height that this
    // arrangement asks for. Positions read afterwards belong to the new arrangement.
    auto at = [&](int width) {
        row.resize(width, row.height());
        QApplication::processEvents();
        row.resize(width, row.sizeHint().height());
        QApplication::processEvents();
        return row.arrangement();
    };
    EXPECT_EQ(at(oneLine), CameraRowArrangement::oneLine);
    // One pixel less than the exact sum is enough to move the actions down.
    EXPECT_EQ(at(oneLine - 1), CameraRowArrangement::actionsBelow);
    EXPECT_GT(row.actionsBox()->y(), row.lead()->y()) << "the actions under the line";
    // right() is the last pixel inside, x + width - 1. With 12 of padding, a row 500 wide ends its
    // actions at 500 - 12 - 1 = 487, which is its width less 13.
    EXPECT_NEAR(row.actionsBox()->geometry().right(), row.width() - 13, 1)
        << "at the trailing edge";
    EXPECT_EQ(at(leadAndTrailing), CameraRowArrangement::actionsBelow);
    EXPECT_EQ(at(leadAndTrailing - 1), CameraRowArrangement::twoLines);
    EXPECT_GT(row.trailing()->y(), row.lead()->y()) << "the status on the second line";
    EXPECT_EQ(row.trailing()->x(), 12) << "at the leading edge";
    EXPECT_EQ(row.trailing()->y(), row.actionsBox()->y());
    EXPECT_EQ(at(1200), CameraRowArrangement::oneLine);
}

// The status word's hint opens above it, as its characters, and closes when the hint goes.
// Exposure controls that count probes and publish their changes when told.
struct FakeExposureControls final : CameraExposureControls {
    std::vector<std::string> probes;
    // Holds the cameras set to manual exposure. autoExposure answers the opposite, so with an
    // empty set each camera is on automatic.
    std::set<std::string> manual;
    Signal<> changes;
    void probe(const std::string& identity) override { probes.push_back(identity); }
    bool autoExposure(const std::string& identity) const override {
        return !manual.contains(identity);
    }
    // The label is a child of the given parent, so Qt deletes it together with the parent.
    QWidget* makePopoverContent(const std::string& identity, const std::string& name,
                                QWidget* parent) override {
        return new QLabel(QString::fromStdString(identity + " " + name), parent);
    }
    Subscription observe(std::function<void()> changed) override {
        return changes.connect(std::move(changed));
    }
};

// The sun shows only on a connected USB camera and only when the source has controls; each
// opening probes once, closing with the button does not, and the tint follows the store.
TEST_F(CamerasCardTest, TheExposureEntryShowsOnConnectedUSBCamerasAndProbesEachOpening) {
    auto visible = [this](const char* identity) {
        auto* row = card->row(identity);
        return row->exposureButton()->isVisibleTo(row);
    };
    EXPECT_FALSE(visible("usb-1")) << "no controls, no entry";

    FakeExposureControls controls;
    source.exposure = &controls;
    source.slotList.push_back(
        FakeCameraPanelSource::makeSlot("usb-2", "Offline cam", CameraSourceKind::usb));
    // SetUp built its card while the source had no exposure controls, so a new one is built with
    // them in place. It does not have the fixture's dialog callbacks, which this test does not
    // need.
    card = std::make_unique<CamerasCard>(source, demo, receiver, *queue);
    card->resize(900, 600);
    card->show();
    QApplication::processEvents();
    EXPECT_TRUE(visible("usb-1"));
    EXPECT_FALSE(visible("usb-2")) << "offline";
    EXPECT_FALSE(visible("camera-1")) << "a phone";
    EXPECT_FALSE(visible("mac-1")) << "this computer's camera, offline";

    auto* row = card->row("usb-1");
    EXPECT_EQ(row->exposureButton()->toolTip(), "Exposure controls for C922");
    EXPECT_FALSE(row->exposureLooksManual());
    row->exposureButton()->click();
    ASSERT_NE(row->exposurePopover(), nullptr);
    EXPECT_EQ(controls.probes, std::vector<std::string>{"usb-1"});
    // The pop-over is open, so this click closes it and the number of probes stays at 1. The next
    // click opens it again and brings the number to 2.
    row->exposureButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(controls.probes.size(), 1u) << "closing with the button probes nothing";
    row->exposureButton()->click();
    EXPECT_EQ(controls.probes.size(), 2u) << "every opening probes once";

    // The store says before it changes; the sun turns blue on the next turn.
    controls.changes.emit();
    // Inserted after the signal: a row that read the store during the signal would still find
    // automatic exposure. The reading has to wait until the queue runs.
    controls.manual.insert("usb-1");
    EXPECT_FALSE(row->exposureLooksManual());
    settle();
    EXPECT_TRUE(row->exposureLooksManual());
}

TEST_F(CamerasCardTest, TheStatusHintOpensAboveItsWord) {
    card->show();
    QApplication::processEvents();
    auto* row = card->row("mac-1");
    ASSERT_NE(row, nullptr);
    const auto hint = row->model().presentation().hint;
    ASSERT_TRUE(hint) << "an offline camera carries a hint";
    auto* status = row->findChild<QPushButton*>("camera.status");
    ASSERT_NE(status, nullptr);
    status->click();
    ASSERT_NE(row->statusHint(), nullptr);
    EXPECT_EQ(row->statusHint()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row->statusHint()->text().toStdString(), *hint);
    // Both sides are screen coordinates: the pop-over's geometry is compared with the top of the
    // status word, mapped to the screen.
    EXPECT_LE(row->statusHint()->parentWidget()->geometry().bottom(),
              status->mapToGlobal(QPoint(0, 0)).y());
    // The camera comes online while its hint is open, and the refresh run by settle has to close a
    // text that no longer applies.
    source.connected.insert("mac-1");
    source.changed();
    settle();
    EXPECT_EQ(row->statusHint(), nullptr) << "online, the camera has no hint to show";
}

// The health icon opens the details above itself; they follow the camera's record while open,
// and a decoder name from the phone is shown as its characters.
TEST_F(CamerasCardTest, TheHealthDetailsOpenAboveTheIconAndFollowTheRecord) {
    CameraStreamHealth health;
    health.identity = "camera-1";
    health.bitrateKbps = 2400;
    health.decodedFPS = 30;
    // A value of exactly 3 is enough for the Receiver row. The 2.99 set further down makes the row
    // go away, so the two values mark the edge.
    health.coalescedFPS = 3;
    health.decoderImplementation = "<b>dec</b>";
    source.healths["camera-1"] = health;
    source.batteries["camera-1"] = CameraBatteryInfo{40, true, std::nullopt, std::nullopt, {}};
    card->resize(900, 600);
    // Low on the screen, so that the details have room above the icon only.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    card->move(screen.left(), screen.bottom() - 150);
    card->show();
    source.changed();
    settle();
    QApplication::processEvents();
    auto* row = card->row("camera-1");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->healthButton()->isVisibleTo(card.get()));
    EXPECT_EQ(row->healthDetails(), nullptr);
    row->healthButton()->click();
    // Kept so that the test can tell later whether this same widget was updated or a new one was
    // built.
    auto* details = row->healthDetails();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->width(), 310);
    const auto* popover = details->parentWidget();
    EXPECT_LE(popover->geometry().bottom(), row->healthButton()->mapToGlobal(QPoint(0, 0)).y())
        << "above the icon";
    const auto texts = details->rowTexts();
    ASSERT_EQ(texts.size(), 13u) << "ten figures, busy, and the phone's two rows";
    EXPECT_EQ(texts[2], (std::pair<QString, QString>{"Decoded FPS", "30"}));
    EXPECT_EQ(texts[9], (std::pair<QString, QString>{"Decoder", "<b>dec</b>"}));
    EXPECT_EQ(texts[10].first, "Receiver");
    EXPECT_EQ(texts[11], (std::pair<QString, QString>{"Phone battery", "40% / charging"}));
    for (auto* label : details->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }

    source.healths["camera-1"].decodedFPS = 12;
    source.healths["camera-1"].coalescedFPS = 2.99;
    source.changed();
    settle();
    ASSERT_EQ(row->healthDetails(), details) << "the open pop-over follows the record";
    EXPECT_EQ(details->rowTexts()[2].second, "12");
    EXPECT_EQ(details->row("Receiver"), nullptr);
    // No record any more: the details close.
    source.healths.erase("camera-1");
    source.changed();
    settle();
    EXPECT_EQ(row->healthDetails(), nullptr);
}

TEST_F(CamerasCardTest, EmptyStateOffersTheDemoOnlyWhileItIsStopped) {
    // With no slots left the card offers pairing and the demo.
    source.slotList.clear();
    card->refresh();
    auto* pair = card->findChild<QPushButton*>("cameras.pair");
    auto* tryDemo = button("cameras.tryDemo");
    EXPECT_TRUE(pair->isVisibleTo(card.get()));
    EXPECT_FALSE(pair->isEnabled());  // no pairing sheet yet
    EXPECT_TRUE(tryDemo->isVisibleTo(card.get()));
    EXPECT_EQ(card->findChild<QLabel*>("cameras.count")->text(), "0/0 online");
    // Starting the demo takes its own offer away. The demo button then stops it, and the offer
    // comes back.
    tryDemo->click();
    settle();
    EXPECT_TRUE(demo.isRunning());
    EXPECT_FALSE(tryDemo->isVisibleTo(card.get()));
    button("cameras.demo")->click();
    settle();
    EXPECT_FALSE(demo.isRunning());
    EXPECT_TRUE(tryDemo->isVisibleTo(card.get()));
}

TEST(CameraMetadataSheetTest, TagsCommitOnReturnAndSaveKeepsTheTypedName) {
    testing::testApplication();
    auto slot =
        FakeCameraPanelSource::makeSlot("camera-7", "Phone", CameraSourceKind::wifi, {"wide"});
    // The known tag Wide is already carried as wide, so crowd is what keeps the suggestions
    // visible.
    CameraMetadataSheet sheet(slot, {"crowd", "Wide"});
    EXPECT_EQ(sheet.width(), 420);
    EXPECT_TRUE(sheet.suggestions()->isVisibleTo(&sheet));
    sheet.tagField()->setText(" stage ");
    // Return in the tag field adds the trimmed tag and empties the field. In the name field,
    // below, it does not close the sheet: the result stays 0.
    QTest::keyClick(sheet.tagField(), Qt::Key_Return);
    EXPECT_EQ(sheet.tags(), (std::vector<std::string>{"wide", "stage"}));
    EXPECT_TRUE(sheet.tagField()->text().isEmpty());
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);  // nothing
    EXPECT_EQ(sheet.result(), 0);
    sheet.nameField()->setText("  Stage cam ");
    // Typed but not confirmed with Return. Saving has to commit it as well, or the typed tag would
    // be lost.
    sheet.tagField()->setText("crowd");
    sheet.save();
    EXPECT_EQ(sheet.result(), CameraMetadataSheet::saved);
    // The sheet hands the name on with its spaces, so whoever reads it gets exactly what was
    // typed.
    EXPECT_EQ(sheet.displayName(), "  Stage cam ");
    EXPECT_EQ(sheet.tags(), (std::vector<std::string>{"wide", "stage", "crowd"}));

    CameraMetadataSheet forgetting(slot, {});
    std::string message;
    // Takes the place of the question: it keeps the message for the check below and agrees, so
    // that forget runs to its end.
    forgetting.confirmForget = [&](const QString&, const QString& text) {
        message = text.toStdString();
        return true;
    };
    forgetting.forget();
    EXPECT_EQ(forgetting.result(), CameraMetadataSheet::forgotten);
    EXPECT_EQ(message,
              "This removes the saved name, tags, and source record for Phone, "
              "disconnects it, and blocks it until you re-admit it.");
}

}  // namespace
}  // namespace lumetra
