#pragma once

#include "CoalescedRefresh.h"
#include "HeaderShowControls.h"

#include <QWidget>

#include <array>
#include <memory>
#include <vector>

namespace lumetra {

class HeaderActionButton;
class MainQueue;

// The header's four show buttons in two rows (pause, black; record, freeze), 5 px apart, drawn
// from HeaderShowControls. A change of an observed object posts one refresh to the main queue.
// Each button's object name is its probe name ("show.pause"...). Main thread.
class HeaderShowControlsGrid final : public QWidget {
    Q_OBJECT
public:
    HeaderShowControlsGrid(HeaderShowControls& controls, MainQueue& queue,
                           const std::vector<ObservableObject*>& observed,
                           QWidget* parent = nullptr);

    HeaderActionButton* button(HeaderShowControls::Button which) const;
    // Reads the model and redraws the buttons.
    void refresh();

private:
    HeaderShowControls& controls_;
    std::array<HeaderActionButton*, 4> buttons_{};
    std::unique_ptr<CoalescedRefresh> refresher_;
};

}  // namespace lumetra
