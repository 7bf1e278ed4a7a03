#pragma once

#include "UI/Kit/PopoverPlacement.h"

#include <QWidget>

#include <QPainterPath>

#include <functional>

namespace lumetra {

// The popover of the record button and of every other control that opens one: a Qt::Popup under
// the control (or above a control that asks so) with a small arrow pointing at it, holding one
// content widget. It takes the other side when the screen has no room on the side asked for, and
// stays inside the screen's available area (OnScreenPopup). Its window is shaped to the outline,
// so nothing is drawn around the body where no compositor blends the transparent corners. A click
// outside it or Escape closes it; every close, whatever its cause, calls onClosed. It keeps its top
// edge and takes the content's new height when the content resizes. Main thread.
class RecordPopover final : public QWidget {
    Q_OBJECT
public:
    using Side = PopoverPlacement::Side;

    explicit RecordPopover(QWidget* parent = nullptr);

    // Takes content (replacing the previous one) and shows it under anchor, or above it.
    void open(QWidget* content, const QWidget* anchor, Side side = Side::below);
    Side side() const { return side_; }
    // The arrow's tip, from the popover's left edge.
    QWidget* content() const { return content_; }
    // The side of its control it opened on.
    double arrowX() const { return arrowX_; }

    std::function<void()> onClosed;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPainterPath outline() const;

    QWidget* content_ = nullptr;
    double arrowX_ = 0;
    Side side_ = Side::below;
};

}  // namespace lumetra
