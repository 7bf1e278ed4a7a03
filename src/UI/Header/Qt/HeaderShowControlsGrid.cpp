/*
 * Shows the header's show buttons and connects them to HeaderShowControls, which holds the state.
 * A click runs the model's action, opens the record popover if the model now says the picker is
 * open, and then redraws. The popover's content comes from a replaceable factory and reaches the
 * model only through the bindings built in openPicker(). Popover and model both know whether the
 * picker is open, so each way of closing it has to reset the model's flag.
 */
#include "UI/Header/Qt/HeaderShowControlsGrid.h"

#include "UI/Header/Qt/HeaderActionButton.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Recordings/Qt/RecordPopover.h"

#include <QGridLayout>

namespace lumetra {

HeaderShowControlsGrid::HeaderShowControlsGrid(HeaderShowControls& controls, MainQueue& queue,
                                               const std::vector<ObservableObject*>& observed,
                                               QWidget* parent)
    : QWidget(parent), controls_(controls) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(5);
    for (std::size_t i = 0; i < HeaderShowControls::allButtons.size(); ++i) {
        const auto which = HeaderShowControls::allButtons[i];
        const auto look = controls_.look(which);
        auto* button = new HeaderActionButton(
            QString::fromUtf8(look.label.data(), qsizetype(look.label.size())),
            QString::fromUtf8(look.icon.data(), qsizetype(look.icon.size())), look.activeColor,
            QString::fromStdString(look.help),
            [this, which] {
                // press() only changes the model; showing the popover is left to this widget,
                // which learns of it from isPickerOpen().
                controls_.press(which);
                if (controls_.isPickerOpen()) {
                    openPicker();
                }
                // Redraws at once, without waiting for an observed object to report the change.
                refresh();
            },
            this);
        ProbeAnchor::mark(button,
                          QString::fromUtf8(look.probeID.data(), qsizetype(look.probeID.size())));
        buttons_[i] = button;
        // Fills row by row: index 2, record, goes to row 1, column 0.
        grid->addWidget(button, int(i / 2), int(i % 2));
    }
    refresher_ = std::make_unique<CoalescedRefresh>(queue, observed, [this] { refresh(); });
    // The buttons were made without their active and enabled states; this first refresh sets them.
    refresh();
}

// Uses the enumeration value as the index, while the array was filled in the order of allButtons.
// The two orders have to stay the same.
HeaderActionButton* HeaderShowControlsGrid::button(HeaderShowControls::Button which) const {
    return buttons_[std::size_t(which)];
}

void HeaderShowControlsGrid::openPicker() {
    if (!makePicker_) {
        // press() has already marked the picker open; with nothing to show, the mark is taken
        // back, or the model would stay open with no popover to close it.
        controls_.closePicker();
        return;
    }
    // Made at the first opening and reused afterwards; as a child of this widget it is deleted
    // with it.
    if (popover_ == nullptr) {
        popover_ = new RecordPopover(this);
        // A click outside, Escape, cancel or start: the picker is closed.
        popover_->onClosed = [this] { controls_.closePicker(); };
    }
    // The camera list is a snapshot taken at opening, whereas the ticks and the output choice are
    // read from the model at each call.
    SessionPickerBindings bindings{
        .cameras = controls_.onlineCameras(),
        .selection = [this] { return controls_.cameraSelection(); },
        .setSelection =
            [this](const std::set<std::string>& wanted) {
                // Walks a copy, because setCameraSelected() erases from the very set that
                // cameraSelection() refers to. With {A, B} ticked and {B, C} wanted, this loop
                // removes A and the next one adds C.
                for (const std::string& identity : std::set(controls_.cameraSelection())) {
                    if (!wanted.contains(identity)) {
                        controls_.setCameraSelected(identity, false);
                    }
                }
                for (const std::string& identity : wanted) {
                    controls_.setCameraSelected(identity, true);
                }
            },
        .includeOutput = [this] { return controls_.includesOutput(); },
        .setIncludeOutput = [this](bool include) { controls_.setIncludeOutput(include); },
        .onStart =
            [this] {
                // Closing the picker clears only its open flag, not the ticks, so
                // confirmStartRecording() still finds the selection after the popover is hidden.
                popover_->hide();
                controls_.confirmStartRecording();
                refresh();
            },
        .onCancel = [this] { popover_->hide(); },
    };
    popover_->open(makePicker_(std::move(bindings), popover_),
                   button(HeaderShowControls::Button::record));
}

// Pushes the complete look each time; buttons_ and allButtons share their indices.
void HeaderShowControlsGrid::refresh() {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const auto look = controls_.look(HeaderShowControls::allButtons[i]);
        HeaderActionButton* button = buttons_[i];
        button->setText(QString::fromUtf8(look.label.data(), qsizetype(look.label.size())));
        button->setSymbol(QString::fromUtf8(look.icon.data(), qsizetype(look.icon.size())));
        button->setActive(look.active);
        button->setToolTip(QString::fromStdString(look.help));
        button->setEnabled(look.enabled);
    }
}

}  // namespace lumetra
