/*
 * Drives the update windows in a running Qt application, first alone and then through the whole
 * app. Alone, the windows are given versions, paths and errors directly, and replaced callbacks
 * record what they would hand to the desktop. In the app, showing the main scene starts a check
 * against an address that refuses at once, and its result and the menu item are followed through
 * the event loop. Results that arrive later are awaited with settle().
 */
#include "UI/Updates/Qt/UpdateWindows.h"

#include "Platform/Desktop/PowerAssertionProvider.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/MainQueue.h"
#include "TestSupport/Qt/TestApplication.h"
#include "TestSupport/TempDir.h"
#include "UI/App/AppTerminationHooks.h"
#include "UI/App/LumetraApp.h"
#include "UI/App/Qt/AppMenus.h"
#include "UI/App/Qt/AppScenes.h"
#include "UI/App/Qt/QtMainQueue.h"
#include "UI/App/Qt/QuitController.h"
#include "UI/Onboarding/OnboardingState.h"
#include "Updates/UpdateController.h"

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// Polls about every 10 ms while Qt handles events: the default 5000 gives up to 500 rounds, and a
// limit below 10 gives none. The last line asks once more, so a condition met during the final
// wait still counts. It is therefore called repeatedly and must not have side effects.
bool settle(const std::function<bool()>& condition, int milliseconds = 5000) {
    for (int i = 0; i < milliseconds / 10 && !condition(); ++i) {
        QTest::qWait(10);
    }
    return condition();
}

TEST(UpdateWindows, TheOfferAnswersWithTheButtonPressedAndEscapeRemindsLater) {
    testing::testApplication();
    const std::vector<std::pair<std::string, UpdateChoice>> cases = {
        {"Install", UpdateChoice::install},
        {"Skip This Version", UpdateChoice::skip},
        {"Remind Me Later", UpdateChoice::dismiss},
        {"Escape", UpdateChoice::dismiss},
    };
    for (const auto& [press, expected] : cases) {
        UpdateWindows windows("1.2.0");
        std::vector<UpdateChoice> replies;
        windows.showUpdateFound("1.4.0", [&](UpdateChoice choice) { replies.push_back(choice); });
        // QPointer turns null when Qt destroys the box, which is how the end of the loop can tell
        // a deleted box from a hidden one.
        QPointer<QMessageBox> box = windows.currentBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "LUMETRA 1.4.0 is available");
        EXPECT_EQ(box->buttons().size(), 3);
        if (press == "Escape") {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            // Buttons are matched by text because Qt orders them by the platform's dialog layout.
            for (QAbstractButton* button : box->buttons()) {
                if (button->text().toStdString() == press)
                    button->click();
            }
        }
        ASSERT_TRUE(settle([&] { return !replies.empty(); })) << press;
        // Comparing the whole vector also fails when one press answers twice.
        EXPECT_EQ(replies, std::vector<UpdateChoice>{expected}) << press;
        EXPECT_TRUE(settle([&] { return box.isNull(); })) << "closed and gone";
    }
}

TEST(UpdateWindows, AReadyArchiveIsShownInTheFileManagerAPackageGoesToTheInstallerOnRequest) {
    testing::testApplication();
    UpdateWindows windows("1.2.0");
    std::vector<std::filesystem::path> revealed;
    // Recording the folder here keeps the test from starting a real file manager.
    windows.reveal = [&](const std::filesystem::path& folder) { revealed.push_back(folder); };
    // Progress comes first, so the ready window has to take over from one that is already showing.
    windows.showDownloadProgress(10, 100);
    windows.showUpdateReady("1.4.0", "/home/op/Downloads/Lumetra-1.4.0.tar.gz");
    // The callback receives the folder that holds the archive, not the archive itself.
    EXPECT_EQ(revealed, std::vector<std::filesystem::path>{"/home/op/Downloads"});
    // From here on a reveal goes unrecorded, so the package half makes no claim about whether the
    // folder is shown too.
    windows.reveal = [](const std::filesystem::path&) {};
    ASSERT_NE(windows.currentBox(), nullptr);
    EXPECT_EQ(windows.currentBox()->text(), "LUMETRA 1.4.0 is ready");
    EXPECT_EQ(windows.currentBox()->buttons().size(), 1) << "an archive is only shown";

    std::vector<std::filesystem::path> opened;
    windows.openFile = [&](const std::filesystem::path& file) { opened.push_back(file); };
    windows.showUpdateReady("1.4.0", "/home/op/Downloads/Lumetra-1.4.0.deb");
    EXPECT_TRUE(opened.empty()) << "only when asked";
    for (QAbstractButton* button : windows.currentBox()->buttons()) {
        if (button->text() == "Open in Package Installer")
            button->click();
    }
    // Checked without settle(): the click must call openFile before it returns, and with the full
    // path of the package.
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{"/home/op/Downloads/Lumetra-1.4.0.deb"});

    windows.showError({UpdateError::Code::digestMismatch, "the archive's SHA-256 differs"});
    // The text shown is the error's own message followed by the domain and the number of its code,
    // 11 for digestMismatch.
    EXPECT_EQ(windows.currentBox()->informativeText(),
              "the archive's SHA-256 differs (LumetraUpdates 11)");
}

