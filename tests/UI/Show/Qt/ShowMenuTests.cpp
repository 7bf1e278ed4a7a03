/*
 * Tests the Show menu, its shortcuts and the closing of the output window, mostly on the whole
 * application built with a few replaced collaborators. A key press or a trigger acts on the
 * application's objects at once, while menu titles and check marks follow through the Qt main
 * queue; that is why those are awaited with settle() or an explicit run of events. The remaining
 * tests use doubles, or just the command table and the menu bar, where each state can be set by
 * hand.
 */
#include "UI/Show/Qt/ShowMenuCommands.h"

#include "Concurrency/FakePowerAssertionProvider.h"
#include "Diagnostics/CrashCapture.h"
#include "LiveStack/StylePipeline.h"
#include "Platform/Desktop/PowerAssertionProvider.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/NotificationCenter.h"
#include "TestSupport/Qt/EventLoopProgram.h"
#include "TestSupport/Qt/TestApplication.h"
#include "UI/App/AppTerminationHooks.h"
#include "UI/App/LumetraApp.h"
#include "UI/App/Qt/AppMenus.h"
#include "UI/App/Qt/AppScenes.h"
#include "UI/App/Qt/MainWindow.h"
#include "UI/App/Qt/QtMainQueue.h"
#include "UI/App/Qt/QuitController.h"
#include "UI/Onboarding/OnboardingState.h"
#include "UI/Output/OutputCloseConfirmation.h"
#include "UI/Show/ShowCommandDoubles.h"
#include "UI/Show/ShowCommandTable.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// Takes requests and never answers them, so no assertion is ever granted and the tests leave the
// machine's power settings alone.
class SilentPowerProvider final : public PowerAssertionProvider {
public:
    void create(Kind, const std::string&, Granted) override {}
    void release(AssertionID) override {}
};

// Runs Qt's events until the condition holds or a second has passed.
bool settle(const std::function<bool()>& condition) {
    // Up to 100 waits of 10 ms. The condition is tried before each wait and once more at the end,
    // so it may run many times and should have no side effect that adds up.
    for (int i = 0; i < 100 && !condition(); ++i) {
        QTest::qWait(10);
    }
    return condition();
}

// The application as main builds it.
struct ShowApplication {
    // The order matters: the application and the quit controller use the hooks, and the scenes use
    // both of them. Destruction runs the other way, scenes first.
    AppTerminationHooks hooks;
    std::unique_ptr<LumetraApp> app;
    std::unique_ptr<QuitController> quit;
    std::unique_ptr<AppScenes> scenes;

    explicit ShowApplication(
        std::shared_ptr<PowerAssertionProvider> power = std::make_shared<SilentPowerProvider>()) {
        auto& qt = testing::testApplication();
        // Replaces the shared queue for each application, before anything is built that could post
        // to it.
        MainQueue::setShared(std::make_shared<QtMainQueue>());
        AppTermination::isTerminating = false;  // an earlier test may have quit
        auto collaborators = LumetraApp::Collaborators::production();
        collaborators.hooks = &hooks;
        // The provider is shared with the test, which can keep its own pointer and inspect the
        // requests.
        collaborators.makePowerAssertionProvider = [power] { return power; };
        // Not about the last session: an earlier test's application that stalled on a loaded
        // machine would otherwise have its next launch open the crash report's modal alert,
        // which takes the keys.
        collaborators.previousSessionOutcome = [] {
            return CrashCapture::PreviousSessionOutcome::clean();
        };
        // Not about the onboarding: it must not cover the window.
        UserDefaults::shared().setBoolean(OnboardingState::completionKey(), true);
        app = std::make_unique<LumetraApp>(collaborators);
        quit = std::make_unique<QuitController>(qt, hooks);
        scenes = std::make_unique<AppScenes>(*app, *quit);
        scenes->show();
    }
};

