/*
 * Assembles the main window, menus, cards, preview and output window over the services that
 * LumetraApp hands out, and joins them through callbacks and change observation. The constructor
 * builds and wires; the content view's appeared signal then runs windowStartup(), which starts the
 * servers, receiver and control transports in a fixed order. Services can be absent, so cards and
 * bars are added where what they show exists. One event filter watches the main window, the output
 * window and the program view: it saves the frame, questions a close and times the first picture.
 * The questions about closing, updating and reporting share one snapshot, liveness().
 */
#include "UI/App/Qt/AppScenes.h"

#include "Output/Stream/StreamOutput.h"
#include "Platform/Runtime/NotificationCenter.h"
#include "Recording/PreviewPlayback.h"
#include "UI/Compositions/Qt/CompositionEditorOverlay.h"
#include "UI/Compositions/Qt/CompositionTray.h"
#include "UI/Output/Qt/StreamChipView.h"
#include "UI/Preview/Qt/LivePreview.h"
#include "UI/Preview/Qt/PreviewBottomBar.h"
#include "UI/Settings/Qt/SettingsSheet.h"
#include "UI/Show/ShowCommandPerformer.h"

#include "AppDiagnostics/BenchCameraDriver.h"
#include "AppDiagnostics/PerformanceMonitor.h"
#include "Audio/AudioBeatEngine.h"
#include "Audio/ProgramAudioEngine.h"
#include "CameraBookkeeping/CameraThumbnailRenderer.h"
#include "CameraBookkeeping/CameraThumbnailStore.h"
#include "Compositions/CompositionStore.h"
#include "Concurrency/StagePowerAssertion.h"
#include "Control/Transports/ControlTransportBox.h"
#include "Control/Transports/HTTPWebSocketTransport.h"
#include "Control/Transports/OSCTransport.h"
#include "Diagnostics/DiagnosticsActions.h"
#include "Diagnostics/EventLog.h"
#include "Diagnostics/SystemPressureMonitor.h"
#include "Library/MediaStore.h"
#include "LiveStack/AutoSmartModeDirector.h"
#include "LiveStack/StylePipeline.h"
#include "Media/DemoSource.h"
#include "MediaServer/ServerProcessManager.h"
#include "Output/PipeWireFrameSharing.h"
#include "Pairing/HostNetworkEnvironment.h"
#include "Pairing/PairedDevicesStore.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Desktop/ReduceMotionSetting.h"
#include "Platform/Files/XDGPaths.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Program/ProgramRecordingDriver.h"
#include "Receiver/ReceiverSettings.h"
#include "Receiver/RoomCameraPanelSource.h"
#include "Receiver/RoomPreviewReceiver.h"
#include "Receiver/RoomReceiver.h"
#include "Receiver/RoomShowReceiver.h"
#include "Recording/RecordingStore.h"
#include "RoomFront/SignalingFront.h"
#include "UI/App/AppTerminationHooks.h"
#include "UI/App/LumetraApp.h"
#include "UI/App/MainWindowState.h"
#include "UI/App/Qt/AppMenus.h"
#include "UI/App/Qt/ContentView.h"
#include "UI/App/Qt/ControlPanel.h"
#include "UI/App/Qt/MainWindow.h"
#include "UI/App/Qt/QuitController.h"
#include "UI/AutoSmart/Qt/AutoSmartModeCard.h"
#include "UI/Cameras/Qt/CamerasCard.h"
#include "UI/Cameras/Qt/USBExposureEntry.h"
#include "UI/Controls/PipelineControlActions.h"
#include "UI/Controls/Qt/StylesBar.h"
#include "UI/Diagnostics/CrashReportPrompt.h"
#include "UI/Diagnostics/Qt/CrashReportAlert.h"
#include "UI/Diagnostics/Qt/DiagnosticsWindowDefaults.h"
#include "UI/Diagnostics/SupportContact.h"
#include "UI/Header/HeaderShowControls.h"
#include "UI/Header/Qt/HeaderRow.h"
#include "UI/Header/Qt/HeaderShowControlsGrid.h"
#include "UI/Help/Qt/HelpWindows.h"
#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/QtGeometry.h"
#include "UI/Library/Qt/PipelineLibraryCard.h"
#include "UI/Library/RecentPipelineTracker.h"
#include "UI/Onboarding/OnboardingState.h"
#include "UI/Onboarding/Qt/OnboardingSheet.h"
#include "UI/Output/OutputCloseConfirmation.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Output/OutputPresence.h"
#include "UI/Output/Qt/OutputStageBridge.h"
#include "UI/Output/Qt/OutputWindow.h"
#include "UI/Pairing/Qt/PairingQRCard.h"
#include "UI/Pairing/Qt/PairingSheet.h"
#include "UI/Pairing/RoomPairingSource.h"
#include "UI/Preview/Qt/LocalServerChip.h"
#include "UI/Preview/Qt/PreviewTopBar.h"
#include "UI/Program/Qt/ProgramView.h"
#include "UI/Recordings/Qt/RecordingsSection.h"
#include "UI/Recordings/Qt/SessionPicker.h"
#include "UI/Recordings/RecordingsReveal.h"
#include "UI/Show/Qt/ShowLivenessAlerts.h"
#include "UI/Show/Qt/ShowMenuCommands.h"
#include "UI/Show/ShowControlHub.h"
#include "UI/Updates/MoveToApplications.h"
#include "UI/Updates/Qt/MoveToApplicationsAlert.h"
#include "UI/Updates/Qt/UpdateWindows.h"
#include "Updates/InstallLocation.h"
#include "Updates/UpdateController.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

