#pragma once

#include "UI/Show/ShowLiveness.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace lumetra {

class CoalescedRefresh;
class HeaderShowControls;
class HelpWindows;
class UpdateWindows;

class AppMenus;
class LumetraApp;
class MainWindow;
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
    // The stage output window while it is open.
    QWidget* outputWindow() const { return outputWindow_; }

    // The open-window action: opens (or brings to front) the window of that scene identifier.
    void openWindow(std::string_view identifier);
    // Shows the main window.
    void show();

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
    void wireUpdates();

    LumetraApp& app_;
    // The update item follows the update controller.
    std::unique_ptr<CoalescedRefresh> updateItemRefresh_;
    UpdateWindows* updateWindows_ = nullptr;
    // Outlives the main window, whose header draws it.
    std::unique_ptr<HeaderShowControls> headerControls_;
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<HelpWindows> help_;
    AppMenus* menus_;
    ShowMenuCommands* showMenu_;
    QPointer<QWidget> outputWindow_;
    std::optional<double> launchUptime_;
};

}  // namespace lumetra
