#include "UI/Diagnostics/Qt/CrashReportAlert.h"

#include "Diagnostics/DiagnosticsActions.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/Qt/TestApplication.h"
#include "TestSupport/TempDir.h"
#include "UI/Diagnostics/CrashReportPrompt.h"
#include "UI/Diagnostics/Qt/DiagnosticsWindowDefaults.h"
#include "UI/Diagnostics/SupportContact.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Outcome = CrashCapture::PreviousSessionOutcome;

void click(QMessageBox& box, const QString& text) {
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
}

struct AlertTest : ::testing::Test {
    QApplication& application = testing::testApplication();
    testing::TempDir folder;
    UserDefaults defaults{folder / "d.json"};
    ManualMainQueue queue;
    QWidget window;
    bool live = false;
    std::vector<std::string> opened;
    int exports = 0;

    std::shared_ptr<CrashReportPrompt> make(Outcome outcome) {
        testing::testApplication();
        CrashReportPrompt::Actions actions;
        actions.openContact = [this](const std::string& report) { opened.push_back(report); };
        return CrashReportPrompt::make(std::move(outcome), defaults, queue, actions);
    }
    void appear(CrashReportPrompt& prompt) {
        prompt.windowAppeared([this] { return live; },
                              [this](std::function<void()> done) {
                                  ++exports;
                                  done();
                              });
    }
};

TEST_F(AlertTest, TheAlertShowsTheOfferAndItsButtonsAnswerIt) {
    const auto prompt = make(Outcome::crashed("crash-a.log"));
    window.show();
    CrashReportAlert alert(prompt, window);
    EXPECT_EQ(alert.alert(), nullptr);
    appear(*prompt);
    ASSERT_NE(alert.alert(), nullptr);
    QMessageBox& box = *alert.alert();
    EXPECT_EQ(box.text().toStdString(), "LUMETRA quit unexpectedly last time");
    EXPECT_EQ(box.informativeText().toStdString(),
              CrashReportPrompt::message(SupportContact::supportAddress()));
    EXPECT_EQ(box.windowModality(), Qt::WindowModal);
    std::vector<std::string> texts;
    for (QAbstractButton* button : box.buttons()) {
        texts.push_back(button->text().toStdString());
    }
    EXPECT_EQ(texts.size(), 3u);
    click(box, "Send Report");
    EXPECT_TRUE(testing::runUntil([&] { return alert.alert() == nullptr; }));
    EXPECT_EQ(exports, 1);
    EXPECT_EQ(opened, std::vector<std::string>{"crash-a.log"});
    EXPECT_EQ(defaults.string(CrashReportPrompt::acknowledgedKey), "crash-a.log");
}

TEST_F(AlertTest, NotNowAndDontAskAgainAnswerWithoutMail) {
    for (const QString button : {"Not Now", "Don't Ask Again"}) {
        defaults.remove(CrashReportPrompt::acknowledgedKey);
        const auto prompt = make(Outcome::stalled("crash-b.log"));
        CrashReportAlert alert(prompt, window);
        appear(*prompt);
        ASSERT_NE(alert.alert(), nullptr);
        EXPECT_EQ(alert.alert()->text().toStdString(),
                  "LUMETRA stopped responding for a while last time");
        click(*alert.alert(), button);
        EXPECT_TRUE(testing::runUntil([&] { return alert.alert() == nullptr; }));
        EXPECT_EQ(defaults.string(CrashReportPrompt::acknowledgedKey), "crash-b.log");
    }
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(exports, 0);
    EXPECT_EQ(defaults.boolean(CrashReportPrompt::disabledKey), true);
}

TEST_F(AlertTest, ALiveShowHoldsTheAlertBackUntilItEnds) {
    live = true;
    const auto prompt = make(Outcome::crashed("crash-c.log"));
    CrashReportAlert alert(prompt, window);
    appear(*prompt);
    queue.advance(5.0);
    EXPECT_EQ(alert.alert(), nullptr);
    live = false;
    queue.advance(5.0);
    EXPECT_NE(alert.alert(), nullptr);
}

TEST(DiagnosticsWindowDefaults, TheCopyGoesToTheClipboardAndTheFailureAlertShowsTheReason) {
    testing::testApplication();
    ManualMainQueue queue;
    QWidget window;
    window.show();
    auto actions = DiagnosticsActions::make(queue);
    installDiagnosticsWindowDefaults(*actions, queue, [&]() -> QWidget* { return &window; });
    actions->copyAnnouncer = {};
    actions->copyWriter("the report");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "the report");

    actions->failureAnnouncer("zipFailed(1)");
    auto* box = window.findChild<QMessageBox*>("exportFailedAlert");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), "Export Support Bundle failed");
    EXPECT_EQ(box->informativeText().toStdString(), "zipFailed(1)");
    click(*box, "OK");

    SupportContact::defaultActions().alert(SupportContact::noMailMessage());
    auto* noMail = window.findChild<QMessageBox*>("noMailAlert");
    ASSERT_NE(noMail, nullptr);
    EXPECT_EQ(noMail->windowTitle().toStdString(), "Contact support");
    click(*noMail, "OK");
    SupportContact::setDefaultActions({});
    actions->drainWork();
}

}  // namespace
}  // namespace lumetra