namespace lumetra {

namespace {

// The program view's inputs over the application's receiver, live stack and output settings.
ProgramView::Inputs programViewInputs(LumetraApp& app, const OutputConfig& output) {
    // The result is a snapshot: fit, test pattern and the recording flag are read as they stand
    // now. makeProgramView() therefore calls this again after each change instead of expecting the
    // view to follow the settings itself.
    ProgramView::Inputs inputs;
    inputs.receiver = app.receiver();
    inputs.styles = app.styles().get();
    inputs.fitMode = output.fit();
    inputs.testPatternActive = output.testPattern();
    inputs.compositions = app.compositions().get();
    // The first program view that draws a tick claims it for the output recording.
    if (const auto& recordings = app.recordings()) {
        inputs.outputFrameTap = ProgramRecordingDriver::recorderTap(recordings, app.styles().get(),
                                                                    systemMonotonicClock());
        inputs.outputRecordingActive = recordings->isRecordingOutput();
    }
    return inputs;
}

// A view of the program picture that follows the output settings and feeds frame sharing.
ProgramView* makeProgramView(LumetraApp& app, const std::shared_ptr<OutputConfig>& output) {
    // Frame sharing and the stream are handed over once, at creation. The refresh below renews the
    // inputs and leaves these services as they are.
    ProgramView::Services services;
    services.syphon = app.syphon();
    services.stream = app.stream();
    auto* view = new ProgramView(programViewInputs(app, *output), std::move(services));
    // The settings change after the notification: the view takes them on the next turn, as it
    // takes a start or stop of the recording targets.
    auto refresh = [&app, weak = std::weak_ptr(output), view = QPointer<ProgramView>(view)] {
        // The turn may run after the view or the settings are gone, so both are held weakly and
        // checked first. The application is captured by reference and must outlive the queued
        // turns.
        MainQueue::shared().post([&app, weak, view] {
            auto config = weak.lock();
            if (config && view) {
                view->updateInputs(programViewInputs(app, *config));
            }
        });
    };
    // After this function returns, the view's destroyed connection holds the last reference to
    // this list. The subscriptions therefore live as long as the view and are cancelled with it.
    auto subscriptions = std::make_shared<std::vector<Subscription>>();
    subscriptions->push_back(output->objectWillChange().connect(refresh));
    if (const auto& recordings = app.recordings()) {
        subscriptions->push_back(recordings->activeTargetsChanged().connect(refresh));
    }
    QObject::connect(view, &QObject::destroyed, [subscriptions] {
        for (auto& subscription : *subscriptions) {
            subscription.cancel();
        }
    });
    return view;
}

// The stage output window: black, its content the program as the output shows it.
QWidget* makeOutputWindow(LumetraApp& app, const std::shared_ptr<OutputConfig>& output,
                          OutputPresence& presence) {
    auto* view = makeProgramView(app, output);
    view->setObjectName("outputProgramView");
    auto* window = new OutputWindow(output, app.styles(), view);
    // A closed output window is deleted, not hidden, so openWindow() builds a new one from the
    // current settings the next time.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName("outputWindow");
    window->setWindowTitle(AppScenes::outputWindowTitle);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::Highlight, toQColor(Theme::accent));
    window->setPalette(palette);
    window->resize(960, 540);
    new OutputStageBridge(*window, output, presence, app.makePowerAssertion(), MainQueue::shared(),
                          [] { return AppTermination::isTerminating; });
    return window;
}

}  // namespace

