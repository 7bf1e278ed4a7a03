#pragma once

#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Show/ShowCommandPerformer.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QKeySequence;
class QMenu;

namespace lumetra {

class MainQueue;
struct ShowCommandSpec;

// The "Show" menu: the show commands with their shortcuts, application-wide (they fire while
// the output window has the focus too). Titles and the enabled states follow the observed
// objects as they change, and each toggle shows its state as a check mark: each change posts one
// coalesced refresh to the main queue, which reads the objects there (a change is announced before
// its value is stored). A command whose object is absent stays disabled, and a disabled item's
// shortcut does not fire. Main thread.
class ShowMenuCommands : public QObject {
    Q_OBJECT
public:
    struct Objects {
        StylePipeline* styles = nullptr;
        ShowReceiver* receiver = nullptr;
        ShowRecordings* recordings = nullptr;
        ShowCommandPerformer::Output* output = nullptr;
        ShowCommandPerformer::Hub* hub = nullptr;
        // Whether the output window is open, and its close; with both "show.output" toggles.
        std::function<bool()> outputWindowOpen;
        std::function<void()> closeOutputWindow;
        // The objects whose changes the titles follow (the header observes the same list).
        std::vector<ObservableObject*> observed;
    };

    // openWindow: the open-window action, given a scene identifier.
    ShowMenuCommands(Objects objects, std::function<void(std::string_view)> openWindow,
                     MainQueue& mainQueue, QObject* parent = nullptr);
    ~ShowMenuCommands() override;

    QMenu* menu() const { return menu_; }
    QAction* action(std::string_view id) const;
    // A performer over the menu's objects; "show.output" opens "lumetra-output".
    ShowCommandPerformer performer() const;
    // Reads the objects and sets every title and enabled state now.
    void refresh();

    // The spec's shortcut: Command is Ctrl, Delete is Backspace.
    static QKeySequence shortcut(const ShowCommandSpec& spec);
    // The item's title for the objects' state.
    static std::string title(std::string_view id, const ShowCommandPerformer& performer);

private:
    QAction* item(std::string_view id);

    Objects objects_;
    std::function<void(std::string_view)> openWindow_;
    MainQueue& mainQueue_;
    QMenu* menu_;
    std::map<std::string, QAction*, std::less<>> actions_;
    std::unique_ptr<CoalescedRefresh> refresher_;
};

// The settings item of the application menu ("Settings…", Ctrl+,), placed above Quit; it posts
// "LumetraOpenSettings".
QAction* addShowSettingsMenuItem(QMenu& applicationMenu, QAction* before);

}  // namespace lumetra
