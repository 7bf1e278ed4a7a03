#include "UI/App/Qt/AppScenes.h"

#include "AppTerminationHooks.h"
#include "UI/Kit/CoalescedRefresh.h"
#include "Concurrency/StagePowerAssertion.h"
#include "Control/Transports/ControlTransportBox.h"
#include "Diagnostics/PerformanceMonitor.h"
#include "UI/Header/HeaderShowControls.h"
#include "LumetraApp.h"
#include "Media/DemoSource.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Desktop/ReduceMotionSetting.h"
#include "Recording/RecordingStore.h"
#include "Room/LocalCameraReceiver.h"
#include "Room/LocalShowReceiver.h"
#include "Room/ServerProcessManager.h"
#include "Room/USBCameraOwner.h"
#include "UI/Show/ShowControlHub.h"
#include "Styles/StylePipeline.h"
#include "UI/App/Qt/AppMenus.h"
#include "UI/App/Qt/ContentView.h"
#include "UI/App/Qt/ControlPanel.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Header/Qt/HeaderRow.h"
#include "UI/Help/Qt/HelpWindows.h"
#include "UI/App/Qt/MainWindow.h"
#include "UI/Program/Qt/MetalCameraView.h"
#include "UI/Preview/Qt/LocalServerChip.h"
#include "UI/App/Qt/QuitController.h"
#include "UI/Show/Qt/ShowLivenessAlerts.h"
#include "UI/Show/Qt/ShowMenuCommands.h"
#include "UI/Updates/Qt/UpdateWindows.h"
#include "Updates/UpdateController.h"

#include <QApplication>
#include <QEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>

namespace lumetra {

namespace {

// A view of the program picture over the application's receiver and live stack, fitted.
MetalCameraView* makeProgramView(LumetraApp& app) {
    MetalCameraView::Inputs inputs;
    inputs.receiver = app.receiver();
    inputs.styles = app.styles().get();
    // The composition store (CompositionStore), the output settings' fit and test pattern
    // (OutputConfig) and the output recording's tap (RecordingStore) come here.
    return new MetalCameraView(std::move(inputs));
}

// Holds the window's display-sleep assertion while the window shows on a display.
class OutputPowerGuard final : public QObject {
public:
    OutputPowerGuard(QWidget& window, std::unique_ptr<StagePowerAssertion> power)
        : QObject(&window), power_(std::move(power)) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = static_cast<QWidget*>(watched);
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::WindowStateChange:
            case QEvent::ScreenChangeInternal:
                power_->setOutputWindowAttached(window->isVisible() && !window->isMinimized() &&
                                                window->screen() != nullptr);
                break;
            case QEvent::Hide:
            case QEvent::Close:
                power_->release();
                break;
            default:
                break;
        }
        return false;
    }

private:
    std::unique_ptr<StagePowerAssertion> power_;
};

// The stage output window: black, its content the program as the output shows it.
QWidget* makeOutputWindow(LumetraApp& app) {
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
    // The rest of OutputWindow (its controls, the stage display it follows) comes here.
    auto* view = makeProgramView(app);
    view->setObjectName("outputProgramView");
    layout->addWidget(view);
    window->resize(960, 540);
    new OutputPowerGuard(*window, app.makePowerAssertion());
    return window;
}

}  // namespace

