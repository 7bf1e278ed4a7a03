#pragma once

#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Output/StreamSettingsPresenter.h"

#include <QWidget>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumetra {

class MainQueue;

// The STREAM section of the settings sheet: service, address, key, quality, the audio line,
// and Go live / Stop with the status line. The key field is masked, never filled from the
// store, and lets nothing be copied or dragged out. Redraws on every change of the output.
class StreamSettingsSection final : public QWidget {
    Q_OBJECT
public:
    // Refreshes on queue (the main queue by default) after the output's changes.
    StreamSettingsSection(std::shared_ptr<StreamOutput> stream, bool programAudioOn,
                          QWidget* parent = nullptr, MainQueue* queue = nullptr);

    StreamSettingsPresenter& presenter() { return presenter_; }
    QLineEdit* keyField() const { return key_; }
    QLineEdit* addressField() const { return address_; }
    // Reads the output and the view state into the controls.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void commitKey();

    std::shared_ptr<StreamOutput> stream_;
    StreamSettingsPresenter presenter_;
    std::unique_ptr<CoalescedRefresh> changes_;

    QButtonGroup* services_;
    QLineEdit* address_;
    QLabel* fixedAddress_;
    QLabel* warning_;
    QLineEdit* key_;
    QPushButton* showKey_;
    QPushButton* forget_;
    QButtonGroup* presets_;
    QWidget* presetRow_;
    QWidget* serviceRow_;
    QLabel* audio_;
    QPushButton* toggle_;
    QLabel* status_;
};

}  // namespace lumetra
