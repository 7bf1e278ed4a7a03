#include "Media/DemoSource.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/Qt/EventLoopProgram.h"
#include "TestSupport/Qt/TestApplication.h"
#include "TestSupport/TempDir.h"
#include "UI/App/Qt/AppMenus.h"
#include "UI/App/Qt/MainWindow.h"
#include "UI/App/Qt/RunningApplication.h"
#include "UI/Onboarding/OnboardingState.h"
#include "UI/Onboarding/Qt/OnboardingSheet.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {
namespace {

using testing::clickOn;
using testing::pointerAt;
using testing::RunningApplication;
using testing::runUntil;
using testing::xdotool;

OnboardingSheet* openSheet() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* sheet = qobject_cast<OnboardingSheet*>(window); sheet && sheet->isVisible()) {
            return sheet;
        }
    }
    return nullptr;
}

// The sheet's window asked to close, as a title bar's close button asks.
bool closeRequest(const QWidget& window) {
    return testing::runBesideEventLoop("python3",
                                       {QString(LUMETRA_TEST_PEERS_DIR) + "/x11_close_request.py",
                                        QString::number(window.winId())})
               .status == 0;
}

// The Help menu opens from a click on its title and closes on Escape.
void expectTheMenuAnswers(MainWindow& window, AppMenus& menus) {
    QMenuBar* bar = window.menuBar();
    const QRect title = bar->actionGeometry(menus.helpMenu()->menuAction());
    ASSERT_TRUE(xdotool(pointerAt(bar, title.center()) + QStringList{"click", "1"}));
    EXPECT_TRUE(runUntil([&] { return menus.helpMenu()->isVisible(); }));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_TRUE(runUntil([&] { return !menus.helpMenu()->isVisible(); }));
}

bool activate(QWidget& window) {
    window.activateWindow();
    return runUntil([&] { return window.isActiveWindow(); });
}

// Every way out of the first-run onboarding closes it at once, bare and under a window manager:
// Done on the last step and Skip clicked where they are drawn, Return and Escape pressed,
// Try Demo Mode, and the window's close request. The menus answer while it is open and after;
// Help → Show Onboarding… opens it again, and Ctrl+Q quits from it.
TEST(OnboardingWaysOut, EveryWayClosesTheSheetAtOnceAndQuitStaysInReach) {
    testing::testApplication();
    if (QGuiApplication::platformName() != "xcb") {
        GTEST_SKIP() << "runs on an X server (OnboardingWaysOut.UnderXvfb, .UnderOpenbox)";
    }
    ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty());
    RunningApplication running({}, {}, true);
    OnboardingState& state = *running.app->onboarding();
    MainWindow& window = running.scenes->mainWindow();
    AppMenus& menus = running.scenes->menus();
    ASSERT_TRUE(runUntil([] { return openSheet() != nullptr; })) << "shown at the first launch";
    expectTheMenuAnswers(window, menus);

    // Looked up on each poll: a step change retires the footer's buttons for new ones.
    const auto button = [](OnboardingSheet& sheet, const char* name) -> QAbstractButton* {
        QPointer<QAbstractButton> found;
        const bool shown = runUntil([&] {
            found = sheet.findChild<QAbstractButton*>(name);
            return found && found->isVisible();
        });
        return shown ? found.data() : nullptr;
    };
    struct Way {
        const char* name;
        std::function<bool(OnboardingSheet&)> leave;
    };
    const std::vector<Way> ways{
        {"Done",
         [&](OnboardingSheet& sheet) {
             sheet.setStep(3);
             auto* done = button(sheet, "onboarding.next");
             return done != nullptr && done->text() == "Done" && clickOn(done);
         }},
        {"Skip",
         [&](OnboardingSheet& sheet) {
             auto* skip = button(sheet, "onboarding.skip");
             return skip != nullptr && clickOn(skip);
         }},
        {"Return on the last step",
         [&](OnboardingSheet& sheet) {
             sheet.setStep(3);
             return activate(sheet) && xdotool({"key", "Return"});
         }},
        {"Escape",
         [&](OnboardingSheet& sheet) {
             return activate(sheet) && xdotool({"key", "Escape"});
         }},
        {"Try Demo Mode",
         [&](OnboardingSheet& sheet) {
             auto* demo = button(sheet, "onboarding.demo");
             return demo != nullptr && clickOn(demo);
         }},
        {"close request", [&](OnboardingSheet& sheet) { return closeRequest(sheet); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        if (openSheet() == nullptr) {
            menus.helpAction("Show Onboarding…")->trigger();
        }
        QPointer<OnboardingSheet> sheet;
        ASSERT_TRUE(runUntil([&] {
            sheet = openSheet();
            return sheet && sheet->windowHandle() && sheet->windowHandle()->isExposed();
        }));
        UserDefaults::shared().remove(OnboardingState::completionKey());
        ASSERT_TRUE(way.leave(*sheet));
        EXPECT_TRUE(runUntil([&] { return !sheet || !sheet->isVisible(); })) << "still open";
        EXPECT_FALSE(state.isPresented());
        EXPECT_EQ(UserDefaults::shared().boolean(OnboardingState::completionKey()), true);
        EXPECT_TRUE(runUntil([&] { return sheet.isNull(); })) << "closed for good";
        expectTheMenuAnswers(window, menus);
    }
    DemoSource::shared().stop();

    // Quit from the open sheet: Ctrl+Q reaches the application's Quit.
    menus.helpAction("Show Onboarding…")->trigger();
    QPointer<OnboardingSheet> sheet;
    ASSERT_TRUE(runUntil([&] { return (sheet = openSheet()) != nullptr; }));
    ASSERT_TRUE(activate(*sheet));
    testing::TempDir folder;
    std::optional<testing::ChildProgram> keys;
    QTimer::singleShot(0, [&] { keys.emplace("xdotool", std::vector<std::string>{"key", "ctrl+q"},
                                             folder.path()); });
    EXPECT_EQ(testing::testApplication().exec(), 0);
    ASSERT_TRUE(keys && keys->wait(30));
    EXPECT_EQ(running.log,
              (std::vector<std::string>{"flush persistence", "stop server", "server stopped"}));
}

}  // namespace
}  // namespace lumetra