AppScenes::AppScenes(LumetraApp& app, QuitController& quit, QObject* parent)
    : QObject(parent),
      confirmCloseOutput(&ShowLivenessAlerts::confirmCloseOutput),
      app_(app),
      mainWindow_(std::make_unique<MainWindow>()) {
    // Read once, before the first status dot appears.
    ReduceMotionSetting::shared().read(MainQueue::shared());
    menus_ = new AppMenus(
        *mainWindow_->menuBar(), [&quit] { quit.requestQuit(); }, this);
    help_ = std::make_unique<HelpWindows>();
    AppMenus::HelpActions helpActions;
    helpActions.openGuide = [help = help_.get()](const std::string& path) { help->open(path); };
    menus_->setHelpActions(std::move(helpActions));
    app_.makeSceneObjects();
    // The recordings' and output settings' commands stay disabled until those objects are
    // wired in here. The Show menu and the header follow the same objects.
    ShowMenuCommands::Objects show;
    show.styles = app_.styles().get();
    show.receiver = app_.showReceiver();
    show.hub = app_.showHub();
    show.recordings = app_.recordings().get();
    if (app_.recordings()) {
        show.observed.push_back(app_.recordings().get());
    }
    if (show.styles != nullptr) {
        show.observed.push_back(show.styles);
    }
    if (app_.receiver()) {
        show.observed.push_back(app_.receiver().get());
    }
    const std::vector<ObservableObject*> showObserved = show.observed;
    showMenu_ = new ShowMenuCommands(
        std::move(show), [this](std::string_view id) { openWindow(id); }, MainQueue::shared(),
        this);
    menus_->addCommandMenu(showMenu_->menu());
    connect(mainWindow_.get(), &MainWindow::quitRequested, &quit, &QuitController::requestQuit);
    connect(&mainWindow_->content(), &ContentView::appeared, this, &AppScenes::windowStartup);
    wireUpdates();
    // The preview panel (LivePreview) comes around the program view.
    auto* preview = makeProgramView(app_);
    preview->setObjectName("previewProgramView");
    mainWindow_->content().setPreview(preview);
    // The preview's top bar (PreviewTopBar) takes this strip over; for now it holds the local
    // server's chip.
    if (const auto& server = app_.server()) {
        mainWindow_->content().setPreviewTopStrip(new LocalServerChip(
            server, [help = help_.get()](const std::string& path) { help->open(path); },
            [] { return systemUptime(); }));
        // Another copy owns the local server: say so, then quit this one.
        server->onAnotherInstanceRunning = [this, &quit] {
            auto* alert = new QMessageBox(QMessageBox::Warning, "LUMETRA is already running",
                                          "LUMETRA is already running", QMessageBox::NoButton,
                                          mainWindow_.get());
            alert->setInformativeText(
                "Another LUMETRA is already running and owns the local server. This copy will "
                "quit; switch to the running one.");
            alert->addButton("Quit", QMessageBox::AcceptRole);
            alert->setAttribute(Qt::WA_DeleteOnClose);
            connect(alert, &QMessageBox::finished, &quit, [&quit] { quit.requestQuit(); });
            alert->open();
        };
    }
    if (StylePipeline* styles = app_.styles().get()) {
        // REC starts and stops the recording store's sessions.
        headerControls_ = std::make_unique<HeaderShowControls>(*styles, app_.showReceiver(),
                                                               app_.recordings().get());
        // The Show menu's objects, and the performance monitor for the stats line.
        std::vector<ObservableObject*> observed = showObserved;
        if (app_.performance()) {
            observed.push_back(app_.performance().get());
        }
        mainWindow_->content().controlPanel().setHeader(new HeaderRow(
            *headerControls_,
            [weak = std::weak_ptr(app_.performance()), receiver = app_.showReceiver()] {
                HeaderStats stats;
                if (receiver != nullptr) {
                    stats.receiveFPS = receiver->fps();
                    stats.framesReceived = receiver->framesReceived();
                }
                if (auto monitor = weak.lock()) {
                    stats.renderFPS = monitor->renderFPS();
                    stats.renderFrameP95Ms = monitor->renderFrameP95Ms();
                    stats.renderScaleLabel = monitor->renderScaleLabel();
                    stats.processCPUPercent = monitor->processCPUPercent();
                    stats.memoryFootprintMB = monitor->memoryFootprintMB();
                }
                return stats;
            },
            MainQueue::shared(), observed));
    }
    // Over the main window: the crash report prompt (CrashReportPromptModifier) comes here.
    // Over the main window: the onboarding sheet (OnboardingSheet) comes here.
}

void AppScenes::wireUpdates() {
    updateWindows_ = new UpdateWindows(LumetraApp::lumetraServerVersion(), this);
    UpdateController* updates = app_.updates();
    if (updates == nullptr) {
        return;
    }
    if (Updater* updater = updates->controller()) {
        updater->setUserDriver(updateWindows_);
    }
    // Installs the held-back version, or checks; enabled while a check can start.
    AppMenus::HelpActions actions = menus_->helpActions();
    actions.checkForUpdates = [updates] {
        if (Updater* updater = updates->controller()) {
            updater->checkForUpdates();
        }
    };
    actions.canCheckForUpdates = [updates] { return updates->canCheckForUpdates(); };
    actions.pendingUpdateVersion = [updates] { return updates->pendingUpdateVersion(); };
    menus_->setHelpActions(std::move(actions));
    updateItemRefresh_ = std::make_unique<CoalescedRefresh>(
        MainQueue::shared(), std::vector<ObservableObject*>{updates},
        [menus = menus_] { menus->refreshHelpMenu(); });
}

AppScenes::~AppScenes() {
    updateItemRefresh_.reset();
    if (UpdateController* updates = app_.updates()) {
        updates->isShowLive = [] { return false; };
        if (Updater* updater = updates->controller()) {
            updater->setUserDriver(nullptr);
        }
    }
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
        outputWindow_ = makeOutputWindow(app_);
        outputWindow_->installEventFilter(this);
    }
    outputWindow_->show();
    outputWindow_->raise();
    outputWindow_->activateWindow();
}

