/*
 * Builds the "Show" menu from the command table and keeps its titles, check marks and enabled
 * states in step with the show's objects. A triggered item runs its command through a performer
 * assembled on the spot, then schedules a refresh. Changes in the observed objects lead to the
 * same refresh, which rereads the current state for the whole menu. The menu's actions are indexed
 * by command id, and that index drives the refresh. A separate function adds the settings item to
 * another menu, outside this index.
 */
#include "UI/Show/Qt/ShowMenuCommands.h"

#include "LiveStack/StylePipeline.h"
#include "Platform/Runtime/MainQueue.h"
#include "UI/Show/ShowCommandTable.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include <cctype>

namespace lumetra {

ShowMenuCommands::ShowMenuCommands(Objects objects,
                                   std::function<void(std::string_view)> openWindow,
                                   MainQueue& mainQueue, QObject* parent)
    : QObject(parent),
      objects_(std::move(objects)),
      openWindow_(std::move(openWindow)),
      mainQueue_(mainQueue),
      menu_(new QMenu("Show")) {
    menu_->setObjectName("showMenu");
    for (const char* id : {"show.blackout", "show.freeze", "show.pause"})
        item(id);
    menu_->addSeparator();
    for (const char* id : {"show.record", "show.testPattern", "show.output"})
        item(id);
    menu_->addSeparator();
    item("show.camera.previous");
    item("show.camera.next");
    // The cut ids end in one digit, 1 to 9, and refresh() reads the camera number back from that
    // last character; a two-digit number would be misread there.
    for (int n = 1; n <= 9; ++n)
        item(std::string(ShowCommandTable::cutPrefix) + std::to_string(n));
    menu_->addSeparator();
    item("show.panic");
    // Created after the items, since its callback walks the finished index. The direct refresh()
    // below then sets the first titles and states without waiting for a change.
    refresher_ =
        std::make_unique<CoalescedRefresh>(mainQueue_, objects_.observed, [this] { refresh(); });
    refresh();
}

ShowMenuCommands::~ShowMenuCommands() {
    // Must go before the menu: its callback writes to actions that the menu owns and deletes.
    refresher_.reset();
    delete menu_;
}

// Needs objects_ already filled, because whether an item is checkable is decided here, once, by
// whether its command reports an on/off state.
QAction* ShowMenuCommands::item(std::string_view id) {
    const ShowCommandSpec& spec = ShowCommandTable::spec(id);
    QAction* action = menu_->addAction(QString::fromStdString(spec.title));
    action->setObjectName(QString::fromStdString(spec.id));
    action->setShortcut(shortcut(spec));
    action->setShortcutContext(Qt::ApplicationShortcut);
    // Qt flips a checkable item on its own before the command runs; the refresh sets it back
    // from the objects.
    action->setCheckable(performer().isOn(spec.id).has_value());
    // Captures a copy of the table's id, since the argument may view a temporary string, as in the
    // camera loop. The handler uses refresher_, which does not exist yet while the items are being
    // built but does by the time one can be triggered.
    connect(action, &QAction::triggered, this, [this, id = spec.id] {
        performer().perform(id);
        // Objects that do not announce their changes still show them at once.
        refresher_->schedule();
    });
    actions_.emplace(spec.id, action);
    return action;
}

QAction* ShowMenuCommands::action(std::string_view id) const {
    const auto found = actions_.find(id);
    return found == actions_.end() ? nullptr : found->second;
}

// Qt's codes for letter keys equal the upper-case ASCII codes, so 'b' becomes 'B', which is
// Qt::Key_B. Modifiers other than shiftCmd give Control alone, which Qt maps to Command on macOS.
QKeySequence ShowMenuCommands::shortcut(const ShowCommandSpec& spec) {
    const int key = spec.key == ShowCommandTable::deleteKey
                        ? static_cast<int>(Qt::Key_Backspace)
                        : std::toupper(static_cast<unsigned char>(spec.key));
    const auto modifiers = spec.modifiers == ShowCommandTable::shiftCmd
                               ? Qt::ControlModifier | Qt::ShiftModifier
                               : Qt::KeyboardModifiers(Qt::ControlModifier);
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

ShowCommandPerformer ShowMenuCommands::performer() const {
    ShowCommandPerformer performer;
    performer.styles = objects_.styles;
    performer.receiver = objects_.receiver;
    performer.recordings = objects_.recordings;
    performer.output = objects_.output;
    performer.hub = objects_.hub;
    // Without this check the lambda would be set even around an empty function, and calling it
    // would throw.
    if (openWindow_) {
        performer.openOutputWindow = [open = openWindow_] { open("lumetra-output"); };
    }
    performer.isOutputWindowOpen = objects_.outputWindowOpen;
    performer.closeOutputWindow = objects_.closeOutputWindow;
    return performer;
}

// Gives the title for undoing a command while its state is on, and the table's title otherwise.
// Missing objects count as off.
std::string ShowMenuCommands::title(std::string_view id, const ShowCommandPerformer& p) {
    if (id == "show.blackout" && p.styles && p.styles->isBlackout())
        return "Release Black Out";
    if (id == "show.freeze" && p.styles && p.styles->isFrozen())
        return "Release Freeze";
    if (id == "show.pause" && p.receiver && p.receiver->mode() == ShowReceiver::Mode::paused) {
        return "Resume All Cameras";
    }
    if (id == "show.record" && p.recordings && p.recordings->hasActiveTargets()) {
        return "Stop All Recordings";
    }
    if (id == "show.testPattern" && p.output && p.output->testPattern()) {
        return "Hide Test Pattern";
    }
    // An empty optional does not equal true, so an unknown state keeps the table's title.
    if (id == "show.output" && p.isOn(id) == true) {
        return "Hide Output Window";
    }
    return ShowCommandTable::spec(id).title;
}

void ShowMenuCommands::refresh() {
    const ShowCommandPerformer p = performer();
    const std::size_t cameras = p.receiver ? p.receiver->orderedCameraIDs(false).size() : 0;
    for (const auto& [id, action] : actions_) {
        action->setText(QString::fromStdString(title(id, p)));
        bool enabled = p.isAvailable(id);
        if (id.starts_with(ShowCommandTable::cutPrefix)) {
            const auto n = static_cast<std::size_t>(id.back() - '0');
            // With two cameras, cuts 1 and 2 can be enabled and 3 to 9 are not; with no receiver
            // the count is 0 and all nine are disabled.
            enabled = enabled && cameras >= n;
        }
        action->setEnabled(enabled);
        if (const auto on = p.isOn(id)) {
            // setChecked() does not emit triggered, so refreshing does not run the command again.
            action->setChecked(*on);
        }
    }
}

// The menu is the action's parent and so deletes it. A null "before" appends the item at the end.
QAction* addShowSettingsMenuItem(QMenu& applicationMenu, QAction* before) {
    const ShowCommandSpec& spec = ShowCommandTable::spec("show.settings");
    auto* action = new QAction(QString::fromStdString(spec.title), &applicationMenu);
    action->setObjectName("settings");
    action->setShortcut(ShowMenuCommands::shortcut(spec));
    action->setShortcutContext(Qt::ApplicationShortcut);
    // On macOS, Qt moves an action with this role to the application menu's preferences place.
    action->setMenuRole(QAction::PreferencesRole);
    QObject::connect(action, &QAction::triggered, [] { ShowCommandPerformer::postOpenSettings(); });
    applicationMenu.insertAction(before, action);
    return action;
}

}  // namespace lumetra
