#pragma once

#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Header/HeaderShowControls.h"
#include "UI/Recordings/Qt/SessionPickerBindings.h"

#include <QWidget>

#include <array>
#include <memory>
#include <vector>

namespace lumetra {

class HeaderActionButton;
class MainQueue;
class RecordPopover;

// The header's four show buttons in two rows (pause, black; record, freeze), 5 px apart, drawn
// from HeaderShowControls. A change of an observed object posts one refresh to the main queue.
// Each button carries its probe name ("show.pause"...). REC opens the record popover under the
// button with the session picker that setSessionPicker makes; without one it opens nothing.
// Main thread.
class HeaderShowControlsGrid final : public QWidget {
    Q_OBJECT
public:
    HeaderShowControlsGrid(HeaderShowControls& controls, MainQueue& queue,
                           const std::vector<ObservableObject*>& observed,
                           QWidget* parent = nullptr);

    HeaderActionButton* button(HeaderShowControls::Button which) const;
    void setSessionPicker(SessionPickerFactory makePicker) { makePicker_ = std::move(makePicker); }
    // The record popover, none before its first opening.
    RecordPopover* recordPopover() const { return popover_; }
    // Reads the model and redraws the buttons.
    void refresh();

private:
    void openPicker();

    HeaderShowControls& controls_;
    SessionPickerFactory makePicker_;
    RecordPopover* popover_ = nullptr;
    std::array<HeaderActionButton*, 4> buttons_{};
    std::unique_ptr<CoalescedRefresh> refresher_;
};

}  // namespace lumetra