ShowLiveness AppScenes::liveness(std::optional<std::string> outputOnDisplay) const {
    static const LocalCameraReceiver::IdentitySet none;
    const auto& receiver = app_.receiver();
    const auto& recordings = app_.recordings();
    // The stream output's state joins here once it exists.
    return ShowLiveness::current(
        std::move(outputOnDisplay), receiver ? receiver->connectedIdentities() : none,
        recordings ? static_cast<std::int64_t>(recordings->activeRecordings().size()) : 0, nullptr);
}

std::optional<std::string> AppScenes::displayName(const QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr) {
        return std::string();
    }
    const QString name = screen->model().isEmpty() ? screen->name() : screen->model();
    return name.toStdString();
}

std::optional<std::string> AppScenes::outputDisplayName() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() != outputWindowTitle || !window->isVisible() ||
            window->isMinimized()) {
            continue;
        }
        return displayName(*window);
    }
    return std::nullopt;
}

void AppScenes::reportFirstProgramFrame(double launchUptime) {
    launchUptime_ = launchUptime;
    mainWindow_->content().preview()->installEventFilter(this);
}

bool AppScenes::eventFilter(QObject* watched, QEvent* event) {
    if (watched == outputWindow_ && event->type() == QEvent::Close &&
        !AppTermination::isTerminating) {
        // The window's own display, the cameras and the recordings; the stream goes on.
        const auto onDisplay = outputWindow_->isVisible() && !outputWindow_->isMinimized()
                                   ? displayName(*outputWindow_)
                                   : std::nullopt;
        const ShowLiveness snapshot = liveness(onDisplay);
        if (snapshot.isLive() && !(confirmCloseOutput && confirmCloseOutput(snapshot))) {
            event->ignore();
            return true;
        }
    }
    auto* preview = dynamic_cast<MetalCameraView*>(watched);
    if (launchUptime_ && preview != nullptr && event->type() == QEvent::Paint &&
        preview->shownFrame().has_value()) {
        Log::render.notice("[App] first program frame on screen after {:.0f} ms",
                           (systemUptime() - *launchUptime_) * 1000);
        launchUptime_.reset();
        preview->removeEventFilter(this);
    }
    return QObject::eventFilter(watched, event);
}

void AppScenes::windowStartup() {
    // 1. The output window's restore (OutputConfig, OutputRestorePolicy) comes here.
    // 2. The diagnostics provider (DiagnosticsActions) and the developer dump come here.
    // 3. The Syphon and stream output-state probes come here.
    // 4. HostNetworkEnvironment's refresh comes here.
    // 5. The local media server, unless an outside one is used.
    if (const auto& server = app_.server()) {
        const char* external = std::getenv("LUMETRA_EXTERNAL_SERVER");
        if (external == nullptr || std::string_view(external) != "1") {
            server->start();
        }
    }
    // 6. The control transports (once; a second start does nothing).
    if (const auto& transports = app_.transports()) {
        transports->startAll();
    }
    // 7. StreamOutput's autostartIfRequested, queued, comes here.
    // 8. BenchCameraDriver's startIfRequested comes here.
    // 9. The termination hooks' liveness probe: the output on a display and the recordings in
    //    flight (the receiver's cameras and the stream come with them).
    app_.terminationHooks().liveness = [this] { return liveness(outputDisplayName()); };
    // 10. The update controller's probes: the live show; the onboarding (OnboardingState)
    //     joins when it exists.
    // 11. This launch's background check, once, when automatic checks are on.
    if (UpdateController* updates = app_.updates()) {
        updates->isShowLive = [this] { return liveness(outputDisplayName()).isLive(); };
        Updater* updater = updates->controller();
        if (!updates->checkedOnLaunch && updater != nullptr) {
            updates->checkedOnLaunch = true;
            if (updater->automaticallyChecksForUpdates()) {
                updater->checkForUpdatesInBackground();
            }
        }
    }
    // 12. The move offer (MoveToApplicationsSchedulerDriver) comes here.
    // 13. AutoSmartModeDirector's start comes here.
    // Until the cameras card and the first-run onboarding (which start and stop it) exist, the
    // demo camera starts with the window, so that the preview shows the program moving.
    DemoSource::shared().start(app_.receiver());
    // This computer's cameras; the first to come online takes the program from the demo camera.
    if (app_.usbCameras()) {
        app_.usbCameras()->start();
    }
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
