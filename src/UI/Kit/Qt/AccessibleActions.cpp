/*
 * Attaches named actions to a widget and shows them to assistive technology.
 * setAccessibleActions() stores them in a child object of the widget; the factory gives widgets
 * with such a child an interface that looks the list up again on each call.
 */
#include "UI/Kit/Qt/AccessibleActions.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QObject>
#include <QWidget>

namespace lumetra {

namespace {

// The actions, kept as a child of the widget they belong to.
constexpr const char* listName = "lumetra.accessibleActions";

class ActionList final : public QObject {
public:
    explicit ActionList(QObject* parent) : QObject(parent) { setObjectName(listName); }
    std::vector<AccessibleAction> actions;
};

// Found by name as a plain QObject and then cast with dynamic_cast, since ActionList has no
// Q_OBJECT for findChild to match on.
ActionList* actionsOf(QObject* object) {
    return object ? dynamic_cast<ActionList*>(
                        object->findChild<QObject*>(listName, Qt::FindDirectChildrenOnly))
                  : nullptr;
}

class ActionsAccessible final : public QAccessibleWidget {
public:
    explicit ActionsAccessible(QWidget* widget) : QAccessibleWidget(widget) {}

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (const auto* list = actionsOf(widget())) {
            for (const auto& [name, _] : list->actions)
                names << name;
        }
        return names;
    }
    void doAction(const QString& name) override {
        if (auto* list = actionsOf(widget())) {
            // Walks a copy, because a handler may call setAccessibleActions() and replace the list
            // while it runs.
            for (const auto& [action, run] : std::vector(list->actions)) {
                if (action == name && run) {
                    run();
                    return;
                }
            }
        }
        // Reached for the widget's built-in actions, and for a listed name whose handler is empty.
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* actionsFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget != nullptr && actionsOf(widget) != nullptr)
        return new ActionsAccessible(widget);
    // Null lets Qt go on to its other factories.
    return nullptr;
}

}  // namespace

void setAccessibleActions(QWidget* widget, std::vector<AccessibleAction> actions) {
    // Factories are global to the process, so this one is installed on the first call only.
    static const bool installed = [] {
        QAccessible::installFactory(actionsFactory);
        return true;
    }();
    (void)installed;
    auto* list = actionsOf(widget);
    if (list == nullptr) {
        list = new ActionList(widget);
        // An interface made before the list (a name set earlier announces itself) lacks the
        // actions: it goes, and the next query makes one that has them.
        auto* made = QAccessible::queryAccessibleInterface(widget);
        if (made != nullptr && dynamic_cast<ActionsAccessible*>(made) == nullptr)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
    // An interface that already shows actions needs no rebuilding: it reads this same list object
    // at its next query.
    list->actions = std::move(actions);
}

}  // namespace lumetra
