/*
 * Gives the main window its title and its starting size.
 */
#include "UI/MainWindow.h"

namespace lumetra {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("LUMETRA");
    resize(1280, 800);
}

}  // namespace lumetra
