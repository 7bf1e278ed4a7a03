/*
 * Drives the pairing card, the pairing sheet and the control panel as real Qt widgets over a fake
 * source of pairing facts. A test edits the facts through change(), calls settle() so that queued
 * work and Qt events run, then finds widgets by object name and checks what they show. The fake
 * counts retries and visible codes, which is how the tests see what the widgets report back. Where
 * zbarimg is installed, the drawn code is grabbed to a picture and read back, so the pixels are
 * checked and not only the address behind them.
 */
#include "Pairing/QRGenerator.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/FakePairingSource.h"
#include "TestSupport/Qt/TestApplication.h"
#include "TestSupport/TempDir.h"
#include "UI/App/Qt/ControlPanel.h"
#include "UI/Kit/Qt/ChipButton.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Pairing/Qt/PairingQRCard.h"
#include "UI/Pairing/Qt/PairingSheet.h"
#include "UI/Preview/Qt/OperatorStatusChipView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <filesystem>

namespace lumetra {
namespace {

using Mode = PairingQRCardModel::Mode;
using TileKind = PairingQRCardModel::Tile::Kind;

using testing::FakePairingSource;

PairingFacts readyFacts() {
    return FakePairingSource::readyFacts();
}

// Cards and sheets are built in the test bodies, so they are destroyed before the queue and the
// source they were given.
struct PairingViewsTest : ::testing::Test {
    PairingViewsTest() {
        // Qt needs its application object before the first QWidget is made, so this comes before
        // all else.
        testing::testApplication();
        queue.adoptCurrentThread();
        source->current = readyFacts();
        source->code = QRGenerator::make("lumetra://pair?i=10.77.0.2&x=8443&c=code", 320);
    }
    // Queue work can cause Qt events and Qt events can post to the queue, so the two are drained
    // in turn. Three rounds cover a short chain of such hops; a longer one would need more.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            queue.runUntilIdle();
            QApplication::processEvents();
        }
    }
    // Searches all descendants, hidden ones too, and gives null when none has both the name and
    // the type T. Callers that dereference the result at once rely on the widget being there.
    template <typename T = QWidget>
    static T* probe(QWidget& root, const char* name) {
        return root.findChild<T*>(name);
    }
    // False covers three cases: no such widget, a hidden widget, and a widget inside a hidden
    // parent.
    static bool shown(QWidget& root, const char* name) {
        auto* widget = root.findChild<QWidget*>(name);
        return widget != nullptr && widget->isVisible();
    }
    // The code read back from the rendered widget by zbarimg; none when it is missing.
    std::optional<std::string> decode(QWidget& widget) {
        if (testing::runProgram("zbarimg", {"--version"}).status != 0) {
            return std::nullopt;
        }
        const auto path = (folder.path() / "card.png").string();
        // The .png suffix selects the picture format. A later call in the same test overwrites the
        // file.
        EXPECT_TRUE(widget.grab().save(QString::fromStdString(path)));
        // With --raw, zbarimg leaves out the symbology name it otherwise prints before the data,
        // so the text compares directly with a link.
        const auto run = testing::runProgram("zbarimg", {"--quiet", "--raw", path});
        EXPECT_EQ(run.status, 0) << run.errors;
        std::string text = run.output;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        return text;
    }

    testing::TempDir folder;
    ManualMainQueue queue;
    std::shared_ptr<FakePairingSource> source = std::make_shared<FakePairingSource>();
};

TEST_F(PairingViewsTest, TheWebCodeReadsBackAsTheJoinAddressAndFollowsIt) {
    // Without the program decode() gives nullopt, which equals no address, so the comparisons
    // below would fail instead of being skipped.
    if (testing::runProgram("zbarimg", {"--version"}).status != 0) {
        GTEST_SKIP() << "zbarimg is not installed (zbar-tools)";
    }
    PairingQRCard card(source, queue, {});
    card.show();
    settle();
    ASSERT_EQ(card.shownTile().kind, TileKind::image);
    EXPECT_EQ(card.webQR()->width(), 320);
    // Built from the facts: lanIP, the port 8443, and webJoinSecret after "#j=". A browser does
    // not send the fragment in its request.
    EXPECT_EQ(decode(*probe(card, "pairing.qr")),
              "https://10.77.0.2:8443/#j=Zm9vYmFyYmF6cXV4cXV1eA");

    // A new address and secret remake the image.
    source->change([this] {
        source->current.lanIP = "10.99.0.7";
        source->current.webJoinSecret = "bmV3c2VjcmV0";
    });
    settle();
    EXPECT_EQ(card.webQRAddress(), "https://10.99.0.7:8443/#j=bmV3c2VjcmV0");
    EXPECT_EQ(decode(*probe(card, "pairing.qr")), "https://10.99.0.7:8443/#j=bmV3c2VjcmV0");

    // The native code is the receiver's own image.
    card.chooseMode(Mode::native);
    settle();
    EXPECT_EQ(decode(*probe(card, "pairing.qr")), "lumetra://pair?i=10.77.0.2&x=8443&c=code");
}

