/*
 * Reports failed reads and writes of state files in two forms: a capsule with a pop-over, and a
 * column of labels. Both read health_.allIssues() afresh in refresh(), called once at construction
 * and then through a CoalescedRefresh that observes the health object. The chip keeps the summary
 * text and signals its host when it gains or loses content. The pop-over is a separate popup
 * window built at the first opening. Its Hide event, caught by an event filter, carries a
 * dismissal back to detailsOpen_, so hides the chip causes itself are bracketed by
 * hidingWithChip_.
 */
#include "UI/Preview/Qt/PersistenceHealthChip.h"

#include "Persistence/PersistenceHealth.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/OnScreenPopup.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Theme.h"
#include "UI/Preview/PreviewTopBarItems.h"
#include "UI/Preview/Qt/PreviewChipLooks.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace lumetra {

namespace {

// With no iconColor set, the dot takes the content colour. Its 8 px and the 5 px gap add 13 px to
// the capsule's width, besides 9 px of padding on either side.
PreviewCapsule::Look saveIssueLook() {
    PreviewCapsule::Look look;
    look.fontPixels = 10;
    look.weight = QFont::Bold;
    look.letterSpacing = 1;
    look.paddingX = 9;
    look.paddingY = 5;
    look.fill = PreviewChipLooks::material;
    look.content = Theme::warn;
    look.dot = true;
    look.iconSide = 8;
    look.iconGap = 5;
    return look;
}

// Plain text keeps characters such as "<" in an issue from being read as markup. The parent owns
// the label.
QLabel* issueLabel(const QString& text, int pixels, Color color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toQColor(color));
    label->setPalette(palette);
    return label;
}

}  // namespace

PersistenceHealthChip::PersistenceHealthChip(PersistenceHealth& health, MainQueue& queue,
                                             QWidget* parent)
    : PreviewCapsule("SAVE ISSUE", saveIssueLook(), {}, parent), health_(health) {
    setAction([this] { toggle(); });
    setAccessibleName("Settings could not be saved");
    ProbeAnchor::mark(this, "chip.persistence");
    // The callback captures this. As the last member declared, refresh_ is destroyed before the
    // fields the callback uses.
    refresh_ = std::make_unique<CoalescedRefresh>(queue, std::vector<ObservableObject*>{&health},
                                                  [this] { refresh(); });
    refresh();
}

PersistenceHealthChip::~PersistenceHealthChip() {
    // The pop-over hides as it is destroyed: by then it is no longer a frame, so the filter
    // must not see that.
    if (popover_) {
        popover_->removeEventFilter(this);
        // The frame has no parent, so no other widget deletes it. The QPointer makes the null
        // check above valid even if it is already gone.
        delete popover_.data();
    }
}

QWidget* PersistenceHealthChip::popover() const {
    return popover_.data();
}

// Without a summary the text becomes empty, which also clears the tooltip and the accessible
// description.
void PersistenceHealthChip::refresh() {
    const auto summary = PreviewTopBarItems::persistenceSummary(health_.allIssues());
    summary_ = summary ? QString::fromStdString(*summary) : QString();
    setToolTip(summary_);
    setAccessibleDescription(summary_);
    const bool had = hasContent_;
    hasContent_ = summary.has_value();
    // Signals when issues appear or go, not when their wording changes. A signal sent from the
    // constructor finds no listener yet, so a host reads hasContent() for the starting state.
    if (had != hasContent_) {
        Q_EMIT contentChanged();
    }
}

void PersistenceHealthChip::toggle() {
    detailsOpen_ = !detailsOpen_;
    if (detailsOpen_) {
        openPopover();
    } else if (popover_) {
        hidingWithChip_ = true;
        popover_->hide();
        hidingWithChip_ = false;
    }
}

void PersistenceHealthChip::openPopover() {
    // The pop-over is placed relative to the chip, so a hidden chip does not open it.
    if (!isVisible()) {
        return;
    }
    if (!popover_) {
        popover_ = new QFrame(nullptr, Qt::Popup);
        popover_->setObjectName("persistencePopover");
        // Closing only hides the frame, which is then reused with its label and event filter.
        popover_->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(popover_);
        layout->setContentsMargins(12, 12, 12, 12);
        auto* label = issueLabel(summary_, 11, Theme::text, popover_);
        label->setMaximumWidth(280);
        label->setObjectName("persistencePopoverText");
        layout->addWidget(label);
        QPalette palette = popover_->palette();
        palette.setColor(QPalette::Window, toQColor(Theme::surfaceHi));
        popover_->setPalette(palette);
        popover_->setAutoFillBackground(true);
        popover_->installEventFilter(this);
    }
    // The reused frame takes the current summary at each opening. Text comes first, then size,
    // then position, as each step depends on the one before.
    popover_->findChild<QLabel*>("persistencePopoverText")->setText(summary_);
    popover_->adjustSize();
    // Hung from the chip's bottom edge (the chip sits along the preview's top), or above the
    // chip where the screen has no room below it.
    popover_->move(OnScreenPopup::popUpFrame(*this, popover_->size(), 6).topLeft());
    popover_->show();
}

void PersistenceHealthChip::showEvent(QShowEvent* event) {
    PreviewCapsule::showEvent(event);
    // Brings back a pop-over that hideEvent() took down while detailsOpen_ stayed true.
    if (detailsOpen_ && popover_ && !popover_->isVisible()) {
        openPopover();
    }
}

void PersistenceHealthChip::hideEvent(QHideEvent* event) {
    PreviewCapsule::hideEvent(event);
    // The popover closes with its chip; the chip keeps detailsOpen until the popover is
    // dismissed by the operator.
    if (popover_) {
        // hide() delivers the Hide event before it returns, so the flag needs to be up just for
        // this call. Without it the filter would clear detailsOpen_ and showEvent() would not
        // reopen the pop-over.
        hidingWithChip_ = true;
        popover_->hide();
        hidingWithChip_ = false;
    }
}

bool PersistenceHealthChip::eventFilter(QObject* watched, QEvent* event) {
    // A Hide with the flag down is a dismissal of the popup itself, such as a click outside it.
    if (watched == popover_ && event->type() == QEvent::Hide && !hidingWithChip_) {
        detailsOpen_ = false;
    }
    return PreviewCapsule::eventFilter(watched, event);
}

PersistenceIssuesList::PersistenceIssuesList(PersistenceHealth& health, MainQueue& queue,
                                             QWidget* parent)
    : QWidget(parent), health_(health) {
    // The layout has to exist before refresh(), which casts layout() without a check.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    refresh_ = std::make_unique<CoalescedRefresh>(queue, std::vector<ObservableObject*>{&health},
                                                  [this] { refresh(); });
    refresh();
}

PersistenceIssuesList::~PersistenceIssuesList() = default;

void PersistenceIssuesList::refresh() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    // takeAt() hands over the item but not its widget's lifetime, so both are deleted. Index 0 is
    // taken until the column is empty.
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& issue : health_.allIssues()) {
        auto* label = issueLabel(QString::fromStdString(PreviewTopBarItems::persistenceLine(issue)),
                                 10, Theme::warn, this);
        // Wrapped text is limited to three lines: at a line spacing of 13 px the label stops at 39
        // px.
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * 3);
        column->addWidget(label);
    }
}

}  // namespace lumetra