// Never calls Granted and ignores releases, so the app can ask for power assertions without the
// test holding one on the real desktop.
class SilentPowerProvider final : public PowerAssertionProvider {
public:
    void create(Kind, const std::string&, Granted) override {}
    void release(AssertionID) override {}
};

TEST(UpdateWindows, TheMainWindowsFirstAppearanceInstallsTheProbesAndMakesOneLaunchCheck) {
    auto& qt = testing::testApplication();
    // Must come before the app is built, because the update controller's environment takes the
    // address of the shared queue.
    MainQueue::setShared(std::make_shared<QtMainQueue>());
    // A process-wide flag that this test raises at its end, so it is lowered before anything reads
    // it.
    AppTermination::isTerminating = false;
    // The folder and the hooks are used by reference or pointer below, so they are declared ahead
    // of the app and outlive it.
    testing::TempDir folder;
    AppTerminationHooks hooks;
    auto collaborators = LumetraApp::Collaborators::production();
    collaborators.hooks = &hooks;
    collaborators.makePowerAssertionProvider = [] {
        return std::make_shared<SilentPowerProvider>();
    };
    // Nothing listens there: the launch check ends at once with an error.
    collaborators.makeUpdateController = [&folder] {
        return std::make_unique<UpdateController>(
            UpdateBundle{"https://127.0.0.1:1/feed.json",
                         "MCowBQYDK2VwAyEAbWFkZS11cC1rZXktZm9yLXRlc3Q=", "1.2.0"},
            UpdateController::Environment{
                &MainQueue::shared(), &UserDefaults::shared(), folder / "Downloads", {}});
    };
    // Stored before the app exists, so it starts as one whose onboarding is finished.
    UserDefaults::shared().setBoolean(OnboardingState::completionKey(), true);
    // A configured build from the build folder: no applications-menu offer over the test.
    UserDefaults::shared().setBoolean("moveToApplications.suppressed", true);
    LumetraApp app(collaborators);
    QuitController quit(qt, hooks);
    AppScenes scenes(app, quit);
    UpdateController& updates = *app.updates();
    // Building the app and its scenes must not check for updates; only show() below sets this off.
    EXPECT_FALSE(updates.checkedOnLaunch);
    scenes.show();
    ASSERT_TRUE(settle([&] { return updates.checkedOnLaunch; }));
    // The flag rises when the check starts and the result follows later, so each needs its own
    // wait.
    ASSERT_TRUE(settle([&] { return updates.activityRecorder.activity.lastResult.has_value(); }));
    EXPECT_EQ(updates.activityRecorder.activity.lastResult, "Error (LumetraUpdates 2)");

    // The item is looked up by its first label and the pointer kept, so the later text check
    // proves that the same action is relabelled in place.
    QAction* item = scenes.menus().helpAction("Check for Updates…");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(settle([&] { return item->isEnabled(); })) << "follows canCheckForUpdates";
    updates.setPendingUpdateVersion("1.4.0");
    EXPECT_TRUE(settle([&] { return item->text() == "Install Update 1.4.0…"; }))
        << "without opening the menu";

    EXPECT_FALSE(updates.isShowLive());
    scenes.openWindow(AppScenes::outputSceneIdentifier);
    EXPECT_TRUE(settle([&] { return updates.isShowLive(); })) << "the output on a display";
    // Raised while the scenes and the app still exist, so their destructors at the end of the
    // scope run with termination under way.
    AppTermination::isTerminating = true;
}

}  // namespace
}  // namespace lumetra
