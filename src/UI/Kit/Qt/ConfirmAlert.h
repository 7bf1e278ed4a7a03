#pragma once

#include <QString>

class QWidget;

namespace lumetra {

// A warning alert: title over message, both plain text, with the action's button and Cancel.
// Cancel is the default and Escape's answer, so a stray Return changes nothing; a destructive
// action is drawn in the danger red. True when the action was chosen. Runs its own event loop.
bool confirmAlert(QWidget* parent, const QString& title, const QString& message,
                  const QString& action, bool destructive);

}  // namespace lumetra
