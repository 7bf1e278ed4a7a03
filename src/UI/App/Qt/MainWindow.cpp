#include "UI/App/Qt/MainWindow.h"

#include "UI/App/Qt/ContentView.h"

#include <QCloseEvent>

namespace lumetra {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), content_(new ContentView(this)) {
    setWindowTitle(title);
    setObjectName("mainWindow");
    setCentralWidget(content_);
    setMinimumSize(minimumWidth, minimumHeight);
    resize(1280, 800);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The quit road decides; it closes the window itself when the process ends.
    event->ignore();
    Q_EMIT quitRequested();
}

}  // namespace lumetra
