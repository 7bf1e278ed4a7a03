#pragma once

#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Preview/Qt/PreviewCapsule.h"

#include <QPointer>

#include <memory>

class QFrame;

namespace lumetra {

class MainQueue;
class PersistenceHealth;

// SAVE ISSUE while reading or writing a state file failed: the first problem in its tooltip,
// and in a popover under a click. Draws nothing without issues. detailsOpen is the chip's own
// state, kept while the bar hides and shows it. Main thread.
class PersistenceHealthChip final : public PreviewCapsule {
    Q_OBJECT
public:
    PersistenceHealthChip(PersistenceHealth& health, MainQueue& queue, QWidget* parent = nullptr);
    ~PersistenceHealthChip() override;

    void refresh();
    bool hasContent() const { return hasContent_; }
    bool detailsOpen() const { return detailsOpen_; }
    QWidget* popover() const;

Q_SIGNALS:
    void contentChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PersistenceHealth& health_;
    bool hidingWithChip_ = false;
    bool hasContent_ = false;
    bool detailsOpen_ = false;
    QString summary_;
    QPointer<QFrame> popover_;
    std::unique_ptr<CoalescedRefresh> refresh_;

    void toggle();
    void openPopover();
};

// Every persistence problem, one line each, for the settings sheet's diagnostics.
class PersistenceIssuesList final : public QWidget {
    Q_OBJECT
public:
    PersistenceIssuesList(PersistenceHealth& health, MainQueue& queue, QWidget* parent = nullptr);
    ~PersistenceIssuesList() override;
    void refresh();

private:
    PersistenceHealth& health_;
    std::unique_ptr<CoalescedRefresh> refresh_;
};

}  // namespace lumetra
