#pragma once

#include <QWidget>

#include <functional>

namespace lumetra {

// The popover of the record button: a Qt::Popup under the button (or above a control that asks
// so) with a small arrow pointing at it (PopoverPlacement), holding one content widget. A click
// outside it or Escape closes it; every close, whatever its cause, calls onClosed. It keeps its top
// edge and takes the content's new height when the content resizes. Main thread.
class RecordPopover final : public QWidget {
    Q_OBJECT
public:
    enum class Side { below, above };

    explicit RecordPopover(QWidget* parent = nullptr);

    // Takes content (replacing the previous one) and shows it under anchor, or above it.
    void open(QWidget* content, const QWidget* anchor, Side side = Side::below);
    Side side() const { return side_; }
    QWidget* content() const { return content_; }
    // The arrow's tip, from the popover's left edge.
    double arrowX() const { return arrowX_; }

    std::function<void()> onClosed;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* content_ = nullptr;
    double arrowX_ = 0;
    Side side_ = Side::below;
};

}  // namespace lumetra