// The order matters: the settings, the presence and the main window exist before anything is wired
// to them, and makeSceneObjects() runs before the styles, receiver and recordings are read for the
// menus and cards. The window is not shown here; show() does that, and the services are started
// from windowStartup().
AppScenes::AppScenes(LumetraApp& app, QuitController& quit, QObject* parent)
    : QObject(parent),
      confirmCloseOutput(&ShowLivenessAlerts::confirmCloseOutput),
      app_(app),
      outputConfig_(std::make_shared<OutputConfig>(app.defaults())),
      outputPresence_(std::make_unique<OutputPresence>()),
      mainWindow_(std::make_unique<MainWindow>()) {
    // Read once, before the first status dot appears.
    ReduceMotionSetting::shared().read(MainQueue::shared());
    restoreMainWindowState();
    // The quit controller is captured by reference here and in the server's callback below, so it
    // must outlive both.
    menus_ = new AppMenus(
        *mainWindow_->menuBar(), [&quit] { quit.requestQuit(); }, this);
    help_ = std::make_unique<HelpWindows>();
    AppMenus::HelpActions helpActions;
    // The raw pointer relies on help_ staying in place while the menus exist; the server chip in
    // the top bar borrows it in the same way.
    helpActions.openGuide = [help = help_.get()](const std::string& path) { help->open(path); };
    // The diagnostics commands; the provider is installed again before each.
    installDiagnosticsWindowDefaults(DiagnosticsActions::shared(), MainQueue::shared(),
                                     [this]() -> QWidget* { return mainWindow_.get(); });
    helpActions.copyDiagnostics = [this] {
        app_.registerDiagnosticsProvider();
        DiagnosticsActions::shared().copyDiagnostics(true);
    };
    helpActions.exportSupportBundle = [this] {
        app_.registerDiagnosticsProvider();
        DiagnosticsActions::shared().exportSupportBundle(true);
    };
    helpActions.contactSupport = [] {
        SupportContact::openInBackground(std::nullopt, MainQueue::shared());
    };
    helpActions.showOnboarding = [this] {
        if (OnboardingState* onboarding = app_.onboarding()) {
            // Raising the flag is enough: followOnboarding() observes the state and opens the
            // sheet.
            onboarding->setPresented(true);
        }
    };
    // Must come before wireUpdates(), which reads this set back and adds the update callbacks to
    // it.
    menus_->setHelpActions(std::move(helpActions));
    app_.makeSceneObjects();
    recents_ = std::make_unique<RecentPipelineTracker>(app_.defaults());
    // The recordings' and output settings' commands stay disabled until those objects are
    // wired in here. The Show menu and the header follow the same objects.
    ShowMenuCommands::Objects show;
    show.styles = app_.styles().get();
    show.receiver = app_.showReceiver();
    show.hub = app_.showHub();
    show.output = outputConfig_.get();
    show.observed.push_back(outputConfig_.get());
    show.recordings = app_.recordings().get();
    // An absent object leaves a null field in show, but it must not enter the observed list as a
    // null pointer, hence the checks around these additions.
    if (app_.recordings()) {
        show.observed.push_back(app_.recordings().get());
    }
    if (show.styles != nullptr) {
        show.observed.push_back(show.styles);
    }
    if (app_.receiver()) {
        show.observed.push_back(app_.receiver().get());
    }
    // Ctrl+Shift+D opens the output window and closes it again; the check mark follows it.
    show.outputWindowOpen = [this] { return outputWindow_ && outputWindow_->isVisible(); };
    show.closeOutputWindow = [this] {
        if (outputWindow_) {
            outputWindow_->close();
        }
    };
    show.observed.push_back(outputPresence_.get());
    // Copied before show is moved into the Show menu. The header starts from this list, so that
    // the menu and the header redraw on the same changes.
    const std::vector<ObservableObject*> showObserved = show.observed;
    showMenu_ = new ShowMenuCommands(
        std::move(show), [this](std::string_view id) { openWindow(id); }, MainQueue::shared(),
        this);
    menus_->addCommandMenu(showMenu_->menu());
    connect(mainWindow_.get(), &MainWindow::quitRequested, &quit, &QuitController::requestQuit);
    connect(&mainWindow_->content(), &ContentView::appeared, this, &AppScenes::windowStartup);
    wireUpdates();
    programView_ = makeProgramView(app_, outputConfig_);
    programView_->setObjectName("previewProgramView");
    // The styles bar's actions; the bar stands under the preview outside composition editing.
    if (app_.styles() && app_.templates()) {
        pipelineActions_ = std::make_unique<PipelineControlActions>(PipelineControlActions::Objects{
            *app_.styles(), *app_.templates(), *recents_, app_.defaults(), app_.controlHub()});
        // The library card: the looks, presets, media and recordings.
        auto reveal = RecordingsReveal::make(MainQueue::shared(), [](const auto& folder) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
        });
        std::optional<RecordingsSection::Inputs> recordings;
        // The recordings section needs both the store and the receiver. If one is absent, the
        // optional stays empty and the library card is built without recordings inputs.
        if (app_.recordings() && app_.receiver()) {
            recordings = RecordingsSection::applicationInputs(app_.recordings(), app_.receiver(),
                                                              MainQueue::shared());
            // The recordings section and the card's own file callback share one reveal object.
            recordings->reveal = reveal;
        }
        mainWindow_->content().controlPanel().setCard(
            ControlPanel::Card::library,
            new PipelineLibraryCard({*pipelineActions_, app_.media().get(),
                                     [reveal](const auto& file, const auto& folder) {
                                         reveal->revealClip(file, folder);
                                     },
                                     QDir::homePath().toStdString(), std::move(recordings)},
                                    MainQueue::shared()));
    }
    // The top bar's onSettings callback posts this notification instead of calling openSettings(),
    // so it needs no access to the sheet and ends at the same one.
    openSettingsObservation_ = NotificationCenter::shared().observe(
        ShowCommandPerformer::openSettingsNotification, [this] { openSettings(); });
    mainWindow_->content().setPreview(makeLivePreview());
    if (const auto& server = app_.server()) {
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
            // A message box emits finished for Escape and the window's close button as well as for
            // Quit, so this copy quits whichever way the alert is left. The alert is opened with
            // open(), which returns at once and leaves the event loop running.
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
        auto* header = new HeaderRow(
            *headerControls_,
            [weak = std::weak_ptr(app_.performance()), receiver = app_.showReceiver()] {
                // A source that is absent leaves its figures at the defaults of HeaderStats. The
                // monitor is locked for each reading, while the show receiver is a plain pointer
                // that must outlive the header.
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
            MainQueue::shared(), observed);
        // REC opens the session picker in its popover.
        header->showControls().setSessionPicker(SessionPicker::factory());
        mainWindow_->content().controlPanel().setHeader(header);
        // The Auto Smart card, redrawn on the pipeline, the receiver and the beat engine.
        std::vector<ObservableObject*> autoSmartObserved{styles};
        if (app_.receiver()) {
            autoSmartObserved.push_back(app_.receiver().get());
        }
        if (app_.audio()) {
            autoSmartObserved.push_back(app_.audio().get());
        }
        mainWindow_->content().controlPanel().setCard(
            ControlPanel::Card::autoSmart,
            new AutoSmartModeCard(*styles, std::make_unique<AudioBeatEngineControl>(app_.audio()),
                                  app_.defaults(), MainQueue::shared(), autoSmartObserved,
                                  systemMonotonicClock()));
    }
    // Over the main window: the crash report prompt's alert.
    if (app_.crashPrompt()) {
        // Made before windowStartup() hands the prompt its probes, so that the alert is already
        // attached when the prompt begins its work.
        crashAlert_ = new CrashReportAlert(app_.crashPrompt(), *mainWindow_, this);
    }
    if (app_.receiver()) {
        // The cameras card, over the running receiver.
        auto renderer = std::make_shared<CameraThumbnailRenderer>();
        CameraThumbnailStore::Options thumbnailOptions;
        // The lambda's shared pointer keeps the renderer alive for as long as the thumbnail store
        // holds the callback; nothing else here owns it.
        thumbnailOptions.renderer = [renderer](const Image& image,
                                               CameraThumbnailRenderer::Done done) {
            renderer->render(image, std::move(done));
        };
        cameraPanel_ = std::make_unique<RoomCameraPanelSource>(
            app_.receiver(), DemoSource::shared(),
            CameraThumbnailStore::make(std::move(thumbnailOptions)));
        if (app_.usbCameraControls()) {
            // Kept in a member because the camera panel source receives a plain pointer: the
            // controls must stay alive while the source may use them.
            exposureControls_ = std::make_unique<USBExposureControls>(app_.usbCameraControls());
            cameraPanel_->setUSBCameraControls(exposureControls_.get());
        }
        // The cameras card's pairing buttons raise the panel's pairing flag.
        ControlPanel& panel = mainWindow_->content().controlPanel();
        panel.setPairingSheetFactory(
            [weak = std::weak_ptr<RoomReceiver>(app_.receiver())](QWidget* parent) -> QDialog* {
                // The receiver is locked for each opening, so the factory does not prolong its
                // life. Once the receiver is gone the factory yields null instead of a sheet.
                const auto receiver = weak.lock();
                return receiver ? new PairingSheet(std::make_shared<RoomPairingSource>(receiver),
                                                   MainQueue::shared(), parent)
                                : nullptr;
            });
        cameraPanel_->setPairingOpener([panel = QPointer<ControlPanel>(&panel)] {
            if (panel) {
                panel->setPairingOpen(true);
            }
        });
        mainWindow_->content().controlPanel().setCard(
            ControlPanel::Card::cameras, new CamerasCard(*cameraPanel_, DemoSource::shared(),
                                                         app_.receiver(), MainQueue::shared()));
    }
}

// Gives the driver the server's present state, two probes and the offer to run; later server
// changes reach it through the observation at the end. The probes are functions and not values, so
// a show that goes live after startup is seen when they are called.
void AppScenes::startMoveOffer() {
    UpdateController* updates = app_.updates();
    const auto& server = app_.server();
    const auto serverRunning = [server] {
        using Kind = ServerProcessManager::State::Kind;
        // Without a server this is false, and the external state counts the same as running.
        return server &&
               (server->state().kind == Kind::running || server->state().kind == Kind::external);
    };
    const auto isShowLive = [this] { return liveness(outputDisplayName()).isLive(); };
    const auto onboarding = [this] { return onboardingVisible(); };
    moveOffer_ = std::make_unique<MoveToApplicationsSchedulerDriver>(
        MainQueue::shared(), serverRunning(), isShowLive, onboarding,
        [this, updates, isShowLive, onboarding] {
            MoveToApplicationsAlert::Inputs inputs;
            inputs.window = mainWindow_.get();
            inputs.defaults = &app_.defaults();
            // False both without an update controller and with one that is not configured.
            inputs.productionConfiguration = updates != nullptr && updates->isConfigured();
            inputs.isShowLive = isShowLive;
            inputs.isOnboardingVisible = onboarding;
            inputs.executable = InstallLocation::executablePath();
            inputs.dataHome = XDGPaths::dataHome();
            inputs.icons = MoveToApplicationsAlert::bundledIcons();
            MoveToApplicationsAlert::offerIfNeeded(inputs);
        });
    // Without a server, or when the driver has already finished, there is nothing left to follow.
    // The observation comes after the driver because its callback uses moveOffer_.
    if (server && !moveOffer_->finished()) {
        moveOfferServer_ = std::make_unique<CoalescedRefresh>(
            MainQueue::shared(), std::vector<ObservableObject*>{server.get()},
            [this, serverRunning] { moveOffer_->serverRunningChanged(serverRunning()); });
    }
}

