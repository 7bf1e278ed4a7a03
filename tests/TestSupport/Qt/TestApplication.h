#pragma once

#include <QApplication>
#include <QElapsedTimer>

#include <functional>

namespace lumetra::testing {

// The one application object of the widget tests, made on first use.
inline QApplication& testApplication() {
    static int argc = 1;
    static char name[] = "lumetra_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop until the condition holds (or 10 s have passed); whether it held.
inline bool runUntil(const std::function<bool()>& condition) {
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return condition();
}

}  // namespace lumetra::testing
