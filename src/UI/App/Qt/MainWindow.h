#pragma once

#include <QMainWindow>

namespace lumetra {

class ContentView;

// The operator's main window "LUMETRA": the content view, at least 980 × 520, with the
// application's menus. Closing it asks the application to quit (quitRequested), which may
// refuse; the window stays until the quit goes through.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* title = "LUMETRA";
    static constexpr int minimumWidth = 980;
    static constexpr int minimumHeight = 520;

    explicit MainWindow(QWidget* parent = nullptr);

    ContentView& content() const { return *content_; }

Q_SIGNALS:
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ContentView* content_;
};

}  // namespace lumetra
