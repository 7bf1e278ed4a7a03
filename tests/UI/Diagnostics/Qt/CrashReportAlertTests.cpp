/*
 * Checks that a prompt's offer becomes a window-modal message box, that its buttons carry the
 * answer back to the prompt, and that the installed window defaults reach the clipboard, the
 * alerts and a real mail handler. An alert is attached to the prompt first and the window reported
 * as appeared afterwards, so the box arises from the change of the offer. Time comes from a manual
 * queue, while boxes and external processes need the Qt event loop to run. The default contact
 * actions are shared state, so tests that install them also reset them.
 */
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

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace lumetra {
namespace {

using Outcome = CrashCapture::PreviousSessionOutcome;

// Presses the first button whose text matches exactly. With no match it records a failure and lets
// the test go on.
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
    // Members are built in declaration order and a QWidget needs an existing QApplication, so this
    // has to stay above window.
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
    // Kept apart from make so that a test can attach the alert before the offer is evaluated.
    void appear(CrashReportPrompt& prompt) {
        prompt.windowAppeared([this] { return live; },
                              [this](std::function<void()> done) {
                                  // The export finishes within the call, so Send Report can go on
                                  // to openContact without a held step.
                                  ++exports;
                                  done();
                              });
    }
};

TEST_F(AlertTest, TheAlertShowsTheOfferAndItsButtonsAnswerIt) {
    const auto prompt = make(Outcome::crashed("crash-a.log"));
    window.show();
    CrashReportAlert alert(prompt, window);
    // Nothing is offered until the window has appeared, so the alert exists without a box.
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
    // The box may need the event loop to go away, so the loop runs until the pointer is null. The
    // reference box is not used after the click.
    EXPECT_TRUE(testing::runUntil([&] { return alert.alert() == nullptr; }));
    EXPECT_EQ(exports, 1);
    EXPECT_EQ(opened, std::vector<std::string>{"crash-a.log"});
    EXPECT_EQ(defaults.string(CrashReportPrompt::acknowledgedKey), "crash-a.log");
}

TEST_F(AlertTest, NotNowAndDontAskAgainAnswerWithoutMail) {
    // The order matters: Don't Ask Again sets the disabled flag, which would keep a later round
    // from getting any offer.
    for (const QString button : {"Not Now", "Don't Ask Again"}) {
        // Both rounds use crash-b.log, so the answer of the first has to be removed or the second
        // would find the record already acknowledged.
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
    // The first five seconds pass with the show still live and must not use up the offer; the next
    // five, with live false, bring the box.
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
    // The search covers only children of window, so finding the box also proves it was parented to
    // the widget the callback returns.
    auto* box = window.findChild<QMessageBox*>("exportFailedAlert");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), "Export Support Bundle failed");
    EXPECT_EQ(box->informativeText().toStdString(), "zipFailed(1)");
    click(*box, "OK");

    // Installing the defaults also reached SupportContact's shared actions: this alert shows up as
    // a child of the same window.
    SupportContact::defaultActions().alert(SupportContact::noMailMessage());
    auto* noMail = window.findChild<QMessageBox*>("noMailAlert");
    ASSERT_NE(noMail, nullptr);
    EXPECT_EQ(noMail->windowTitle().toStdString(), "Contact support");
    click(*noMail, "OK");
    // The shared actions outlive this test while window and queue are locals, so they are reset
    // before those go out of scope.
    SupportContact::setDefaultActions({});
    actions->drainWork();
}

// Writes a file, its folder made first.
void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete and no
    // longer open for writing when it is read or executed.
    std::ofstream(file) << text;
}

