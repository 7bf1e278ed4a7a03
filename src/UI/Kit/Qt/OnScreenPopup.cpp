/*
 * Turns widgets, screens and menus into the plain rectangles PopoverPlacement works with, and its
 * answers back into Qt's. Everything is in global coordinates. The screen is picked by the
 * anchor's middle or the requested point, and the size is known before anything is shown, so a
 * menu opens directly at its final place.
 */
#include "UI/Kit/Qt/OnScreenPopup.h"

#include "UI/Kit/Qt/QtGeometry.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWidget>

namespace lumetra {

namespace OnScreenPopup {

// Tries the screen under the point, then fallback's, then the primary one. The result is empty
// only when there is no screen at all.
std::optional<Rect> availableArea(const QPoint& at, const QWidget* fallback) {
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (screen == nullptr && fallback != nullptr) {
        screen = fallback->screen();
    }
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return std::nullopt;
    }
    const QRect area = screen->availableGeometry();
    return Rect{double(area.x()), double(area.y()), double(area.width()), double(area.height())};
}

Rect globalFrame(const QWidget& widget) {
    const QPoint origin = widget.mapToGlobal(QPoint());
    return {double(origin.x()), double(origin.y()), double(widget.width()),
            double(widget.height())};
}

PopoverPlacement::Placed placeUnder(const QWidget& anchor, QSize body,
                                    PopoverPlacement::Side preferred) {
    const Rect frame = globalFrame(anchor);
    // The middle decides the screen, so an anchor straddling two screens goes with the one that
    // holds its centre.
    const QPoint middle = anchor.mapToGlobal(anchor.rect().center());
    return PopoverPlacement::place(frame, {double(body.width()), double(body.height())},
                                   availableArea(middle, &anchor), preferred);
}

QRect popUpFrame(const QWidget& anchor, QSize size, int gap) {
    const Rect frame = globalFrame(anchor);
    const QPoint middle = anchor.mapToGlobal(anchor.rect().center());
    // Centred under the anchor: an anchor at x 100, 60 wide, with a pop-up 200 wide gives 100 + 30
    // - 100 = 30.
    const Point at{frame.x + frame.width / 2 - size.width() / 2.0, frame.maxY() + gap};
    // The last argument is the distance from the pop-up's top when below to its bottom when above:
    // the anchor's height and a gap on both sides. A height of 24 and a gap of 4 give 32.
    return toQRect(PopoverPlacement::menu(at, {double(size.width()), double(size.height())},
                                          availableArea(middle, &anchor),
                                          frame.height + 2.0 * gap));
}

namespace {

QPoint placedCorner(QMenu& menu, const QPoint& at) {
    // The style can change fonts and padding, so the menu is polished before its size is asked
    // for. The size serves only to find the corner; the menu sizes itself when shown.
    menu.ensurePolished();
    const QSize size = menu.sizeHint();
    const Rect frame = PopoverPlacement::menu({double(at.x()), double(at.y())},
                                              {double(size.width()), double(size.height())},
                                              availableArea(at, menu.parentWidget()));
    return toQRect(frame).topLeft();
}

}  // namespace

void popUp(QMenu& menu, const QPoint& at) {
    menu.popup(placedCorner(menu, at));
}

QAction* exec(QMenu& menu, const QPoint& at) {
    return menu.exec(placedCorner(menu, at));
}

}  // namespace OnScreenPopup

}  // namespace lumetra
