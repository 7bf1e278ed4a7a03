#pragma once

#include "UI/Output/OutputWindowControlsModel.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumetra {

class OutputConfig;
class RecordPopover;

// One 32 point disc of the output window's controls: a symbol on a round fill with a faint
// white ring. Main thread.
class OutputDiscButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit OutputDiscButton(QWidget* parent = nullptr);

    void setDisc(const OutputWindowControlsModel::Disc& disc);
    const OutputWindowControlsModel::Disc& disc() const { return disc_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OutputWindowControlsModel::Disc disc_;
};

// The row of the output window's controls: the display picker with its popover, the test
// pattern, full screen and close. Main thread.
class OutputWindowControls final : public QWidget {
    Q_OBJECT
public:
    explicit OutputWindowControls(std::shared_ptr<OutputConfig> output, QWidget* parent = nullptr);

    // The displays the picker offers, read each time it opens.
    std::function<std::vector<OutputConfig::DisplayInfo>()> displays;
    // The picked display; none for "Follow window position".
    std::function<void(std::optional<DisplayID>)> onPick;
    std::function<void()> onToggleFullscreen;
    std::function<void()> onClose;
    // Whatever closed the display popover.
    std::function<void()> onPickerClosed;

    // Reads the test pattern flag and the window's full-screen state again.
    void refresh(bool fullscreen);
    void togglePicker();

    OutputDiscButton* displayButton() const { return buttons_[0]; }
    OutputDiscButton* testPatternButton() const { return buttons_[1]; }
    OutputDiscButton* fullscreenButton() const { return buttons_[2]; }
    OutputDiscButton* closeButton() const { return buttons_[3]; }
    // The open popover; none while closed.
    RecordPopover* picker() const;

private:
    QWidget* pickerContent();

    std::shared_ptr<OutputConfig> output_;
    std::array<OutputDiscButton*, 4> buttons_{};
    QPointer<RecordPopover> picker_;
    bool fullscreen_ = false;
};

}  // namespace lumetra
