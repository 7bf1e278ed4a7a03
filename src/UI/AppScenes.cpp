#include "UI/AppScenes.h"

#include "AppTerminationHooks.h"
#include "LumetraApp.h"
#include "Recording/RecordingStore.h"
#include "UI/AppMenus.h"
#include "UI/ContentView.h"
#include "UI/DarkAppearance.h"
#include "UI/MainWindow.h"
#include "UI/QuitController.h"

#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace lumetra {

namespace {

// The stage output window: black, its content the program as the output shows it.
QWidget* makeOutputWindow() {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName("outputWindow");
    window->setWindowTitle(AppScenes::outputWindowTitle);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::Highlight, toQColor(Theme::accent));
    window->setPalette(palette);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // OutputWindow's content (the program view, its controls and stage display handling) comes
    // here.
    window->resize(960, 540);
    return window;
}

}  // namespace

AppScenes::AppScenes(LumetraApp& app, QuitController& quit, QObject* parent)
    : QObject(parent), app_(app), mainWindow_(std::make_unique<MainWindow>()) {
    menus_ = new AppMenus(
        *mainWindow_->menuBar(), [&quit] { quit.requestQuit(); }, this);
    // ShowMenuCommands (the Show menu) comes first among the command menus.
    connect(mainWindow_.get(), &MainWindow::quitRequested, &quit, &QuitController::requestQuit);
    connect(&mainWindow_->content(), &ContentView::appeared, this, &AppScenes::windowStartup);
    app_.makeSceneObjects();
    // Over the main window: the crash report prompt (CrashReportPromptModifier) comes here.
    // Over the main window: the onboarding sheet (OnboardingSheet) comes here.
}

AppScenes::~AppScenes() {
    if (outputWindow_) {
        delete outputWindow_.data();
    }
}

void AppScenes::show() {
    mainWindow_->show();
}

void AppScenes::openWindow(std::string_view identifier) {
    if (identifier != outputSceneIdentifier) {
        return;
    }
    if (!outputWindow_) {
        outputWindow_ = makeOutputWindow();
    }
    outputWindow_->show();
    outputWindow_->raise();
    outputWindow_->activateWindow();
}

std::optional<std::string> AppScenes::outputDisplayName() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() != outputWindowTitle || !window->isVisible() ||
            window->isMinimized()) {
            continue;
        }
        const QScreen* screen = window->screen();
        if (screen == nullptr) {
            return std::string();
        }
        const QString name = screen->model().isEmpty() ? screen->name() : screen->model();
        return name.toStdString();
    }
    return std::nullopt;
}

void AppScenes::windowStartup() {
    // 1. The output window's restore (OutputConfig, OutputRestorePolicy) comes here.
    // 2. The diagnostics provider (DiagnosticsActions) and the developer dump come here.
    // 3. The Syphon and stream output-state probes come here.
    // 4. HostNetworkEnvironment's refresh comes here.
    // 5. ServerProcessManager's start, unless LUMETRA_EXTERNAL_SERVER is "1", comes here.
    // 6. ControlTransportBox's startAll comes here.
    // 7. StreamOutput's autostartIfRequested, queued, comes here.
    // 8. BenchCameraDriver's startIfRequested comes here.
    // 9. The termination hooks' liveness probe: the output on a display and the recordings in
    //    flight (the receiver's cameras and the stream come with them).
    app_.terminationHooks().liveness = [recordings = app_.recordings()] {
        ShowLiveness liveness;
        liveness.outputOnDisplay = outputDisplayName();
        liveness.recordingsInFlight =
            recordings ? static_cast<std::int64_t>(recordings->activeRecordings().size()) : 0;
        return liveness;
    };
    // 10. The update controller's probes come here.
    // 11. The launch update check comes here.
    // 12. The move offer (MoveToApplicationsSchedulerDriver) comes here.
    // 13. AutoSmartModeDirector's start comes here.
    // 14. Queued: the main window fills the screen's usable area.
    QTimer::singleShot(0, this, [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->windowTitle() == MainWindow::title) {
                if (!window->isMaximized()) {
                    window->showMaximized();
                }
                return;
            }
        }
    });
}

}  // namespace lumetra