// Reads the screens, the output window and the session at the moment of the call. The application
// reaches it through the callback set in windowStartup().
void AppScenes::fillDiagnosticsFacts(DiagnosticsReport::Sources& sources) const {
    for (const QScreen* screen : QGuiApplication::screens()) {
        std::string name = screen->name().toStdString();
        // The model is added only when it says more than the name: "DP-1" with model "Stage"
        // becomes "DP-1 Stage", while an empty or equal model leaves "DP-1".
        if (const auto model = screen->model().toStdString(); !model.empty() && model != name) {
            name += " " + model;
        }
        // Qt gives the size in device-independent pixels, so the ratio is recorded beside it: 1920
        // x 1080 at a ratio of 2 is a panel of 3840 x 2160.
        const auto size = screen->geometry().size();
        sources.screens.push_back(
            {name, double(size.width()), double(size.height()), screen->devicePixelRatio()});
    }
    sources.outputWindowOpen = outputWindow_ && outputWindow_->isVisible();
    sources.outputDisplayName = outputDisplayName();
    // Most display and capture faults on Linux come down to these three.
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        // An unset variable and an empty one both read "unknown", and a null pointer never reaches
        // the string constructor. The line below then reads, for example, "wayland · GNOME ·
        // wayland".
        return std::string(value && *value ? value : "unknown");
    };
    sources.session = variable("XDG_SESSION_TYPE") + " · " + variable("XDG_CURRENT_DESKTOP") +
                      " · " + QGuiApplication::platformName().toStdString();
}

bool AppScenes::onboardingVisible() const {
    return app_.onboarding() != nullptr && app_.onboarding()->isPresented();
}

// The available geometry leaves out docks and panels where the platform reports them, so a frame
// fitted to it is not hidden behind them. The coordinates span the whole desktop: a screen to the
// right of one 1920 wide can start at x = 1920.
std::vector<Rect> AppScenes::availableScreens() {
    std::vector<Rect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        screens.push_back(
            {double(area.x()), double(area.y()), double(area.width()), double(area.height())});
    }
    return screens;
}

// Reads the saved state and applies the panel width, but leaves the window's frame to the queued
// last step of windowStartup(). The event filter installed at the end feeds mainWindowChanged(),
// which saves nothing until that step has run.
void AppScenes::restoreMainWindowState() {
    mainWindowRestore_ = MainWindowState::restore(
        app_.defaults(), availableScreens(),
        {double(MainWindow::minimumWidth), double(MainWindow::minimumHeight)},
        ContentView::panelMinimumWidth, ContentView::panelMaximumWidth);
    QSplitter& splitter = mainWindow_->content().splitter();
    // With no width to restore, the splitter's own layout stands.
    if (mainWindowRestore_.panelWidth) {
        splitter.setSizes({*mainWindowRestore_.panelWidth, 10000});
    }
    // splitterMoved comes from dragging the handle, not from setSizes() or from resizing the
    // window, so the width saved is one the operator chose.
    connect(&splitter, &QSplitter::splitterMoved, this, [this] {
        MainWindowState::savePanelWidth(app_.defaults(),
                                        mainWindow_->content().controlPanel().width());
    });
    mainWindow_->installEventFilter(this);
}

// Runs for each move, resize and state change of the main window. Before the restore is done, the
// window's first events carry its default geometry, and saving them would overwrite the frame
// about to be restored. A hidden or minimised window is skipped as well.
void AppScenes::mainWindowChanged() {
    const MainWindow& window = *mainWindow_;
    if (!mainWindowRestored_ || !window.isVisible() || window.isMinimized()) {
        return;
    }
    MainWindowState::saveMaximized(app_.defaults(), window.isMaximized());
    // The frame is saved only while windowed. After work at 1200 x 800 and then maximising, the
    // saved frame is still 1200 x 800, ready for when the window is made normal again. Full screen
    // leaves it alone too.
    if (!window.isMaximized() && !window.isFullScreen()) {
        // geometry() leaves out the title bar and borders, as setGeometry() does in the restore.
        // Saving frameGeometry() instead would make the window grow by its decorations from one
        // run to the next.
        const QRect frame = window.geometry();
        MainWindowState::saveFrame(
            app_.defaults(),
            {double(frame.x()), double(frame.y()), double(frame.width()), double(frame.height())});
    }
}

// Makes the sheet follow the state: sync closes a sheet that is no longer wanted and opens one
// that is missing. It can be repeated freely, since with the right sheet already in place it does
// nothing.
void AppScenes::followOnboarding() {
    OnboardingState* state = app_.onboarding();
    if (state == nullptr) {
        return;
    }
    // Over the main window while the state says so; it closes on the turn after completion.
    auto sync = [this, state] {
        // A sheet that was left hides itself; it goes before another one opens.
        if (onboardingSheet_ && (!state->isPresented() || onboardingSheet_->isFinished())) {
            onboardingSheet_->close();
            // Cleared by hand because a widget deleted on close goes only on a later turn of the
            // event loop. A pointer still set would keep the next step from opening a new sheet in
            // this same pass.
            onboardingSheet_ = nullptr;
        }
        if (state->isPresented() && !onboardingSheet_) {
            OnboardingSheet::Inputs inputs;
            inputs.state = state;
            inputs.receiver = &receiverSettings();
            inputs.receiverChanges = app_.receiver().get();
            if (app_.receiver()) {
                inputs.pairing = std::make_shared<RoomPairingSource>(app_.receiver());
            }
            // Weak, so the sheet does not keep the receiver alive; if it has gone, the demo source
            // is started with a null receiver.
            inputs.startDemo = [receiver = std::weak_ptr(app_.receiver())] {
                DemoSource::shared().start(receiver.lock());
            };
            onboardingSheet_ = new OnboardingSheet(std::move(inputs), mainWindow_.get());
            onboardingSheet_->setAttribute(Qt::WA_DeleteOnClose);
            showOnboardingOnceMapped(onboardingSheetTries);
        }
    };
    onboardingChanges_ = std::make_unique<CoalescedRefresh>(
        MainQueue::shared(), std::vector<ObservableObject*>{state}, sync);
    // The observation reports later changes only, so an onboarding already presented before it
    // began is picked up by this direct call.
    sync();
}

