#include "Concurrency/ProcessWorkers.h"
#include "Persistence/AppStorage.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Process/ProcessUsage.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/Log.h"
#include "UI/App/LumetraApp.h"
#include "UI/App/Qt/AppMenus.h"
#include "UI/App/Qt/AppScenes.h"
#include "UI/App/Qt/MainWindow.h"
#include "UI/App/Qt/QtMainQueue.h"
#include "UI/App/Qt/QuitController.h"
#include "UI/App/SignalShutdown.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace {

int runApplication(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits the mask: SIGTERM and SIGINT are
    // read on the main loop and stop the application in order.
    lumetra::SignalShutdown::blockTerminationSignals();
    const double launchUptime = lumetra::systemUptime();
    // Before any thread exists: under tests the XDG folders move into the private folder.
    lumetra::AppStorage::prepareProcessEnvironment();
    // The stage output window moves itself between screens, which only X11 allows: XWayland
    // first, Wayland itself where there is none, unless the user chose a platform.
    ::setenv("QT_QPA_PLATFORM", "xcb;wayland", 0);

    QApplication application(argc, argv);
    QApplication::setApplicationName("Lumetra");
    QApplication::setApplicationVersion(LUMETRA_VERSION);
    QApplication::setDesktopFileName("lumetra");
    // Only the quit road ends the application.
    QApplication::setQuitOnLastWindowClosed(false);

    lumetra::MainQueue::setShared(std::make_shared<lumetra::QtMainQueue>());
    lumetra::UserDefaults::setShared(
        std::make_shared<lumetra::UserDefaults>(lumetra::AppStorage::userDefaultsFile()));
    if (lumetra::AppStorage::isRunningUnderTests()) {
        lumetra::Log::diagnostics.notice("[App] test host: files go to {}",
                                         lumetra::AppStorage::testSandboxRoot().string());
    }

    lumetra::LumetraApp app;
    lumetra::QuitController quit(application);
    lumetra::AppScenes scenes(app, quit);
    scenes.reportFirstProgramFrame(launchUptime);
    scenes.show();
    lumetra::Log::diagnostics.notice("[App] main window \"{}\" shown",
                                     scenes.mainWindow().windowTitle().toStdString());
    QTimer::singleShot(0, &quit, [&quit] { quit.applicationDidFinishLaunching(); });

    // LUMETRA_QUIT_AFTER_MS: quits through the menu after a while (start-up smoke checks).
    if (const char* quitAfter = std::getenv("LUMETRA_QUIT_AFTER_MS")) {
        QTimer::singleShot(std::atoi(quitAfter), &scenes,
                           [&scenes] { scenes.menus().quitAction()->trigger(); });
    }
    lumetra::Log::diagnostics.notice("[App] started version {}", LUMETRA_VERSION);
    const int status = application.exec();
    lumetra::Log::diagnostics.notice("[App] quit with status {}", status);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    lumetra::ProcessUsage::keepOrdinaryPages();
    const int status = runApplication(argc, argv);
    // The application and Qt are gone; the process-wide workers stop before any static goes.
    lumetra::ProcessWorkers::stopAll();
    lumetra::Log::diagnostics.notice("[App] workers stopped");
    return status;
}
