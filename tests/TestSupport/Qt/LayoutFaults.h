#pragma once

#include <QWidget>

#include <string>
#include <vector>

namespace lumetra::testing {

// What a laid-out widget tree shows wrong, one line per fault, each naming the widget by its
// object names up to root: a shown widget that reaches past a side of its parent (the direct
// content of a scroll area's viewport excepted: it scrolls), a widget squashed below the width or
// height its minimum size hint asks for, and two shown widgets of the same layout that overlap.
std::vector<std::string> layoutFaults(const QWidget& root);

// A widget's name for a message: its class and object name, and its parents' up to root.
std::string widgetPath(const QWidget& widget, const QWidget& root);

}  // namespace lumetra::testing