// Tries again every 50 ms while the main window is visible but not yet exposed, then shows the
// sheet. With 20 tries left the wait is about a second at most, after which the sheet is shown
// regardless. Each try checks the sheet anew, since it may have been closed, finished or shown in
// the meantime.
void AppScenes::showOnboardingOnceMapped(int triesLeft) {
    if (!onboardingSheet_ || onboardingSheet_->isVisible() || onboardingSheet_->isFinished()) {
        return;
    }
    // A window manager keeps the sheet over the main window only when the main window was
    // managed before the sheet appeared; until then the sheet waits (a few seconds at most).
    const QWindow* main = mainWindow_->windowHandle();
    if (triesLeft > 0 && mainWindow_->isVisible() && (main == nullptr || !main->isExposed())) {
        QTimer::singleShot(50, this,
                           [this, triesLeft] { showOnboardingOnceMapped(triesLeft - 1); });
        return;
    }
    onboardingSheet_->show();
    onboardingSheet_->raise();
    onboardingSheet_->activateWindow();
}

void AppScenes::wireUpdates() {
    updateWindows_ = new UpdateWindows(LumetraApp::lumetraServerVersion(), this);
    UpdateController* updates = app_.updates();
    if (updates == nullptr) {
        return;
    }
    if (Updater* updater = updates->controller()) {
        // The updater now refers to these windows; the destructor sets the driver back to null so
        // that it does not call into them afterwards.
        updater->setUserDriver(updateWindows_);
    }
    // Installs the held-back version, or checks; enabled while a check can start.
    AppMenus::HelpActions actions = menus_->helpActions();
    // The updater is looked up at each click instead of being captured, since controller() can be
    // null.
    actions.checkForUpdates = [updates] {
        if (Updater* updater = updates->controller()) {
            updater->checkForUpdates();
        }
    };
    actions.canCheckForUpdates = [updates] { return updates->canCheckForUpdates(); };
    actions.pendingUpdateVersion = [updates] { return updates->pendingUpdateVersion(); };
    menus_->setHelpActions(std::move(actions));
    // The menu also refreshes itself when it opens; this covers a change that arrives while it is
    // already open, such as a newly pending version.
    updateItemRefresh_ = std::make_unique<CoalescedRefresh>(
        MainQueue::shared(), std::vector<ObservableObject*>{updates},
        [menus = menus_] { menus->refreshHelpMenu(); });
}

// Detaches from things around the scenes before the members are destroyed: the event filters
// first, because eventFilter() reads members, then the crash prompt's probes, two of the refreshes
// and the updater's driver, and last the output window.
AppScenes::~AppScenes() {
    // The windows go after the members the filter reads: it stops watching them first.
    if (mainWindow_) {
        mainWindow_->removeEventFilter(this);
    }
    if (programView_ != nullptr) {
        programView_->removeEventFilter(this);
    }
    // The prompt outlives the scenes: its probes must not reach them.
    if (const auto& prompt = app_.crashPrompt()) {
        prompt->windowAppeared({}, {});
    }
    updateItemRefresh_.reset();
    mediaRefresh_.reset();
    if (UpdateController* updates = app_.updates()) {
        // Replaced by a constant answer instead of an empty function, so the controller can still
        // call it.
        updates->isShowLive = [] { return false; };
        if (Updater* updater = updates->controller()) {
            updater->setUserDriver(nullptr);
        }
    }
    if (outputWindow_) {
        // Deleted, not closed: close() would send a Close event, whereas deletion raises no
        // question about the show. It is done here because the window was given no parent, and
        // because its bridge holds a reference to outputPresence_, which must still exist when the
        // window goes.
        delete outputWindow_.data();
    }
}

void AppScenes::show() {
    mainWindow_->show();
}

// Keeps a single output window: the first call builds it and a repeated call brings it forward.
// The Show menu, the top bar's detach callback and the launch restore all come through here; other
// identifiers are ignored.
void AppScenes::openWindow(std::string_view identifier) {
    if (identifier != outputSceneIdentifier) {
        return;
    }
    if (!outputWindow_) {
        outputWindow_ = makeOutputWindow(app_, outputConfig_, *outputPresence_);
        // Lets eventFilter() question a close. The filter belongs to the widget, so each rebuilt
        // window needs it again.
        outputWindow_->installEventFilter(this);
    }
    outputWindow_->show();
    outputWindow_->raise();
    outputWindow_->activateWindow();
}

void AppScenes::openSettings() {
    // The sheet is deleted when closed, so each new opening collects the owners afresh. While it
    // is still open, a repeated call only raises it.
    if (!settings_) {
        SettingsSheet::Owners owners;
        owners.stream = app_.stream();
        owners.receiver = &receiverSettings();
        owners.updates = app_.updates();
        owners.output = outputConfig_.get();
        if (app_.styles()) {
            // The address of a part of the style pipeline, so the pipeline must live at least as
            // long as the sheet.
            owners.renderScale = &app_.styles()->renderScaleController();
        }
        owners.transports = app_.transports();
        owners.serverProcess = app_.server();
        owners.audio = app_.audio();
        owners.programAudio = app_.programAudio();
        owners.syphon = app_.syphon().get();
        owners.diagnostics = &DiagnosticsActions::shared();
        owners.persistence = &PersistenceHealth::shared();
        owners.defaults = &app_.defaults();
        settings_ = new SettingsSheet(std::move(owners), mainWindow_.get());
        settings_->setAttribute(Qt::WA_DeleteOnClose);
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

// Made on first use and then shared by the settings sheet and the onboarding, so both work on one
// object. The reference stays valid for as long as the scenes keep it.
ReceiverSettings& AppScenes::receiverSettings() {
    if (!receiverSettings_) {
        receiverSettings_ = ReceiverSettings::local(app_.receiver(), app_.pairedDevices());
    }
    return *receiverSettings_;
}

// Collects what is live at this moment. A missing service counts as nothing live: no receiver
// gives the empty set, no recording store gives 0 and no stream gives null. The caller supplies
// the display name, because the close question already knows its window while the other callers
// search for it.
ShowLiveness AppScenes::liveness(std::optional<std::string> outputOnDisplay) const {
    static const RoomReceiver::IdentitySet none;
    const auto& receiver = app_.receiver();
    const auto& recordings = app_.recordings();
    const auto& stream = app_.stream();
    return ShowLiveness::current(
        std::move(outputOnDisplay), receiver ? receiver->connectedIdentities() : none,
        recordings ? static_cast<std::int64_t>(recordings->activeRecordings().size()) : 0,
        stream ? &stream->state() : nullptr);
}

// A window without a screen gives an empty string and not nullopt. The difference matters: nullopt
// is what outputDisplayName() returns when no output window is showing at all.
std::optional<std::string> AppScenes::displayName(const QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr) {
        return std::string();
    }
    const QString name = screen->model().isEmpty() ? screen->name() : screen->model();
    return name.toStdString();
}

// Needs no instance, so it cannot use outputWindow_ and finds the window by its title among the
// top-level widgets. The window must therefore keep the title that makeOutputWindow() gives it. A
// hidden or minimised window counts as no output.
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

// Takes the launch time in seconds on the systemUptime() clock. eventFilter() does the timing and
// removes the filter after the first paint with a picture.
void AppScenes::reportFirstProgramFrame(double launchUptime) {
    launchUptime_ = launchUptime;
    programView_->installEventFilter(this);
}

// Serves the main window, the output window and the program view together, so each branch checks
// which one is meant. Only a refused close is swallowed; the rest is passed on, so the widgets
// still handle their own events.
bool AppScenes::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mainWindow_.get() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
         event->type() == QEvent::WindowStateChange)) {
        mainWindowChanged();
    }
    // While the application is terminating, the window closes without a question here.
    if (watched == outputWindow_ && event->type() == QEvent::Close &&
        !AppTermination::isTerminating) {
        // The window's own display, the cameras and every running recording; no stream.
        const QScreen* screen = outputWindow_->screen();
        ShowLiveness snapshot = liveness(displayName(*outputWindow_).value_or(std::string()));
        snapshot.streamLive = false;
        // Full screen, the display and the receiving cameras decide whether to ask; the whole
        // snapshot then goes to the question itself.
        const bool ask = outputCloseNeedsQuestion(outputWindow_->isFullScreen(), screen != nullptr,
                                                  screen == QGuiApplication::primaryScreen(),
                                                  snapshot.camerasReceiving);
        // An unset confirmCloseOutput counts as a refusal: when a question is needed and nothing
        // can ask it, the window stays open.
        if (ask && !(confirmCloseOutput && confirmCloseOutput(snapshot))) {
            // Both steps are needed. A close event starts out accepted, so returning true without
            // ignore() would still let Qt close the window.
            event->ignore();
            return true;
        }
    }
    auto* preview = dynamic_cast<ProgramView*>(watched);
    // Paints of a view that has no frame yet do not count, so the time runs until there is a
    // picture to paint.
    if (launchUptime_ && preview != nullptr && event->type() == QEvent::Paint &&
        preview->shownFrame().has_value()) {
        // Uptime is in seconds: a launch at 100.0 and a first frame at 101.25 log 1250 ms.
        Log::render.notice("[App] first program frame on screen after {:.0f} ms",
                           (systemUptime() - *launchUptime_) * 1000);
        launchUptime_.reset();
        preview->removeEventFilter(this);
    }
    return QObject::eventFilter(watched, event);
}

