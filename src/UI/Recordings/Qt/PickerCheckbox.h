#pragma once

#include <QAbstractButton>

#include <functional>

namespace lumetra {

// One choice of the session picker: a square (ticked or not), the label as plain text on one
// line, and empty space to the right; the whole row takes the click. It keeps no state of its
// own: the owner sets isOn from its binding after each action. Main thread.
class PickerCheckbox final : public QAbstractButton {
    Q_OBJECT
public:
    PickerCheckbox(const QString& label, bool isOn, std::function<void()> action,
                   QWidget* parent = nullptr);

    bool isOn() const { return isOn_; }
    void setOn(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isOn_;
};

}  // namespace lumetra
