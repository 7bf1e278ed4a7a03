#pragma once

#include "Platform/Runtime/Cancellable.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QMessageBox;
class QWidget;

namespace lumetra {

class CrashReportPrompt;

// Shows the crash prompt's offer as a window-modal alert over the main window while a record is
// pending. Only its three buttons end it. Main thread.
class CrashReportAlert : public QObject {
    Q_OBJECT

public:
    CrashReportAlert(std::shared_ptr<CrashReportPrompt> prompt, QWidget& window,
                     QObject* parent = nullptr);
    ~CrashReportAlert() override;

    // The alert on screen, none when nothing is pending.
    QMessageBox* alert() const { return alert_.data(); }

private:
    void update();

    std::shared_ptr<CrashReportPrompt> prompt_;
    QWidget& window_;
    QPointer<QMessageBox> alert_;
    Subscription pendingChanged_;
};

}  // namespace lumetra