TEST(ShowMenu, CtrlBBlacksOutTheRealPipelineAlsoFromTheOutputWindow) {
    ShowApplication application;
    auto& show = application.scenes->showMenu();
    QAction* blackout = show.action("show.blackout");
    ASSERT_NE(blackout, nullptr);
    EXPECT_EQ(blackout->text(), "Black Out");
    EXPECT_EQ(blackout->shortcut(), QKeySequence("Ctrl+B"));
    const auto menus = application.scenes->mainWindow().menuBar()->actions();
    ASSERT_GE(menus.size(), 3);
    // Index 0 is the application menu, so the Show menu is expected at 1.
    EXPECT_EQ(menus[1]->text(), "Show") << "first among the command menus";

    application.scenes->openWindow(AppScenes::outputSceneIdentifier);
    QWidget* output = application.scenes->outputWindow();
    ASSERT_NE(output, nullptr);
    // The window must be on screen before it can be made active and receive the key.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(output));
    QApplication::setActiveWindow(output);
    // Sent to the output window, while the menu bar belongs to the main window: the shortcut has
    // to work across the application's windows.
    QTest::keyClick(output, Qt::Key_B, Qt::ControlModifier);
    // The pipeline has already changed when the key click returns; only the title needs waiting
    // for.
    EXPECT_TRUE(application.app->styles()->isBlackout());
    EXPECT_TRUE(settle([&] { return blackout->text() == "Release Black Out"; }))
        << blackout->text().toStdString();

    // Changes from elsewhere (a controller) show without the menu being opened.
    application.app->styles()->setFrozen(true);
    EXPECT_TRUE(settle([&] { return show.action("show.freeze")->text() == "Release Freeze"; }));
    // The same key releases the blackout; the item toggles and needs no second command.
    QTest::keyClick(output, Qt::Key_B, Qt::ControlModifier);
    EXPECT_FALSE(application.app->styles()->isBlackout());
    EXPECT_TRUE(settle([&] { return blackout->text() == "Black Out"; }));
}

// Ctrl+Shift+D pressed in the active window: on an X server through the X server's keyboard (a
// synthetic event carries no key code there, and the shortcut map matches shifted keys by it).
void pressCtrlShiftD(QWidget& window) {
    // The real keyboard path needs both an X server and the xdotool program; in any other case the
    // synthetic event is used.
    if (QGuiApplication::platformName() == "xcb" &&
        !QStandardPaths::findExecutable("xdotool").isEmpty()) {
        // The program runs beside the event loop, so this process can receive the keys meanwhile.
        // They go to whichever window has the focus, so the caller must have activated its window
        // first.
        testing::runBesideEventLoop("xdotool", {"key", "ctrl+shift+d"});
    } else {
        QTest::keyClick(&window, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    }
}

// Ctrl+Shift+D opens the output window and, pressed in it, hides it again; the item's title and
// check mark follow the window.
TEST(ShowMenu, CtrlShiftDShowsAndHidesTheOutputWindow) {
    ShowApplication application;
    auto& show = application.scenes->showMenu();
    QAction* item = show.action("show.output");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut(), QKeySequence("Ctrl+Shift+D"));
    EXPECT_EQ(item->text(), "Show Output Window");
    EXPECT_FALSE(item->isChecked());
    auto& window = application.scenes->mainWindow();
    // Exposure comes before activation here, since a window not yet on screen cannot become the
    // active one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The shortcut answers in an active window of the application; on an X server the window
    // system confirms the activation later.
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    pressCtrlShiftD(window);
    // A QPointer turns null when its widget is destroyed, which is how the test sees that the
    // window has been hidden.
    QPointer<QWidget> output;
    // Assigns on each try and stops at the first window found, leaving it in output for the steps
    // below.
    ASSERT_TRUE(settle([&] { return (output = application.scenes->outputWindow()) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(output));
    EXPECT_TRUE(settle([&] { return item->text() == "Hide Output Window"; }))
        << item->text().toStdString();
    // The title is awaited first; once it has changed, the check mark must match without further
    // waiting.
    EXPECT_TRUE(item->isChecked());
    output->activateWindow();
    QApplication::setActiveWindow(output);
    // The second press counts only if it goes to the output window itself, so activation is
    // confirmed again.
    ASSERT_TRUE(QTest::qWaitForWindowActive(output));
    pressCtrlShiftD(*output);
    EXPECT_TRUE(settle([&] { return output.isNull(); })) << "hidden from its own keys";
    EXPECT_TRUE(settle([&] { return item->text() == "Show Output Window"; }));
    EXPECT_FALSE(item->isChecked());
}

TEST(OutputWindowClose, AsksOnlyInFullScreenAndStaysOpenWhenDeclined) {
    ShowApplication application;
    std::vector<std::string> asked;
    // Captured by reference below, so a later change of this flag changes the answer of the same
    // callback.
    bool consent = false;
    // Replaces the modal question, which would otherwise block, and notes the text it would have
    // shown.
    application.scenes->confirmCloseOutput = [&](const ShowLiveness& liveness) {
        asked.push_back(liveness.closeOutputInformativeText());
        return consent;
    };
    // Windowed on the primary screen: no question.
    application.scenes->openWindow(AppScenes::outputSceneIdentifier);
    QPointer<QWidget> output = application.scenes->outputWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(output));
    output->close();
    // An accepted close destroys the window, so the next part has to open a new one.
    EXPECT_TRUE(settle([&] { return output.isNull(); }));
    EXPECT_TRUE(asked.empty());

    application.scenes->openWindow(AppScenes::outputSceneIdentifier);
    output = application.scenes->outputWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(output));
    output->showFullScreen();
    ASSERT_TRUE(settle([&] { return output->isFullScreen(); }));
    // Read while the window still exists; the expected text is built after it has gone.
    const auto display = AppScenes::displayName(*output);
    output->close();
    // Checks the pointer before using it: a wrongly accepted close may have deleted the window.
    EXPECT_TRUE(output && output->isVisible()) << "Cancel: the stage display stays lit";
    consent = true;
    output->close();
    EXPECT_TRUE(settle([&] { return output.isNull(); }));
    // A display without a name is called "a display" in the question.
    const std::string text = "The stage display will go dark. Live now: output on " +
                             (display->empty() ? std::string("a display") : *display) + ".";
    // Two questions with the same text: the declined close and the accepted one. The windowed
    // close added none.
    EXPECT_EQ(asked, (std::vector<std::string>{text, text}));
}

