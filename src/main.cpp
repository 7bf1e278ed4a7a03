#include "UI/MainWindow.h"
#include "UI/QtMainQueue.h"

#include "Platform/Log.h"

#include <QApplication>

#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Lumetra");
    QApplication::setApplicationVersion(LUMETRA_VERSION);

    lumetra::MainQueue::setShared(std::make_shared<lumetra::QtMainQueue>());

    lumetra::MainWindow window;
    window.show();
    lumetra::Log::diagnostics.notice("[App] main window \"{}\" shown",
                                     window.windowTitle().toStdString());

    // LUMETRA_QUIT_AFTER_MS: quit on its own after a while (start-up smoke checks).
    if (const char* quitAfter = std::getenv("LUMETRA_QUIT_AFTER_MS")) {
        lumetra::MainQueue::shared().postAfter(std::atof(quitAfter) / 1000.0,
                                               [] { QApplication::quit(); });
    }
    lumetra::Log::diagnostics.notice("[App] started version {}", LUMETRA_VERSION);
    const int status = application.exec();
    lumetra::Log::diagnostics.notice("[App] quit with status {}", status);
    return status;
}
