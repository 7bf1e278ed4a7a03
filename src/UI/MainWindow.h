#pragma once

#include <QMainWindow>

namespace lumetra {

// The operator's main window.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace lumetra
