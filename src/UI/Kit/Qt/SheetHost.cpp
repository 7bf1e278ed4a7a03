/*
 * Picks a host window by trying candidates in order, and derives a sheet's height from the room
 * inside it.
 */
#include "UI/Kit/Qt/SheetHost.h"

#include "UI/Kit/SheetSizing.h"
#include "UI/App/Qt/MainWindow.h"

#include <QApplication>

namespace lumetra {

QWidget* SheetHost::window() {
    // A modal without a parent names no window under it, so the search goes on to the main window.
    if (const QWidget* modal = QApplication::activeModalWidget()) {
        if (QWidget* under = modal->parentWidget()) {
            return under->window();
        }
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<MainWindow*>(top) != nullptr && top->isVisible()) {
            return top;
        }
    }
    // Can be null; currentHeight then passes no host height to SheetSizing.
    return QApplication::activeWindow();
}

double SheetHost::currentHeight(double preferred, double min) {
    const QWidget* host = window();
    return SheetSizing::height(
        preferred, min, host ? std::optional<double>(host->contentsRect().height()) : std::nullopt);
}

}  // namespace lumetra