// Gathers the preview's inputs. The bars, the editor overlay and the pairing card go in as
// factories that build under the parent they are given. The constructor calls this after making
// programView_, which is placed in the preview, and pipelineActions_, which the editing callback
// needs for the styles bar.
LivePreview* AppScenes::makeLivePreview() {
    LivePreview::Inputs inputs;
    inputs.programView = programView_;
    if (app_.receiver()) {
        inputs.receiver = std::make_shared<RoomPreviewReceiver>(app_.receiver());
        inputs.observed.push_back(app_.receiver().get());
        // The placeholder's pairing code is the real card; a click opens the pairing sheet.
        inputs.placeholder.makeQRCard = [weak = std::weak_ptr<RoomReceiver>(app_.receiver())](
                                            int side, QWidget* parent) -> QWidget* {
            const auto receiver = weak.lock();
            if (!receiver) {
                return nullptr;
            }
            PairingQRCard::Options options;
            options.size = side;
            return new PairingQRCard(std::make_shared<RoomPairingSource>(receiver),
                                     MainQueue::shared(), options, parent);
        };
        // Raises the same panel flag as the cameras card's opener, so both ways in use the one
        // sheet factory set on the panel.
        inputs.placeholder.onPair = [this] {
            mainWindow_->content().controlPanel().setPairingOpen(true);
        };
    }
    inputs.styles = app_.styles().get();
    if (inputs.styles != nullptr) {
        inputs.observed.push_back(inputs.styles);
    }
    inputs.output = outputConfig_.get();
    inputs.observed.push_back(outputConfig_.get());
    // The factories below capture this plain pointer, so the store must outlive the preview that
    // keeps them.
    CompositionStore* compositions = app_.compositions().get();
    inputs.compositions = compositions;
    if (compositions != nullptr) {
        inputs.observed.push_back(compositions);
    }
    inputs.makeTopBar = [this](QWidget* parent) -> QWidget* {
        auto* bar = makePreviewTopBar();
        bar->setParent(parent);
        return bar;
    };
    inputs.makeBottomBar = [this, compositions](QWidget* parent) -> QWidget* {
        PreviewBottomBar::Inputs bar;
        if (const auto& recordings = app_.recordings()) {
            // The bar's probes hold the store weakly and do not prolong its life; once it is gone
            // they read as not recording and without an audio track.
            const std::weak_ptr<RecordingStore> weak = recordings;
            bar.playback = PreviewPlayback::over(weak);
            bar.isRecordingOutput = [weak] {
                const auto store = weak.lock();
                return store && store->isRecordingOutput();
            };
            bar.outputHasAudioTrack = [weak] {
                const auto store = weak.lock();
                return store && store->outputRecordingHasAudioTrack();
            };
            bar.observed.push_back(recordings.get());
        }
        if (const auto& audio = app_.programAudio()) {
            bar.audio = AudioHUDChip::Source::over(audio);
        }
        if (compositions != nullptr) {
            bar.makeTray = [compositions](QWidget* trayParent) -> QWidget* {
                return new CompositionTray(*compositions, MainQueue::shared(), trayParent);
            };
        }
        return new PreviewBottomBar(std::move(bar), MainQueue::shared(), parent);
    };
    if (compositions != nullptr) {
        inputs.makeEditorOverlay = [this, compositions](QWidget* parent) -> QWidget* {
            return new CompositionEditorOverlay(*compositions, MainQueue::shared(),
                                                compositionOverlayInputs(), parent);
        };
    }
    // While editing the tray stands under the preview, where the styles bar stands otherwise.
    inputs.editingChanged = [this, compositions](bool editing) {
        ContentView& content = mainWindow_->content();
        // Without a composition store there is no tray to show, so the call falls through to the
        // styles bar, provided its actions were made. A new widget is built at each switch.
        if (editing && compositions != nullptr) {
            content.setBottomBar(new CompositionTray(*compositions, MainQueue::shared()));
        } else if (pipelineActions_) {
            content.setBottomBar(new StylesBar(*pipelineActions_, MainQueue::shared()));
        }
    };
    auto* preview = new LivePreview(std::move(inputs), MainQueue::shared());
    livePreview_ = preview;
    return preview;
}