TEST(OutputWindowClose, TheRule) {
    // The first flag is enough by itself, even with a count of 0. Otherwise the second must be
    // set, the third clear and the count not 0: (false, true, false, 2) asks, and changing any one
    // of those three values to the other shown here stops the question.
    EXPECT_TRUE(outputCloseNeedsQuestion(true, false, false, 0));
    EXPECT_TRUE(outputCloseNeedsQuestion(false, true, false, 2));
    EXPECT_FALSE(outputCloseNeedsQuestion(false, true, true, 2));
    EXPECT_FALSE(outputCloseNeedsQuestion(false, true, false, 0));
    EXPECT_FALSE(outputCloseNeedsQuestion(false, false, false, 2));
}

TEST(OutputWindowPower, HoldsTheDisplayAssertionWhileOnADisplay) {
    auto power = std::make_shared<testing::FakePowerAssertionProvider>();
    ShowApplication application(power);
    // Consents at once, so the close below cannot wait for an alert.
    application.scenes->confirmCloseOutput = [](const ShowLiveness&) { return true; };
    application.scenes->openWindow(AppScenes::outputSceneIdentifier);
    QPointer<QWidget> output = application.scenes->outputWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(output));
    // Only requests against display sleep are counted; the application may hold assertions of
    // other kinds.
    std::size_t display = 0;
    for (const auto& request : power->requests) {
        display += request.kind == PowerAssertionProvider::Kind::preventDisplaySleep ? 1 : 0;
    }
    ASSERT_EQ(display, 1u) << "one request however often the window shows";
    // Grants every open request, so that the application holds real assertions that it can give
    // back.
    while (power->open() > 0)
        power->answer(true);
    // Taken as a baseline before closing, so earlier releases do not matter: exactly one more is
    // expected.
    const auto released = power->released.size();
    output->close();
    EXPECT_EQ(power->released.size(), released + 1) << "closing gives it back";
}

