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

// Runs the event loop until the condition holds; whether it held. The 60 s bound only ends a
// hang with a message before the test runner's time-out: the application tests start the whole
// application, whose launch and first frames take several seconds on a machine running the
// sanitizer suite at twice its cores.
inline bool runUntil(const std::function<bool()>& condition) {
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return condition();
}

}  // namespace lumetra::testing
