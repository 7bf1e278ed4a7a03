/*
 * Mirrors the prompt's pending record as one message box. The prompt's signal drives update(),
 * which creates the box or takes it down, and the box's finished signal carries the answer back to
 * the prompt. Answering clears the record, which leads to update() again while the box is still
 * emitting.
 */
#include "UI/Diagnostics/Qt/CrashReportAlert.h"

#include "UI/Diagnostics/CrashReportPrompt.h"
#include "UI/Diagnostics/SupportContact.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace lumetra {

CrashReportAlert::CrashReportAlert(std::shared_ptr<CrashReportPrompt> prompt, QWidget& window,
                                   QObject* parent)
    : QObject(parent), prompt_(std::move(prompt)), window_(window) {
    pendingChanged_ = prompt_->pendingReportChanged.connect([this] { update(); });
    // Picks up a record that became pending before the connection was made.
    update();
}

CrashReportAlert::~CrashReportAlert() {
    // Cancelled first, so no update() can run while the alert is being deleted.
    pendingChanged_.cancel();
    if (alert_) {
        delete alert_.data();
    }
}

void CrashReportAlert::update() {
    const bool pending = prompt_->pendingReport().has_value();
    if (!pending) {
        if (alert_) {
            alert_->hide();
            // Deferred, because this can run inside the alert's own finished signal; clearing
            // alert_ at once lets the next record get a new box.
            alert_->deleteLater();
            alert_ = nullptr;
        }
        return;
    }
    if (alert_) {
        return;
    }
    const QString title = QString::fromStdString(prompt_->title());
    auto* alert =
        new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, &window_);
    alert->setObjectName("crashReportAlert");
    alert->setInformativeText(
        QString::fromStdString(CrashReportPrompt::message(SupportContact::supportAddress())));
    auto* send = alert->addButton("Send Report", QMessageBox::ActionRole);
    auto* notNow = alert->addButton("Not Now", QMessageBox::ActionRole);
    auto* never = alert->addButton("Don't Ask Again", QMessageBox::ActionRole);
    alert->setDefaultButton(send);
    // Named explicitly: with three action-role buttons Qt finds no escape button itself, and would
    // ignore Escape.
    alert->setEscapeButton(notNow);
    alert->setWindowModality(Qt::WindowModal);
    // In the order written (one role keeps it). Each button ends the alert through the prompt;
    // closed by other means (Escape, the window
    // manager) it counts as "Not Now".
    connect(alert, &QMessageBox::finished, this,
            [weak = std::weak_ptr<CrashReportPrompt>(prompt_), alert, send, never] {
                const auto prompt = weak.lock();
                if (!prompt) {
                    return;
                }
                QAbstractButton* clicked = alert->clickedButton();
                if (clicked == static_cast<QAbstractButton*>(send)) {
                    prompt->sendReport();
                } else if (clicked == static_cast<QAbstractButton*>(never)) {
                    prompt->dontAskAgain();
                } else {
                    prompt->notNow();
                }
            });
    // Set before open(), which returns at once; the answer arrives later through finished.
    alert_ = alert;
    alert->open();
}

}  // namespace lumetra
