/*
 * Lays out the show buttons and keeps them in step with the HeaderShowControls model. A click goes
 * to the model's press(), and refresh() then copies the model's look back into the buttons, so
 * they hold no show state of their own. Changes from elsewhere arrive through the CoalescedRefresh
 * and end in the same refresh().
 */
#include "UI/HeaderShowControlsGrid.h"

#include "UI/HeaderActionButton.h"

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
        // The labels and icons are views with no promised terminator, hence the explicit sizes.
        auto* button = new HeaderActionButton(
            QString::fromUtf8(look.label.data(), qsizetype(look.label.size())),
            QString::fromUtf8(look.icon.data(), qsizetype(look.icon.size())), look.activeColor,
            QString::fromStdString(look.help),
            [this, which] {
                // Refreshes at once, without waiting for an observed object to report the change.
                controls_.press(which);
                refresh();
            },
            this);
        button->setObjectName(
            QString::fromUtf8(look.probeID.data(), qsizetype(look.probeID.size())));
        buttons_[i] = button;
        // Fills row by row: index 2 goes to row 1, column 0.
        grid->addWidget(button, int(i / 2), int(i % 2));
    }
    // As a member, the refresher is destroyed before QWidget's destructor deletes the buttons its
    // callback uses.
    refresher_ = std::make_unique<CoalescedRefresh>(queue, observed, [this] { refresh(); });
    refresh();
}

// Buttons are stored by position in allButtons but fetched by enum value, so the two orders must
// agree.
HeaderActionButton* HeaderShowControlsGrid::button(HeaderShowControls::Button which) const {
    return buttons_[std::size_t(which)];
}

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
