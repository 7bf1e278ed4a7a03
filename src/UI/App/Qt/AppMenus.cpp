/*
 * Builds the application and Help menus, places command menus between them, and keeps the Help
 * items in step with a set of optional callbacks. Construction walks helpMenuItems() once and
 * records one entry per item in helpItems_, so later walks pair the two lists by index. One
 * lookup, handler(), decides both whether an item can be enabled and what a click runs. The
 * callbacks arrive after construction through setHelpActions(), so the items start out disabled.
 */
#include "UI/App/Qt/AppMenus.h"

#include "UI/Help/HelpMenuItems.h"
#include "UI/Show/Qt/ShowMenuCommands.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace lumetra {

AppMenus::AppMenus(QMenuBar& bar, std::function<void()> quit, QObject* parent)
    : QObject(parent), bar_(bar) {
    applicationMenu_ = bar_.addMenu("LUMETRA");
    applicationMenu_->setObjectName("applicationMenu");
    quitAction_ = applicationMenu_->addAction("Quit LUMETRA");
    quitAction_->setObjectName("quit");
    quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitAction_->setShortcutContext(Qt::ApplicationShortcut);
    quitAction_->setMenuRole(QAction::QuitRole);
    connect(quitAction_, &QAction::triggered, this, [quit = std::move(quit)] { quit(); });
    settingsAction_ = addShowSettingsMenuItem(*applicationMenu_, quitAction_);

    helpMenu_ = bar_.addMenu("Help");
    helpMenu_->setObjectName("helpMenu");
    for (const auto& item : helpMenuItems()) {
        if (item.action == HelpMenuItem::Action::separator) {
            helpMenu_->addSeparator();
            // The null entry keeps the indexes aligned: with items A, separator, B, the action of
            // B sits at index 2 in both lists.
            helpItems_.push_back(nullptr);
            continue;
        }
        // "&&" is a literal "&" in a menu title; a lone one would mark a mnemonic and vanish.
        QAction* action =
            helpMenu_->addAction(QString::fromStdString(item.title).replace('&', "&&"));
        if (!item.shortcut.empty()) {
            action->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        // The callback is looked up at click time, so actions set after construction work without
        // reconnecting.
        connect(action, &QAction::triggered, this, [this, item] {
            if (auto run = handler(item)) {
                run();
            }
        });
        helpItems_.push_back(action);
    }
    // Titles and enabled states follow what is wired, read when the menu opens.
    connect(helpMenu_, &QMenu::aboutToShow, this, &AppMenus::refreshHelpMenu);
    refreshHelpMenu();
}

void AppMenus::addCommandMenu(QMenu* menu) {
    // Inserting before Help keeps the order of the calls: adding X and then Y gives LUMETRA, X, Y,
    // Help.
    bar_.insertMenu(helpMenu_->menuAction(), menu);
}

std::function<void()> AppMenus::handler(const HelpMenuItem& item) const {
    using A = HelpMenuItem::Action;
    switch (item.action) {
        case A::openGuide:
            if (actions_.openGuide) {
                // The callback and the path are copied, so the result does not depend on actions_
                // or item afterwards.
                return [open = actions_.openGuide, path = item.path] { open(path); };
            }
            return {};
        case A::copyDiagnostics:
            return actions_.copyDiagnostics;
        case A::exportSupportBundle:
            return actions_.exportSupportBundle;
        case A::contactSupport:
            return actions_.contactSupport;
        case A::updates:
            return actions_.checkForUpdates;
        case A::showOnboarding:
            return actions_.showOnboarding;
        case A::separator:
            return {};
    }
    return {};
}

void AppMenus::setHelpActions(HelpActions actions) {
    actions_ = std::move(actions);
    refreshHelpMenu();
}

QAction* AppMenus::helpAction(std::string_view title) const {
    const auto& items = helpMenuItems();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Compares the title in the table, not the action's text, which has its ampersands doubled
        // and may have been rewritten by refreshHelpMenu().
        if (items[i].title == title && helpItems_[i] != nullptr) {
            return helpItems_[i];
        }
    }
    return nullptr;
}

void AppMenus::refreshHelpMenu() {
    const auto& items = helpMenuItems();
    for (std::size_t i = 0; i < items.size(); ++i) {
        QAction* action = helpItems_[i];
        if (action == nullptr) {
            continue;
        }
        bool enabled = static_cast<bool>(handler(items[i]));
        if (items[i].action == HelpMenuItem::Action::updates) {
            const auto pending =
                actions_.pendingUpdateVersion ? actions_.pendingUpdateVersion() : std::nullopt;
            action->setText(QString::fromStdString(updateItemTitle(pending)));
            // Both callbacks are needed: without canCheckForUpdates the item stays disabled even
            // when checkForUpdates is set.
            enabled = enabled && actions_.canCheckForUpdates && actions_.canCheckForUpdates();
        }
        action->setEnabled(enabled);
    }
}

}  // namespace lumetra
