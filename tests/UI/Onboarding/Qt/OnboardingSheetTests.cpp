/*
 * Drives the onboarding sheet with key presses, button clicks and changes of connected cameras,
 * then checks what it shows and stores. The fixture owns the state, the receiver double and the
 * manual queue that the sheet points to. A change in the receiver reaches the sheet only after the
 * queue and the Qt events have run, which is what settle does. Leaving the sheet, in contrast, is
 * checked without settling, since it must take effect at once.
 */
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/ReceiverSettings.h"
#include "TestSupport/FakePairingSource.h"
#include "TestSupport/Qt/TestApplication.h"
#include "TestSupport/TempDir.h"
#include "UI/Kit/Qt/ChipButton.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Onboarding/OnboardingState.h"
#include "UI/Onboarding/Qt/OnboardingSheet.h"
#include "UI/Pairing/Qt/PairingQRCard.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace lumetra {
namespace {

// Stands in for the receiver's settings and is also the source of their change signal. It knows no
// paired names, so a live camera appears under its raw identity.
struct RoomDouble final : ReceiverSettings, ObservableObject {
    std::set<std::string, std::less<>> connected;
    std::vector<CameraCaptureOption> availableCaptureOptions() const override { return {}; }
    std::optional<CameraCaptureOption> selectedCapture() const override { return {}; }
    void setSelectedCapture(std::optional<CameraCaptureOption>) override {}
    void handleNetworkChange() override {}
    std::set<std::string, std::less<>> connectedIdentities() const override { return connected; }
    std::optional<std::string> pairedName(const std::string&) const override { return {}; }
    std::optional<std::string> lanIP() const override { return "192.168.1.20"; }
    void setConnected(std::set<std::string, std::less<>> identities) {
        // The signal goes out before the set changes, so a listener that reads the identities at
        // once gets the old ones. The sheet has to read them later, from the queue.
        publishChange();
        connected = std::move(identities);
    }
};

struct OnboardingSheetTest : ::testing::Test {
    // The members are constructed before this body runs, so the queue already exists when the test
    // thread adopts it.
    OnboardingSheetTest() {
        testing::testApplication();
        queue.adoptCurrentThread();
    }
    lumetra::testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    ManualMainQueue queue;
    OnboardingState state{defaults};
    RoomDouble room;
    int demoStarts = 0;
    // The pointers refer to members of the fixture, which outlive a sheet created inside a test
    // body.
    OnboardingSheet::Inputs inputs() {
        OnboardingSheet::Inputs in;
        in.state = &state;
        in.receiver = &room;
        in.receiverChanges = &room;
        in.startDemo = [this] { ++demoStarts; };
        in.queue = &queue;
        return in;
    }
    // The queue goes first, because its tasks may rebuild widgets and post Qt events, which the
    // second call then handles.
    void settle() {
        queue.runUntilIdle();
        QApplication::processEvents();
    }
    // A missing widget and a hidden one both count as not shown. Visibility also depends on the
    // parents, so the sheet itself must have been shown first.
    static bool shown(QWidget& sheet, const char* name) {
        auto* widget = sheet.findChild<QWidget*>(name);
        return widget != nullptr && widget->isVisible();
    }
};

TEST_F(OnboardingSheetTest, ReturnAdvancesBackReturnsAndDoneCompletesOnTheLastStep) {
    ASSERT_TRUE(state.isPresented());
    OnboardingSheet sheet(inputs());
    sheet.show();
    settle();
    EXPECT_EQ(sheet.size(), QSize(620, 480));
    EXPECT_TRUE(shown(sheet, "onboarding.skip"));
    EXPECT_TRUE(shown(sheet, "onboarding.next"));
    EXPECT_FALSE(shown(sheet, "onboarding.back"));
    // Three presses go from step 0 to step 3. Reaching the last step completes nothing yet; it
    // takes one more Return there.
    for (int step = 1; step <= 3; ++step) {
        QTest::keyClick(&sheet, Qt::Key_Return);
        settle();
        EXPECT_EQ(sheet.step(), step);
    }
    EXPECT_TRUE(state.isPresented());
    EXPECT_EQ(sheet.findChild<QAbstractButton*>("onboarding.next")->text(), "Done");
    sheet.findChild<QAbstractButton*>("onboarding.back")->click();
    settle();
    EXPECT_EQ(sheet.step(), 2);
    sheet.setStep(3);
    settle();
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(state.isPresented());
    EXPECT_EQ(defaults.boolean(OnboardingState::completionKey()), true);
}

TEST_F(OnboardingSheetTest, EscapeAndTryDemoModeComplete) {
    {
        OnboardingSheet sheet(inputs());
        sheet.show();
        settle();
        sheet.setStep(2);
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_FALSE(state.isPresented());
    }
    // The first sheet has already stored completion, so the guide is presented again by hand. The
    // new sheet starts at step 0 and not at the step where the other was left.
    state.setPresented(true);
    OnboardingSheet sheet(inputs());
    sheet.show();
    settle();
    EXPECT_EQ(sheet.step(), 0);
    sheet.findChild<QAbstractButton*>("onboarding.demo")->click();
    EXPECT_EQ(demoStarts, 1);
    EXPECT_FALSE(state.isPresented());
}

// Each way out stores completion and hides the sheet in the same turn, with nothing else to run;
// the sheet blocks no other window.
TEST_F(OnboardingSheetTest, EveryWayOutHidesTheSheetAtOnce) {
    struct Way {
        const char* name;
        int step;
        std::function<void(OnboardingSheet&)> leave;
    };
    const auto click = [](const char* name) {
        // The button is looked up when the way is tried, because the sheet does not exist yet when
        // the table is built.
        return [name](OnboardingSheet& sheet) { sheet.findChild<QAbstractButton*>(name)->click(); };
    };
    const std::vector<Way> ways{
        {"Done", 3, click("onboarding.next")},
        {"Skip", 1, click("onboarding.skip")},
        {"Try Demo Mode", 0, click("onboarding.demo")},
        {"Return", 3, [](OnboardingSheet& sheet) { QTest::keyClick(&sheet, Qt::Key_Return); }},
        {"Escape", 2, [](OnboardingSheet& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
        {"close request", 1, [](OnboardingSheet& sheet) { sheet.close(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Undoes what the previous way left behind. With the old flag still stored, a way that
        // failed to write it would pass unnoticed.
        state.setPresented(true);
        defaults.remove(OnboardingState::completionKey());
        OnboardingSheet sheet(inputs());
        EXPECT_EQ(sheet.windowModality(), Qt::NonModal);
        sheet.show();
        sheet.setStep(way.step);
        settle();
        way.leave(sheet);
        // There is deliberately no settle before these checks, so hiding or storing that waited
        // for the queue or an event would fail them.
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_FALSE(state.isPresented());
        EXPECT_EQ(defaults.boolean(OnboardingState::completionKey()), true);
    }
}

TEST_F(OnboardingSheetTest, StepFourTurnsLiveForACameraOtherThanTheDemo) {
    OnboardingSheet sheet(inputs());
    sheet.show();
    sheet.setStep(3);
    settle();
    // The demo source is connected but does not count as live, so the waiting text stays, with the
    // web size of 150 and no IP line.
    room.setConnected({"demo-source"});
    settle();
    EXPECT_TRUE(shown(sheet, "onboarding.waiting"));
    EXPECT_EQ(sheet.findChild<QWidget*>("onboarding.qr")->width(), 150);
    EXPECT_FALSE(shown(sheet, "onboarding.ip"));

    // Next to the demo, bench-1 turns the step live and the code shrinks to 140. When only the
    // demo is left, the step returns to waiting.
    room.setConnected({"demo-source", "bench-1"});
    settle();
    auto* name = sheet.findChild<QLabel*>("onboarding.live.name");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->text().startsWith("bench-1 is live."));
    EXPECT_EQ(sheet.findChild<QWidget*>("onboarding.qr")->width(), 140);

    room.setConnected({"demo-source"});
    settle();
    EXPECT_TRUE(shown(sheet, "onboarding.waiting"));
    // The card's Native switch: the native size and the IP line.
    sheet.setPairingMode(OnboardingSteps::PairingMode::native);
    settle();
    EXPECT_EQ(sheet.findChild<QWidget*>("onboarding.qr")->width(), 170);
    EXPECT_TRUE(shown(sheet, "onboarding.ip"));
}

// With the pairing codes, step 4 shows the real card; rebuilt for the receiver's changes, the
// code never leaves the screen.
TEST_F(OnboardingSheetTest, StepFourShowsThePairingCardThroughRebuilds) {
    auto pairing = std::make_shared<testing::FakePairingSource>();
    pairing->current = testing::FakePairingSource::readyFacts();
    auto in = inputs();
    in.pairing = pairing;
    OnboardingSheet sheet(std::move(in));
    sheet.show();
    sheet.setStep(3);
    settle();
    auto* card = sheet.findChild<PairingQRCard*>("onboarding.qr");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->side(), 150);
    EXPECT_EQ(card->mode(), PairingQRCardModel::Mode::web);
    // The number of cards on screen: 1 while the step shows its code. The separate visibility list
    // records each appearance as true and each disappearance as false.
    EXPECT_EQ(pairing->visible, 1);
    // A change that leaves the live camera as it was redraws nothing: Done stays the button the
    // pointer may be pressing.
    QPointer<QAbstractButton> done = sheet.findChild<QAbstractButton*>("onboarding.next");
    room.setConnected({"demo-source"});
    settle();
    EXPECT_EQ(sheet.findChild<QAbstractButton*>("onboarding.next"), done.data());
    EXPECT_EQ(pairing->visibility, (std::vector<bool>{true}));
    room.setConnected({"demo-source", "bench-1"});
    settle();
    EXPECT_EQ(pairing->visible, 1);
    // The new card came on screen before the old one left.
    EXPECT_EQ(pairing->visibility, (std::vector<bool>{true, true, false}));
    room.setConnected({"demo-source"});
    settle();

    // The card's Native chip switches the step's mode.
    sheet.findChild<PairingQRCard*>("onboarding.qr")->chooseMode(PairingQRCardModel::Mode::native);
    settle();
    EXPECT_EQ(sheet.pairingMode(), OnboardingSteps::PairingMode::native);
    EXPECT_EQ(sheet.findChild<PairingQRCard*>("onboarding.qr")->side(), 170);
    EXPECT_TRUE(shown(sheet, "onboarding.ip"));
    // Step 2 has no card, so leaving step 3 must bring the count back to 0.
    sheet.setStep(2);
    settle();
    EXPECT_EQ(pairing->visible, 0);
}

}  // namespace
}  // namespace lumetra