TEST(ShowMenu, TitlesAndCutItemsFollowTheObjectsWithOneCoalescedRefresh) {
    testing::testApplication();
    auto queue = std::make_shared<QtMainQueue>();
    testing::ShowReceiverDouble receiver;
    testing::ShowRecordingsDouble recordings;
    testing::ShowOutputDouble output;
    // The one object the menu observes. The doubles announce nothing themselves, so the test
    // decides when a change is announced.
    ObservableObject changed;
    ShowMenuCommands::Objects objects;
    objects.receiver = &receiver;
    objects.recordings = &recordings;
    objects.output = &output;
    objects.observed = {&changed};
    // The second argument is left empty, so there is no way to open a window and the output item
    // stays disabled.
    ShowMenuCommands show(objects, {}, *queue);

    // The receiver has no cameras yet, so none of the nine cut items has a target.
    for (int n = 1; n <= 9; ++n) {
        EXPECT_FALSE(show.action("show.cut." + std::to_string(n))->isEnabled()) << n;
    }
    EXPECT_FALSE(show.action("show.blackout")->isEnabled()) << "no pipeline";
    EXPECT_FALSE(show.action("show.panic")->isEnabled()) << "no hub";
    EXPECT_FALSE(show.action("show.output")->isEnabled()) << "no window opener";

    // The change is announced before the value is stored: the refresh reads it later.
    changed.objectWillChange().emit();
    changed.objectWillChange().emit();
    receiver.cameras = {"a", "b", "c"};
    receiver.currentMode = ShowReceiver::Mode::paused;
    recordings.targets = {"camera:a"};
    output.pattern = true;
    // The emitted changes have only queued a refresh; the old title must stand until events run.
    EXPECT_EQ(show.action("show.pause")->text(), "Pause All Cameras") << "not yet refreshed";
    // Runs the refresh, which now reads the values set after the announcement.
    QCoreApplication::processEvents();
    EXPECT_EQ(show.action("show.pause")->text(), "Resume All Cameras");
    EXPECT_EQ(show.action("show.record")->text(), "Stop All Recordings");
    EXPECT_EQ(show.action("show.testPattern")->text(), "Hide Test Pattern");
    // The toggles carry their state as a check mark; the other commands carry none.
    for (const auto& [id, on] :
         std::vector<std::pair<const char*, bool>>{{"show.blackout", false},
                                                   {"show.freeze", false},
                                                   {"show.pause", true},
                                                   {"show.record", true},
                                                   {"show.testPattern", true},
                                                   {"show.output", false}}) {
        // Being checkable is tested apart from the mark, because an item that cannot be checked
        // also reads as unchecked.
        EXPECT_TRUE(show.action(id)->isCheckable()) << id;
        EXPECT_EQ(show.action(id)->isChecked(), on) << id;
    }
    EXPECT_FALSE(show.action("show.panic")->isCheckable());
    EXPECT_FALSE(show.action("show.cut.1")->isCheckable());
    // Triggering a toggle leaves the mark to the objects, not to Qt's own flip.
    output.pattern = false;
    // Nothing is emitted for the pattern change above, so the trigger itself must lead to a
    // refresh. The test pattern's mark, checked below, shows that it covers the other items too.
    show.action("show.pause")->trigger();
    QCoreApplication::processEvents();
    // Compared with the double's mode instead of a fixed value: whatever the receiver says after
    // the call is what the mark must show.
    EXPECT_EQ(show.action("show.pause")->isChecked(),
              receiver.currentMode == ShowReceiver::Mode::paused);
    EXPECT_FALSE(show.action("show.testPattern")->isChecked());
    // The receiver was paused, so the pause item asks it to resume.
    EXPECT_EQ(receiver.calls, (std::vector<std::string>{"resume"}));
    receiver.calls.clear();
    // Three cameras enable cuts 1 to 3, and 4 to 9 stay disabled.
    for (int n = 1; n <= 9; ++n) {
        EXPECT_EQ(show.action("show.cut." + std::to_string(n))->isEnabled(), n <= 3) << n;
    }

    // A disabled item's shortcut does nothing.
    receiver.active = "a";
    // Qt ignores trigger() on a disabled action, so the receiver gets no call.
    show.action("show.cut.5")->trigger();
    EXPECT_TRUE(receiver.calls.empty());
    show.action("show.cut.3")->trigger();
    // Item 3 takes the third camera, "c", to the program with a cut.
    EXPECT_EQ(receiver.calls, (std::vector<std::string>{"program c cut"}));
}

TEST(ShowMenu, ShortcutsMapCommandToCtrlAndDeleteToBackspace) {
    testing::testApplication();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"show.blackout", "Ctrl+B"},
        {"show.freeze", "Ctrl+Shift+F"},
        {"show.panic", "Ctrl+Shift+Backspace"},
        {"show.camera.previous", "Ctrl+["},
        {"show.camera.next", "Ctrl+]"},
        {"show.settings", "Ctrl+,"},
        {"show.cut.7", "Ctrl+7"},
        {"show.output", "Ctrl+Shift+D"},
    };
    for (const auto& [id, keys] : cases) {
        // Compared as text in Qt's portable form, so a difference shows readable key names.
        EXPECT_EQ(ShowMenuCommands::shortcut(ShowCommandTable::spec(id)).toString().toStdString(),
                  keys)
            << id;
    }
    // The help texts of the header's controls quote the same keys as the menu.
    for (const ShowCommandSpec& spec : ShowCommandTable::all()) {
        EXPECT_EQ(ShowMenuCommands::shortcut(spec).toString().toStdString(), spec.shortcutText())
            << spec.id;
    }
}

TEST(ShowMenu, TheSettingsItemSitsAboveQuitAndPostsOpenSettings) {
    testing::testApplication();
    QMenuBar bar;
    // The empty callback suffices, since nothing here triggers the action that would use it.
    AppMenus menus(bar, [] {});
    const auto items = menus.applicationMenu()->actions();
    ASSERT_GE(items.size(), 2);
    // Second from the end, with the quit item last.
    EXPECT_EQ(items[items.size() - 2], menus.settingsAction());
    EXPECT_EQ(menus.settingsAction()->text(), "Settings…");
    EXPECT_EQ(menus.settingsAction()->shortcut(), QKeySequence("Ctrl+,"));
    int received = 0;
    // The observation is kept in a variable so that it lasts until after the trigger.
    auto observation =
        NotificationCenter::shared().observe("LumetraOpenSettings", [&] { ++received; });
    menus.settingsAction()->trigger();
    // No events are run in between: the notification arrives within the trigger call, and once.
    EXPECT_EQ(received, 1);
}

}  // namespace
}  // namespace lumetra