// One card goes through all the states in turn, and each step starts from the mode and facts the
// one before it left, so the steps cannot be reordered freely.
TEST_F(PairingViewsTest, StatesOfTheCard) {
    std::vector<Mode> told;
    PairingQRCard::Options options;
    options.initialMode = Mode::native;
    // Less than the minimum below, so the minimum wins and the side comes out as 200.
    options.size = 180;
    options.minSize = 200;
    options.onModeChange = [&](Mode mode) { told.push_back(mode); };
    PairingQRCard card(source, queue, options);
    card.show();
    settle();
    EXPECT_EQ(card.side(), 200);
    EXPECT_EQ(probe(card, "pairing.qr")->size(), QSize(200, 200));
    EXPECT_EQ(card.shownTile().kind, TileKind::image);
    EXPECT_FALSE(shown(card, "pairing.caption.address"));  // native: no caption
    EXPECT_FALSE(shown(card, "pairing.retry"));
    EXPECT_FALSE(shown(card, "pairing.rescan"));

    // The chips switch the mode and tell the creator.
    probe<QAbstractButton>(card, "pairing.mode.web")->click();
    settle();
    EXPECT_EQ(card.mode(), Mode::web);
    // A single entry: starting in native mode is not reported, only the switch is.
    EXPECT_EQ(told, std::vector<Mode>{Mode::web});
    EXPECT_TRUE(shown(card, "pairing.caption.address"));
    // The caption stops before the fragment, so the join secret is not spelled out under the code.
    EXPECT_EQ(probe<QLabel>(card, "pairing.caption.address")->text(), "https://10.77.0.2:8443/");
    EXPECT_EQ(probe<QLabel>(card, "pairing.caption.cert")->text(),
              "cert AB:CD:EF:01\u2026E4:F5:06:17");

    // A published failure: unavailable in native mode too, the red dot and Retry.
    source->change([this] { source->current.tlsFailure = "openssl req failed: x"; });
    settle();
    card.chooseMode(Mode::native);
    // Read without settle(): the tile follows the mode as soon as chooseMode() returns.
    EXPECT_EQ(card.shownTile().text, "Web camera unavailable");
    ASSERT_TRUE(shown(card, "pairing.retry"));
    probe<QAbstractButton>(card, "pairing.retry")->click();
    EXPECT_EQ(source->retries, 1);
    EXPECT_NE(probe(card, "pairing.status")->accessibleName().indexOf("TLS setup failed"), -1);

    // No network beats the failure, in both modes.
    source->change([this] { source->current.hasNetwork = false; });
    settle();
    // tlsFailure is still set from the step before, so both reasons hold here and the text tells
    // which one wins.
    EXPECT_EQ(card.shownTile().text, "No network");

    // Rescan shows with the hint and clears it.
    source->change([this] {
        // Starting again from ready facts drops the failure and the missing network, leaving the
        // hint as the only difference.
        source->current = readyFacts();
        source->current.networkChangedHint = true;
    });
    settle();
    ASSERT_TRUE(shown(card, "pairing.rescan"));
    probe<QAbstractButton>(card, "pairing.rescan")->click();
    settle();
    EXPECT_FALSE(shown(card, "pairing.rescan"));

    // NO PHONE under the code while no phone got through.
    EXPECT_FALSE(shown(card, "chip.noContact"));
    EXPECT_EQ(probe(card, "chip.rescan"), nullptr);  // no other chip's name on the card
    source->change([this] { source->current.reachability = PairingReachability::noContact({}); });
    settle();
    ASSERT_TRUE(shown(card, "chip.noContact"));
    EXPECT_EQ(probe<OperatorStatusChipView>(card, "chip.noContact")->chip().label, "NO PHONE");
}

// Showing is noted at once, hiding only when queued work runs. That delay is what lets a hide and
// a show within one turn cancel out.
TEST_F(PairingViewsTest, TheCardCountsAsVisibleOnlyWhileOnScreen) {
    {
        PairingQRCard card(source, queue, {});
        EXPECT_EQ(source->visible, 0);
        card.show();
        EXPECT_EQ(source->visible, 1);
        card.hide();
        settle();
        EXPECT_EQ(source->visible, 0);
        card.show();
        // Hidden and shown again within a turn, the code never left the screen.
        card.hide();
        card.show();
        settle();
        EXPECT_EQ(source->visible, 1);
        // A second card taking the first one's place keeps the count up.
        PairingQRCard next(source, queue, {});
        // Shown before the first card is hidden, so the count goes 1, 2, 1 without touching 0.
        next.show();
        card.hide();
        settle();
        EXPECT_EQ(source->visible, 1);
        next.hide();
        settle();
        EXPECT_EQ(source->visible, 0);
        card.show();
    }
    // Destroyed while on screen, it leaves the count.
    settle();
    EXPECT_EQ(source->visible, 0);
    // In order: the first show and hide, the second show (the quick hide and show add nothing),
    // the next card's show, the first card's hide, the next card's hide, the last show, and the
    // destruction.
    EXPECT_EQ(source->visibility,
              (std::vector<bool>{true, false, true, true, false, false, true, false}));
}