// Optional services add their input and themselves to the observed list side by side. Keep the two
// together when adding another: an input whose object is not observed would not be redrawn when
// that object changes.
PreviewTopBar* AppScenes::makePreviewTopBar() {
    PreviewTopBar::Inputs inputs;
    inputs.styles = app_.styles().get();
    inputs.showReceiver = app_.showReceiver();
    if (app_.receiver()) {
        inputs.receiver = std::make_shared<RoomPreviewReceiver>(app_.receiver());
        inputs.observed.push_back(app_.receiver().get());
    }
    inputs.output = outputConfig_.get();
    inputs.presence = outputPresence_.get();
    inputs.observed.push_back(outputConfig_.get());
    inputs.observed.push_back(outputPresence_.get());
    if (inputs.styles != nullptr) {
        inputs.observed.push_back(inputs.styles);
    }
    if (const auto& recordings = app_.recordings()) {
        inputs.recordings = RecordingStatusChip::Source::over(recordings);
        inputs.recordings->home = QDir::homePath().toStdString();
        inputs.observed.push_back(recordings.get());
    }
    inputs.health = &PersistenceHealth::shared();
    if (const auto& syphon = app_.syphon()) {
        inputs.sharing = [weak = std::weak_ptr(syphon)] {
            auto sharing = weak.lock();
            // Empty when sharing has gone or is switched off. Sharing that is on but has no server
            // still gives a state, with its first flag false, so the two cases stay distinct.
            return sharing && sharing->isEnabled()
                       ? std::optional(PreviewTopBar::SharingState{sharing->hasServer(),
                                                                   sharing->isReceiving()})
                       : std::nullopt;
        };
        inputs.observed.push_back(syphon.get());
    }
    if (const auto& pressure = app_.pressure()) {
        inputs.healthChip = [weak = std::weak_ptr(pressure)] {
            auto monitor = weak.lock();
            return monitor ? monitor->healthChip() : std::nullopt;
        };
        inputs.observed.push_back(pressure.get());
    }
    inputs.localNetwork = [] { return HostNetworkEnvironment::shared().localNetwork(); };
    inputs.firewall = [] { return HostNetworkEnvironment::shared().firewall(); };
    inputs.observed.push_back(&HostNetworkEnvironment::shared());
    inputs.showCopied = [] { return DiagnosticsActions::shared().showCopied(); };
    inputs.observed.push_back(&DiagnosticsActions::shared());
    // The bar owns the chips of other features that it takes among its items.
    if (const auto& server = app_.server()) {
        auto* serverChip = new LocalServerChip(
            server, [help = help_.get()](const std::string& path) { help->open(path); },
            [] { return systemUptime(); });
        inputs.serverChip = serverChip;
        // The bar owns the chip and holds this probe as well, which is why a plain pointer to the
        // chip is enough.
        inputs.serverChipShown = [serverChip] {
            return serverChip->content().banner().has_value();
        };
        inputs.observed.push_back(app_.server().get());
    }
    if (const auto& stream = app_.stream()) {
        auto* chip = new StreamChipView;
        inputs.streamChip = chip;
        // The stream is fetched at each probe and is null once it has gone. The temporary from
        // lock() lives to the end of the return expression, so the stream cannot be destroyed
        // while follow() uses it.
        inputs.streamChipShown = [chip, weak = std::weak_ptr(stream)] {
            return chip->follow(weak.lock().get());
        };
        inputs.observed.push_back(stream.get());
    }
    inputs.onDetach = [this] { openWindow(outputSceneIdentifier); };
    inputs.onSettings = [] {
        NotificationCenter::shared().post(ShowCommandPerformer::openSettingsNotification);
    };
    return new PreviewTopBar(std::move(inputs), MainQueue::shared());
}

// The callbacks built here are used after this function has returned. They capture guarded or weak
// pointers or their own copies, and not the scenes themselves.
CompositionEditorOverlay::Inputs AppScenes::compositionOverlayInputs() const {
    CompositionEditorOverlay::Inputs overlay;
    // The overlay spans the whole panel; the picture lies in the program view.
    overlay.pictureRect = [view = QPointer<ProgramView>(programView_)]() -> Rect {
        if (!view) {
            return {};
        }
        const Rect box{double(view->x()), double(view->y()), double(view->width()),
                       double(view->height())};
        // Stays empty until a frame with pixels is shown; the geometry then has only the view's
        // box and the fit mode to go by.
        std::optional<Size> extent;
        if (const auto& shown = view->shownFrame(); shown && shown->pixels) {
            extent = Size{double(shown->pixels->width()), double(shown->pixels->height())};
        }
        return CompositionEditorGeometry::pictureRect(box, extent, view->coordinator().fitMode());
    };
    if (const auto& receiver = app_.receiver()) {
        overlay.candidates = [preview =
                                  RoomPreviewReceiver(receiver)](const CompositionSlot& slot) {
            return preview.slotCandidates(slot);
        };
    }
    const std::weak_ptr<PairedDevicesStore> paired = app_.pairedDevices();
    overlay.displayName = [paired](const std::string& identity) {
        const auto store = paired.lock();
        const auto* slot = store ? store->slot(identity) : nullptr;
        // An identity with no paired slot, or a store that has gone, shows as the identity itself,
        // so the overlay still has a label.
        return slot ? slot->displayName : identity;
    };
    overlay.cameras.paired = [paired] {
        std::vector<std::pair<std::string, std::string>> cameras;
        if (const auto store = paired.lock()) {
            for (const auto& slot : store->slots()) {
                // Each pair holds the identity first and the display name second.
                cameras.emplace_back(slot.identity, slot.displayName);
            }
        }
        return cameras;
    };
    overlay.cameras.tags = [paired] {
        const auto store = paired.lock();
        return store ? store->allTags() : std::vector<std::string>{};
    };
    return overlay;
}

// Pushes the current media items to the style pipeline once and then after changes. mediaRefresh_
// doubles as the mark that this is done, so a further call does not add a second observer.
void AppScenes::wireMediaVisualizers() {
    StylePipeline* styles = app_.styles().get();
    MediaStore* media = app_.media().get();
    if (styles == nullptr || media == nullptr || mediaRefresh_) {
        return;
    }
    lastMediaItems_ = media->items();
    styles->updateMediaVisualizers(lastMediaItems_, *media);
    mediaRefresh_ = std::make_unique<CoalescedRefresh>(
        MainQueue::shared(), std::vector<ObservableObject*>{media}, [this, styles, media] {
            // The store can announce changes that leave the items as they were. Comparing with the
            // list last pushed spares the pipeline a needless update.
            if (media->items() != lastMediaItems_) {
                lastMediaItems_ = media->items();
                styles->updateMediaVisualizers(lastMediaItems_, *media);
            }
        });
}

