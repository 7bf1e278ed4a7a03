#pragma once

#include <QApplication>

namespace lumetra::testing {

// The one application object of the widget tests, made on first use.
inline QApplication& testApplication() {
    static int argc = 1;
    static char name[] = "lumetra_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace lumetra::testing
