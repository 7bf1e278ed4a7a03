#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class QWidget;

namespace lumetra {

// Named accessibility actions of a widget, each running its handler: what assistive technology
// lists for the widget and can trigger. Setting them again replaces the list. Main thread.
using AccessibleAction = std::pair<QString, std::function<void()>>;
void setAccessibleActions(QWidget* widget, std::vector<AccessibleAction> actions);

}  // namespace lumetra