// Runs when the content view appears. The steps build on each other: the diagnostics facts are set
// before the provider is registered, the signalling front listens before the local server starts,
// and the server is started before the receiver. The window's own frame comes last, on a later
// turn of the event loop.
void AppScenes::windowStartup() {
    // 1. The output window's restore, decided once per process.
    if (!outputConfig_->didEvaluateLaunchRestore) {
        outputConfig_->didEvaluateLaunchRestore = true;
        std::vector<DisplayID> available;
        for (const auto& display : QtOutputStageScreens::availableDisplays()) {
            available.push_back(display.id);
        }
        // Stored before openWindow(), because the window and its bridge are built over these
        // settings. The policy gets the displays present now, so a display unplugged since the
        // last run is not in its list.
        outputConfig_->pendingRestore = OutputRestorePolicy::action(
            {outputConfig_->outputWasOpen(), outputConfig_->stageIntent()}, available);
        if (outputConfig_->pendingRestore.kind != OutputRestorePolicy::Action::Kind::none) {
            openWindow(outputSceneIdentifier);
        }
    }
    // 2. The diagnostics provider (the developer dump comes with it), and the crash prompt:
    //    the show is live by the liveness probe (the onboarding joins when it exists); Send
    //    Report exports with the failure alert and waits for it before the mail opens.
    app_.setDiagnosticsUIFacts([self = QPointer<const AppScenes>(this)](auto& sources) {
        // The application keeps this callback, so it may be called after the scenes are gone; the
        // report is then made without the UI facts.
        if (self) {
            self->fillDiagnosticsFacts(sources);
        }
    });
    app_.registerDiagnosticsProvider();
    if (const auto& prompt = app_.crashPrompt()) {
        prompt->windowAppeared(
            [this] { return liveness(outputDisplayName()).isLive() || onboardingVisible(); },
            [this](std::function<void()> done) {
                app_.registerDiagnosticsProvider();
                // The prompt waits for done. When the export returns false, done is called here,
                // so the wait ends in that case too. It is passed by copy and so remains callable
                // afterwards.
                if (!DiagnosticsActions::shared().exportSupportBundle(true, done)) {
                    done();
                }
            });
    }
    // 3. Frame sharing's output-state probe (the stream's comes with it).
    if (const auto& syphon = app_.syphon()) {
        syphon->outputState = [output = std::weak_ptr(outputConfig_),
                               styles = std::weak_ptr(app_.styles())] {
            // Read afresh at each call. If the settings or the pipeline have gone, the matching
            // flag keeps its default.
            PipeWireFrameSharing::OutputState state;
            if (auto config = output.lock()) {
                state.testPattern = config->testPattern();
            }
            if (auto pipeline = styles.lock()) {
                state.blackout = pipeline->isBlackout();
            }
            return state;
        };
    }
    // 4. The firewall's state for the media server's UDP range and the control ports.
    HostNetworkEnvironment::shared().refresh(
        {{"udp", 7900, 8099},
         {"tcp", HTTPWebSocketTransport::defaultPort, HTTPWebSocketTransport::defaultPort},
         {"udp", OSCTransport::defaultPort, OSCTransport::defaultPort}});
    // 5. The local media server, unless an outside one is used.
    //    The signalling front listens first; with an outside server a bind failure goes to the
    //    event log, otherwise the manager's start shows it on the chip.
    const char* external = std::getenv("LUMETRA_EXTERNAL_SERVER");
    // Only the exact value "1" selects an outside server: unset, empty, "0" and "true" all leave
    // the local one in use.
    const bool outside = external != nullptr && std::string_view(external) == "1";
    if (const auto& front = app_.front()) {
        if (const auto failure = front->ensureListening(); failure && outside) {
            EventLog::shared().record("server", *failure);
        }
    }
    if (const auto& server = app_.server()) {
        if (!outside) {
            server->start();
        }
    }
    //    The receiver starts its network identity, pairing and room dial.
    if (const auto& receiver = app_.receiver()) {
        // Not tied to the choice above: the receiver starts with a local server and with an
        // outside one alike.
        receiver->startServerAndPublishPairing();
    }
    // 6. The control transports (once; a second start does nothing).
    if (const auto& transports = app_.transports()) {
        transports->startAll();
    }
    // 7. The development stream's autostart, queued.
    if (app_.stream()) {
        MainQueue::shared().post([weak = std::weak_ptr(app_.stream())] {
            if (auto stream = weak.lock()) {
                stream->autostartIfRequested();
            }
        });
    }
    // 8. The bench cameras of a development build, when the environment asks for them.
    BenchCameraDriver::shared().startIfRequested(app_.receiver());
    // 9. The termination hooks' liveness probe: the output on a display and the recordings in
    //    flight (the receiver's cameras and the stream come with them).
    app_.terminationHooks().liveness = [this] { return liveness(outputDisplayName()); };
    // 10. The onboarding over the main window, and the update controller's probes: the live
    //     show and the onboarding.
    // 11. This launch's background check, once, when automatic checks are on.
    followOnboarding();
    if (UpdateController* updates = app_.updates()) {
        updates->isShowLive = [this] { return liveness(outputDisplayName()).isLive(); };
        updates->isOnboardingVisible = [this] { return onboardingVisible(); };
        Updater* updater = updates->controller();
        if (!updates->checkedOnLaunch && updater != nullptr) {
            // Marked before the setting is read, so switching automatic checks on later does not
            // turn a second appearance of the window into a launch check. Without an updater the
            // mark stays unset.
            updates->checkedOnLaunch = true;
            if (updater->automaticallyChecksForUpdates()) {
                updater->checkForUpdatesInBackground();
            }
        }
    }
    // 12. The applications-menu offer, once the media server runs or 5 s on.
    startMoveOffer();
    // 13. The Auto Smart director's tick.
    if (auto director = AutoSmartModeDirector::in(*app_.styles())) {
        director->start();
    }
    // Until the cameras card and the first-run onboarding (which start and stop it) exist, the
    // demo camera starts with the window, so that the preview shows the program moving.
    DemoSource::shared().start(app_.receiver());
    if (cameraPanel_) {
        cameraPanel_->start();
    }
    // This computer's cameras; the first to come online takes the program from the demo camera.
    // Found at start-up, so they show when the room is down, and again at each room connect.
    if (app_.receiver()) {
        app_.receiver()->discoverUSBCamerasIfAuthorized();
    }
    // The media library's visualizers, after the built-in ones.
    wireMediaVisualizers();
    // 14. Queued: the main window comes back as it was left, clamped to today's screens; at a
    //     first launch it fills the screen's usable area.
    QTimer::singleShot(0, this, [this] {
        MainWindow& window = *mainWindow_;
        // The frame comes before maximising, so that it becomes the size to return to: with a
        // saved frame of 1200 x 800 and the maximised flag set, the window fills the screen and
        // goes back to 1200 x 800 when made normal.
        if (mainWindowRestore_.frame) {
            window.setGeometry(toQRect(*mainWindowRestore_.frame));
        }
        if (mainWindowRestore_.maximized && !window.isMaximized()) {
            window.showMaximized();
        }
        // From here on its changes are the operator's.
        mainWindowRestored_ = true;
    });
}

}  // namespace lumetra