// The mail link goes through real xdg-open to the handler a private mimeapps.list names (a
// script that keeps its argument); without a handler the address is copied and the alert shows.
TEST(DiagnosticsWindowDefaults, TheMailLinkReachesTheHandlerOfAPrivateMimeappsList) {
    // xdg-open asks a handler only on a desktop with a display; Qt itself stays offscreen. Set
    // before the application object and its threads exist (each test runs in its own process).
    // The entry sits in a data folder of the test's own: xdg-open splits the test host's data
    // home at its space.
    testing::TempDir folder;
    // The last argument of setenv decides about existing values: 0 keeps a DISPLAY that is already
    // set, 1 replaces XDG_DATA_DIRS. This folder is listed ahead of /usr/share, which stays
    // reachable for the system's own entries.
    const auto share = folder / "share";
    ::setenv("DISPLAY", ":97", 0);
    ::setenv("XDG_DATA_DIRS", (share.string() + ":/usr/share").c_str(), 1);
    QApplication& application = testing::testApplication();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // The null check comes first because config is turned into a path below, and a null pointer
    // must not get there. Skipping here also means that no mimeapps.list has been written yet.
    if (config == nullptr || std::system("command -v xdg-open >/dev/null") != 0) {
        GTEST_SKIP() << "no private XDG folders or no xdg-utils";
    }
    const auto received = folder / "mail.txt";
    const auto script = folder / "record-mail.sh";
    // The script writes to a .part file and renames it, so the wait below never finds a
    // half-written mail.txt. printf '%s' adds no newline, which lets the result be compared
    // exactly with the URL.
    writeFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + received.string() + ".part'\nmv '" +
                          received.string() + ".part' '" + received.string() + "'\n");
    // The desktop entry runs the script directly, so it needs the execute bit.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const auto entry = share / "applications" / "lumetra-test-mail.desktop";
    const auto mimeapps = std::filesystem::path(config) / "mimeapps.list";
    // %u stands for the single URL handed over, which becomes the script's first argument.
    writeFile(entry, "[Desktop Entry]\nType=Application\nName=Test Mail\nExec=" + script.string() +
                         " %u\nMimeType=x-scheme-handler/mailto;\n");
    // The handler is named by the entry's file name alone; it is found through the applications
    // folder under share.
    writeFile(mimeapps,
              "[Default Applications]\nx-scheme-handler/mailto=lumetra-test-mail.desktop\n");

    ManualMainQueue queue;
    QWidget window;
    window.show();
    auto actions = DiagnosticsActions::make(queue);
    installDiagnosticsWindowDefaults(*actions, queue, [&]() -> QWidget* { return &window; });
    const std::string record = "crash-2026-12-17T02-41-21.000Z.log";
    EXPECT_EQ(SupportContact::open(record), SupportContact::Outcome::openedMail);
    // The handler is a separate process and may finish after open returns, so the test polls every
    // 20 ms for at most 10 seconds. If time runs out, the missing file reads as an empty string
    // and the comparison below fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(received) && std::chrono::steady_clock::now() < deadline) {
        application.processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(received);
    const std::string url((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(url, SupportContact::currentMailURL(record));
    EXPECT_TRUE(url.starts_with("mailto:" + SupportContact::supportAddress() + "?subject=")) << url;
    EXPECT_NE(url.find(record), std::string::npos) << "the body names the record: " << url;
    EXPECT_EQ(url.find('+'), std::string::npos) << "\"+\" is written %2B: " << url;

    // No handler: the address on the clipboard and the alert.
    std::filesystem::remove(mimeapps);
    // The entry goes along with the list because it declares the mailto type itself and could
    // still be picked without the list.
    std::filesystem::remove(entry);
    EXPECT_EQ(SupportContact::open(record), SupportContact::Outcome::copiedAddress);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), SupportContact::supportAddress());
    auto* noMail = window.findChild<QMessageBox*>("noMailAlert");
    ASSERT_NE(noMail, nullptr);
    EXPECT_EQ(noMail->informativeText().toStdString(), SupportContact::noMailMessage());
    click(*noMail, "OK");
    SupportContact::setDefaultActions({});
    actions->drainWork();
}

}  // namespace
}  // namespace lumetra
