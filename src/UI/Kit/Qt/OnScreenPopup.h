#pragma once

#include "UI/Kit/PopoverPlacement.h"

#include <QPoint>
#include <QRect>

#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace lumetra {

// Every popover, pop-up and menu of the window opens through these, so that each is placed by
// PopoverPlacement inside the available area of the screen that holds its anchor. Main thread.
namespace OnScreenPopup {

// The available area (without panels) of the screen under the global point; the screen of
// fallback when no screen holds the point.
std::optional<Rect> availableArea(const QPoint& at, const QWidget* fallback = nullptr);
// The widget's frame in global coordinates.
Rect globalFrame(const QWidget& widget);

// A popover of body size hung from anchor, on the preferred side when it fits there.
PopoverPlacement::Placed placeUnder(const QWidget& anchor, QSize body,
                                    PopoverPlacement::Side preferred);

// A plain pop-up (no arrow) of the given size under anchor with a gap, or above it when it
// does not fit below; inside the screen either way.
QRect popUpFrame(const QWidget& anchor, QSize size, int gap);

// The menu shown with its top-left corner at the global point, or as near as the screen allows.
void popUp(QMenu& menu, const QPoint& at);
// The same, run modally; the chosen action or null.
QAction* exec(QMenu& menu, const QPoint& at);

}  // namespace OnScreenPopup

}  // namespace lumetra
