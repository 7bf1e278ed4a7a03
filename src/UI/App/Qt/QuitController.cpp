/*
 * Takes quit requests through the delegate one at a time, with state_ telling how far the current
 * one has come. The answer comes back through replied, which either returns to idle or queues
 * terminate; there the last clean-up, the terminated signal and the end of the event loop follow
 * in that order. With the default platform, endEventLoop reaches terminate directly, without going
 * through requestQuit.
 */
#include "UI/App/Qt/QuitController.h"

#include "Platform/Runtime/Log.h"
#include "UI/App/Qt/BrandingImage.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Show/Qt/ShowLivenessAlerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace lumetra {

QuitController::QuitController(QApplication& application, AppTerminationHooks& hooks,
                               std::optional<LumetraApplicationDelegate::Platform> platform)
    : QObject(&application), application_(application) {
    LumetraApplicationDelegate::Platform given =
        platform ? *platform
                 : LumetraApplicationDelegate::Platform{
                       .runConfirmation = &QuitController::runConfirmation,
                       .runWarning = &QuitController::runWarning,
                       .replyToApplicationShouldTerminate = {},
                       .setDarkAppearance = [&application] { applyDarkAppearance(application); },
                       .installDockIcon = [] { installApplicationIcon(); },
                   };
    // Set for a caller's platform too, replacing any callback it brought: without it state_ would
    // not learn the delegate's answer.
    given.replyToApplicationShouldTerminate = [this](bool terminate) { replied(terminate); };
    if (!platform) {
        given.endEventLoop = [this](int status) {
            // When a confirmed quit has already queued terminate, a second run of the clean-up is
            // avoided here.
            if (state_ != State::terminating) {
                state_ = State::terminating;
                terminate(status);
            }
        };
    }
    delegate_ = std::make_unique<LumetraApplicationDelegate>(std::move(given), hooks);
    // Connected after delegate_ is filled, since the lambda uses it unchecked.
    connect(&application_, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) {
                    delegate_->applicationDidBecomeActive();
                }
            });
}

void QuitController::applicationDidFinishLaunching() {
    delegate_->applicationDidFinishLaunching();
}

void QuitController::requestQuit() {
    if (state_ != State::idle) {
        Log::diagnostics.info("[Quit] a quit is already under way");
        return;
    }
    state_ = State::asking;
    // The delegate may call replied before this returns, so state_ can already be idle or
    // terminating here. The test for asking below keeps waiting from overwriting that answer.
    const auto reply = delegate_->applicationShouldTerminate();
    if (reply == LumetraApplicationDelegate::TerminateReply::cancel) {
        state_ = State::idle;
    } else if (state_ == State::asking) {
        state_ = State::waiting;  // the confirmation comes later
    }
}

void QuitController::replied(bool terminate) {
    if (!terminate) {
        state_ = State::idle;
        return;
    }
    state_ = State::terminating;
    // After the delegate's callback has returned, as the platform would.
    QMetaObject::invokeMethod(
        this, [this] { this->terminate(0); }, Qt::QueuedConnection);
}

void QuitController::terminate(int status) {
    delegate_->applicationWillTerminate();
    Log::diagnostics.notice("[Quit] terminating");
    Q_EMIT terminated();
    // Only tells the running loop to return; the code after the loop still runs.
    application_.exit(status);
}

bool QuitController::runConfirmation(const std::string& message, const std::string& informative,
                                     const std::string& confirm) {
    return ShowLivenessAlerts::run(message, informative, confirm);
}

void QuitController::runWarning(const std::string& message, const std::string& informative,
                                const std::string& button) {
    QMessageBox box(QMessageBox::Warning, "LUMETRA", QString::fromStdString(message),
                    QMessageBox::NoButton, QApplication::activeWindow());
    box.setInformativeText(QString::fromStdString(informative));
    box.setDefaultButton(box.addButton(QString::fromStdString(button), QMessageBox::AcceptRole));
    // Blocks the caller in a nested event loop, so timers and queued calls go on while the warning
    // is up.
    box.exec();
}

}  // namespace lumetra
