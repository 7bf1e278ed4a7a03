#pragma once

#include "UI/App/LumetraApplicationDelegate.h"

#include <QObject>

#include <memory>

class QApplication;

namespace lumetra {

// The quit on Qt: every request to quit (the menu's Quit, closing the main window) goes
// through the delegate's quit road, which may refuse or answer later; once it confirms, the
// delegate's last clean-up runs and the event loop ends with status 0. A request while a quit is
// under way is ignored. Also forwards launching finished and becoming active. Main thread.
class QuitController : public QObject {
    Q_OBJECT
public:
    enum class State { idle, asking, waiting, terminating };

    // platform: the delegate's alerts and looks; the controller supplies the deferred answer.
    // Left empty, Qt's alerts, dark appearance and window icon, and the termination signals'
    // road out through the event loop.
    explicit QuitController(QApplication& application,
                            AppTerminationHooks& hooks = AppTerminationHooks::shared(),
                            std::optional<LumetraApplicationDelegate::Platform> platform = {});

    void requestQuit();
    // Call once the event loop runs.
    void applicationDidFinishLaunching();

    State state() const { return state_; }
    LumetraApplicationDelegate& delegate() { return *delegate_; }

    // The modal alerts of the quit road, as QMessageBox warnings ("Cancel" is the default).
    static bool runConfirmation(const std::string& message, const std::string& informative,
                                const std::string& confirm);
    static void runWarning(const std::string& message, const std::string& informative,
                           const std::string& button);

Q_SIGNALS:
    // The quit went through: the event loop is ending.
    void terminated();

private:
    void replied(bool terminate);
    void terminate(int status);

    QApplication& application_;
    std::unique_ptr<LumetraApplicationDelegate> delegate_;
    State state_ = State::idle;
};

}  // namespace lumetra
