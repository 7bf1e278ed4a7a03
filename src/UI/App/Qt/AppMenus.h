#pragma once

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace lumetra {

struct HelpMenuItem;

// The application's menus on a menu bar: the application menu ("LUMETRA", with Settings and
// Quit), the
// command menus (the Show menu comes first among them) and Help. The design's Command key is
// Ctrl here.
class AppMenus : public QObject {
    Q_OBJECT
public:
    // What the Help items do. An item whose action is absent stays disabled: its feature is
    // not there yet.
    struct HelpActions {
        std::function<void(const std::string& path)> openGuide;
        std::function<void()> copyDiagnostics;
        std::function<void()> exportSupportBundle;
        std::function<void()> contactSupport;
        std::function<void()> checkForUpdates;
        std::function<bool()> canCheckForUpdates;
        std::function<std::optional<std::string>()> pendingUpdateVersion;
        std::function<void()> showOnboarding;
    };

    AppMenus(QMenuBar& bar, std::function<void()> quit, QObject* parent = nullptr);

    QMenu* applicationMenu() const { return applicationMenu_; }
    QMenu* helpMenu() const { return helpMenu_; }
    QAction* quitAction() const { return quitAction_; }
    // "Settings…", above Quit.
    QAction* settingsAction() const { return settingsAction_; }
    // Places a command menu after the application menu and the command menus placed before.
    void addCommandMenu(QMenu* menu);

    void setHelpActions(HelpActions actions);
    const HelpActions& helpActions() const { return actions_; }
    // The Help item with that title ("Check for Updates…" names the update item whatever it
    // reads now); null when there is none.
    QAction* helpAction(std::string_view title) const;

    // Reads the actions and sets the Help items' titles and enabled states now.
    void refreshHelpMenu();

private:
    // What the item runs with the actions given; empty when its action is absent.
    std::function<void()> handler(const HelpMenuItem& item) const;

    QMenuBar& bar_;
    QMenu* applicationMenu_;
    QMenu* helpMenu_;
    QAction* quitAction_;
    QAction* settingsAction_;
    HelpActions actions_;
    // Parallel to helpMenuItems(); null for separators.
    std::vector<QAction*> helpItems_;
};

}  // namespace lumetra
