/*
 * Stacks the program view, the placeholder and either the two bars or the editor overlay in one
 * panel. State changes run through refresh(), which first swaps bars and overlay, then makes,
 * updates or drops the placeholder, and last calls place() for geometry and stacking. A resize or
 * a bar's layout request changes no state and calls place() alone. The changing children sit in
 * QPointers, which become null when the widget is deleted.
 */
#include "UI/Preview/Qt/LivePreview.h"

#include "Compositions/CompositionStore.h"
#include "LiveStack/StylePipeline.h"
#include "Receiver/PreviewReceiver.h"
#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Kit/Qt/QtGeometry.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Preview/LivePreviewLayout.h"
#include "UI/Preview/PreviewPlaceholderPolicy.h"

#include <QEvent>

#include <cmath>

namespace lumetra {

namespace {

// A widget without a layout reports a hint of -1, in which case the minimum height wins; a hint of
// 28 with a minimum of 0 gives 28.
int barHeight(const QWidget& bar) {
    return std::max(bar.sizeHint().height(), bar.minimumHeight());
}

}  // namespace

LivePreview::LivePreview(Inputs inputs, MainQueue& queue, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      receiver_(inputs_.receiver ? inputs_.receiver : std::make_shared<NeutralPreviewReceiver>()) {
    setObjectName("livePreview");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    // Changing a widget's parent hides it, so it has to be shown again.
    if (inputs_.programView != nullptr) {
        inputs_.programView->setParent(this);
        inputs_.programView->show();
    }
    inputs_.placeholder.receiver = receiver_;
    inputs_.placeholder.topInset = LivePreviewLayout::placeholderTopInset;
    inputs_.placeholder.bottomInset = LivePreviewLayout::placeholderBottomInset;
    refresh_ = std::make_unique<CoalescedRefresh>(queue, inputs_.observed, [this] { refresh(); });
    refresh();
}

LivePreview::~LivePreview() = default;

bool LivePreview::isEditing() const {
    return inputs_.compositions != nullptr && inputs_.compositions->isEditing();
}

// The program signal alone counts as live. The composition's sources are asked only when
// compositions are enabled and the output is neither blacked out nor frozen.
bool LivePreview::shouldShowPlaceholder() const {
    const bool blackout = inputs_.styles != nullptr && inputs_.styles->isBlackout();
    const bool frozen = inputs_.styles != nullptr && inputs_.styles->isFrozen();
    const bool enabled = inputs_.compositions != nullptr && inputs_.compositions->isEnabled();
    const bool signal = receiver_->hasProgramSignal();
    bool anyLive = signal;
    if (enabled && !blackout && !frozen) {
        anyLive = anyCompositionSourceLive(
            inputs_.compositions->activeComposition(), signal, receiver_->connectedIdentities(),
            [this](const CompositionSlot& slot) { return receiver_->slotCandidates(slot); });
    }
    return shouldShowPreviewPlaceholder(blackout, frozen, enabled, anyLive, signal);
}

void LivePreview::refresh() {
    // Comes before place(), so that bars or an overlay made here get their geometry in the same
    // pass.
    followEditing();
    const bool editing = isEditing();
    if (shouldShowPlaceholder()) {
        // The QR code is withheld while editing.
        if (placeholder_ && inputs_.placeholder.showsQR == editing) {
            // showsQR equal to editing means the placeholder was made for the other mode: made
            // with true outside editing, it no longer fits once editing is true. Deleting it nulls
            // the pointer, so the next test builds a new one.
            delete placeholder_;
        }
        if (!placeholder_) {
            inputs_.placeholder.showsQR = !editing;
            placeholder_ = new PreviewPlaceholder(inputs_.placeholder, this);
            placeholder_->show();
        } else {
            placeholder_->refresh();
        }
    } else {
        delete placeholder_;
    }
    place();
}

void LivePreview::followEditing() {
    const bool editing = isEditing();
    // editing_ is empty at first and equals neither true nor false, so the first refresh, run from
    // the constructor, always builds the bars or overlay and calls editingChanged.
    if (editing_ == editing) {
        return;
    }
    editing_ = editing;
    if (editing) {
        delete topBar_;
        delete bottomBar_;
        if (inputs_.makeEditorOverlay) {
            overlay_ = inputs_.makeEditorOverlay(this);
            overlay_->show();
        }
    } else {
        delete overlay_;
        for (auto [bar, make] : {std::pair{&topBar_, &inputs_.makeTopBar},
                                 std::pair{&bottomBar_, &inputs_.makeBottomBar}}) {
            if (*make) {
                *bar = (*make)(this);
                (*bar)->installEventFilter(this);
                (*bar)->show();
            }
        }
    }
    if (inputs_.editingChanged) {
        inputs_.editingChanged(editing);
    }
}

// Each raise() puts its widget on top of those before it, so the order here is the stacking order:
// placeholder, bars, then the overlay above them.
void LivePreview::place() {
    const Size panel{double(width()), double(height())};
    std::optional<double> ratio;
    if (inputs_.output != nullptr) {
        ratio = OutputConfig::ratio(inputs_.output->aspect());
    }
    if (inputs_.programView != nullptr) {
        inputs_.programView->setGeometry(toQRect(LivePreviewLayout::programRect(panel, ratio)));
    }
    if (placeholder_) {
        placeholder_->setGeometry(rect());
        placeholder_->raise();
    }
    const int inset = int(LivePreviewLayout::chromeInset);
    // With an inset of 20, a panel 800 wide gives bars of 760; one 30 wide would give -10 and is
    // held at 0.
    const int barWidth = std::max(width() - 2 * inset, 0);
    if (topBar_) {
        topBar_->setGeometry(inset, inset, barWidth, barHeight(*topBar_));
        topBar_->raise();
    }
    if (bottomBar_) {
        const int height = barHeight(*bottomBar_);
        // With an inset of 20 and a bar 30 high, a panel 600 high puts the bar at 550. At 40 high
        // the sum is -10, so the top inset is used instead.
        bottomBar_->setGeometry(inset, std::max(this->height() - inset - height, inset), barWidth,
                                height);
        bottomBar_->raise();
    }
    if (overlay_) {
        overlay_->setGeometry(rect());
        overlay_->raise();
    }
}

void LivePreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// The panel has no layout of its own, so a bar whose contents change size is placed again only
// because its LayoutRequest is seen here. The event is not consumed, and the bar still handles it.
bool LivePreview::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == topBar_ || watched == bottomBar_) && event->type() == QEvent::LayoutRequest) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace lumetra