TEST_F(PairingViewsTest, TheSheetShowsTheChosenModesColumnAndCloses) {
    QWidget window;
    // The window owns the sheet as its parent, so nothing deletes it here. Closing only hides it:
    // the same object is shown again further down.
    auto* sheet = new PairingSheet(source, queue, &window);
    sheet->show();
    settle();
    EXPECT_EQ(sheet->size(), QSize(620, 410));
    EXPECT_EQ(sheet->displayMode(), Mode::web);
    EXPECT_EQ(sheet->card().side(), 220);
    EXPECT_FALSE(shown(*sheet, "pairing.caption.address"));  // the sheet hides the caption
    EXPECT_TRUE(shown(*sheet, "pairing.column.web"));
    EXPECT_FALSE(shown(*sheet, "pairing.column.native"));
    // The column gives the whole address with its fragment, unlike the card's caption.
    EXPECT_EQ(probe<QTextEdit>(*sheet, "pairing.address")->toPlainText(),
              "https://10.77.0.2:8443/#j=Zm9vYmFyYmF6cXV4cXV1eA");
    // The long address wraps inside the column instead of widening it.
    EXPECT_GT(probe(*sheet, "pairing.address")->height(),
              probe(*sheet, "pairing.address")->fontMetrics().height() + 2);
    EXPECT_NE(probe<QLabel>(*sheet, "pairing.joinsAs.web")->text().indexOf("camera-21"), -1);

    probe<QAbstractButton>(*sheet, "pairing.mode.native")->click();
    settle();
    EXPECT_EQ(sheet->displayMode(), Mode::native);
    EXPECT_TRUE(shown(*sheet, "pairing.column.native"));
    EXPECT_FALSE(shown(*sheet, "pairing.column.web"));
    EXPECT_EQ(probe<QLabel>(*sheet, "pairing.ip")->text(), "10.77.0.2");
    EXPECT_EQ(probe<QLabel>(*sheet, "pairing.room")->text(), "lumetra-room");

    // A pairing moves the identity on at once.
    source->change([this] { source->current.pendingSlotIdentity = "camera-2"; });
    settle();
    EXPECT_NE(probe<QLabel>(*sheet, "pairing.joinsAs.native")->text().indexOf("camera-2"), -1);

    // Escape closes it like the close button; the card leaves the screen with it.
    EXPECT_EQ(source->visible, 1);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    // The sheet is already hidden, but the source hears of it through queued work, so the count is
    // read after settling.
    settle();
    EXPECT_EQ(source->visible, 0);
    sheet->show();
    settle();
    probe<QAbstractButton>(*sheet, "pairing.close")->click();
    EXPECT_FALSE(sheet->isVisible());
    // The button's bounds are found even though the sheet is closed by now.
    EXPECT_TRUE(ProbeAnchor::bounds(sheet, "pairing.close").has_value());
}

TEST_F(PairingViewsTest, TheControlPanelPresentsTheSheetBoundToItsPairingFlag) {
    ControlPanel panel;
    panel.show();
    panel.setPairingOpen(true);  // no factory yet: nothing to open
    EXPECT_FALSE(panel.isPairingOpen());
    int made = 0;
    panel.setPairingSheetFactory([&](QWidget* parent) -> QDialog* {
        ++made;
        return new PairingSheet(source, queue, parent);
    });
    panel.setPairingOpen(true);
    // Raising a flag that is already up does not call the factory again, so made stays 1.
    panel.setPairingOpen(true);
    settle();
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(panel.isPairingOpen());
    EXPECT_TRUE(panel.pairingSheet()->isVisible());
    EXPECT_EQ(source->visible, 1);
    // The panel knows the sheet only as a QDialog. The cast holds because the factory above makes
    // nothing but PairingSheet.
    auto* sheet = static_cast<PairingSheet*>(panel.pairingSheet());
    sheet->card().chooseMode(Mode::native);

    // Escape lowers the flag; opening again starts in web mode.
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(panel.isPairingOpen());
    EXPECT_EQ(source->visible, 0);
    panel.setPairingOpen(true);
    settle();
    // Each opening gets a fresh sheet from the factory, so the native mode chosen on the first one
    // is not carried over.
    EXPECT_EQ(made, 2);
    EXPECT_EQ(static_cast<PairingSheet*>(panel.pairingSheet())->displayMode(), Mode::web);
    panel.setPairingOpen(false);
    settle();
    EXPECT_FALSE(panel.isPairingOpen());
    EXPECT_EQ(source->visible, 0);
}

}  // namespace
}  // namespace lumetra
