#pragma once

#include "AppDiagnostics/DiagnosticsReport.h"

#include "Media/MediaItem.h"
#include "Platform/Runtime/Cancellable.h"
#include "UI/App/MainWindowState.h"
#include "UI/Compositions/Qt/CompositionEditorOverlay.h"
#include "UI/Settings/Qt/SettingsSheet.h"
#include "UI/Show/ShowLiveness.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace lumetra {

class RoomCameraPanelSource;
class USBExposureControls;

class CoalescedRefresh;
class LivePreview;
class ProgramView;
class PreviewTopBar;
class CrashReportAlert;
class PipelineControlActions;
class RecentPipelineTracker;
class HeaderShowControls;
class HelpWindows;
class UpdateWindows;

class AppMenus;
class LumetraApp;
class MainWindow;
class OutputConfig;
class ReceiverSettings;
class OnboardingSheet;
class MoveToApplicationsSchedulerDriver;
class OutputPresence;
class QuitController;
class ShowMenuCommands;

// What the operator sees of the application as a whole, over the application object: the main
// window "LUMETRA" with its menus, the stage output window "LUMETRA Output" (opened by its
// scene identifier, at most one), and the start-up that runs each time the main window's
// content appears. Main thread.
class AppScenes : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view outputSceneIdentifier = "lumetra-output";
    static constexpr const char* outputWindowTitle = "LUMETRA Output";

    AppScenes(LumetraApp& app, QuitController& quit, QObject* parent = nullptr);
    ~AppScenes() override;

    MainWindow& mainWindow() const { return *mainWindow_; }
    AppMenus& menus() const { return *menus_; }
    // The help guide windows the Help menu opens.
    HelpWindows& help() const { return *help_; }
    ShowMenuCommands& showMenu() const { return *showMenu_; }
    // The updater's windows.
    UpdateWindows& updateWindows() const { return *updateWindows_; }
    // The operator's recent picks, for the styles bar and the library card.
    RecentPipelineTracker& recents() const { return *recents_; }
    // None when the launch has no pipeline or template store.
    PipelineControlActions* pipelineActions() const { return pipelineActions_.get(); }
    // The output settings and the output window's published state, one each per process.
    const std::shared_ptr<OutputConfig>& outputConfig() const { return outputConfig_; }
    OutputPresence& outputPresence() const { return *outputPresence_; }
    // The stage output window while it is open.
    QWidget* outputWindow() const { return outputWindow_; }

    // The open-window action: opens (or brings to front) the window of that scene identifier.
    void openWindow(std::string_view identifier);
    // Shows the main window.
    void show();
    // Opens the settings sheet over the main window (or brings it to front); "LumetraOpenSettings".
    void openSettings();
    // The settings sheet while it is open.
    SettingsSheet* settingsSheet() const { return settings_; }
    // The receiver as the settings sheet and the onboarding ask it.
    ReceiverSettings& receiverSettings();
    // The live preview in the main window and the program view in it.
    LivePreview* livePreview() const { return livePreview_; }
    ProgramView* previewProgramView() const { return programView_; }

    // The display that shows the stage output window, when it is visible and not minimised:
    // the screen's model name, else its connector name.
    static std::optional<std::string> outputDisplayName();
    // A window's display name: the screen's model name, else its connector name; empty on no
    // screen.
    static std::optional<std::string> displayName(const QWidget& window);
    // A snapshot of the live show with the output on that display (none: not on a display).
    ShowLiveness liveness(std::optional<std::string> outputOnDisplay) const;

    // Asked before the output window closes while a show is live; false keeps it open.
    std::function<bool(const ShowLiveness&)> confirmCloseOutput;

    // Logs, once, how long after launchUptime (seconds of the monotonic clock) the preview
    // first painted a program frame: "[App] first program frame on screen after <n> ms".
    void reportFirstProgramFrame(double launchUptime);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowStartup();
    // The main window's saved frame, maximised state and divider; their changes are saved.
    void restoreMainWindowState();
    void mainWindowChanged();
    static std::vector<Rect> availableScreens();
    void followOnboarding();
    // Shows the onboarding sheet once the main window is on screen (50 ms apart, so many times).
    static constexpr int onboardingSheetTries = 100;
    void showOnboardingOnceMapped(int triesLeft);
    void startMoveOffer();
    bool onboardingVisible() const;
    // The screens, the output window and the session, for a diagnostics capture.
    void fillDiagnosticsFacts(DiagnosticsReport::Sources& sources) const;
    void wireUpdates();
    void wireMediaVisualizers();
    // The preview panel, its bars and its editor over the application's objects.
    LivePreview* makeLivePreview();
    PreviewTopBar* makePreviewTopBar();
    CompositionEditorOverlay::Inputs compositionOverlayInputs() const;

    LumetraApp& app_;
    std::shared_ptr<OutputConfig> outputConfig_;
    std::unique_ptr<ReceiverSettings> receiverSettings_;
    std::unique_ptr<OutputPresence> outputPresence_;
    // The update item follows the update controller.
    std::unique_ptr<CoalescedRefresh> updateItemRefresh_;
    std::unique_ptr<RecentPipelineTracker> recents_;
    // The styles bar's road to the pipeline, the presets and the hub; outlives the bar.
    std::unique_ptr<PipelineControlActions> pipelineActions_;
    // The pipeline's media visualizers follow the media library's items.
    std::unique_ptr<CoalescedRefresh> mediaRefresh_;
    std::vector<MediaItem> lastMediaItems_;
    UpdateWindows* updateWindows_ = nullptr;
    // Outlives the main window, whose header draws it.
    std::unique_ptr<HeaderShowControls> headerControls_;
    // Outlives the main window, whose cameras card reads it.
    // Before the panel source, which hands it to the rows.
    std::unique_ptr<USBExposureControls> exposureControls_;
    std::unique_ptr<RoomCameraPanelSource> cameraPanel_;
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<HelpWindows> help_;
    AppMenus* menus_;
    ShowMenuCommands* showMenu_;
    QPointer<QWidget> outputWindow_;
    QPointer<SettingsSheet> settings_;
    ProgramView* programView_ = nullptr;
    LivePreview* livePreview_ = nullptr;
    Subscription openSettingsObservation_;
    QPointer<OnboardingSheet> onboardingSheet_;
    std::unique_ptr<CoalescedRefresh> onboardingChanges_;
    std::unique_ptr<MoveToApplicationsSchedulerDriver> moveOffer_;
    std::unique_ptr<CoalescedRefresh> moveOfferServer_;
    std::optional<double> launchUptime_;
    CrashReportAlert* crashAlert_ = nullptr;
    MainWindowState::Restore mainWindowRestore_;
    bool mainWindowRestored_ = false;
};

}  // namespace lumetra
