#pragma once

#include <QWidget>

class QVBoxLayout;

namespace lumetra {

// A card's background behind whatever it holds (give it a layout): a rounded rectangle of radius
// 14 filled with Theme's surfaceHi when elevated and surface otherwise, its 1 px border drawn
// inside the outline. Main thread.
class CardStyle final : public QWidget {
    Q_OBJECT
public:
    static constexpr double cornerRadius = 14;

    explicit CardStyle(bool elevated = false, QWidget* parent = nullptr);
    // A control panel card's frame: a plain card filling host, and the column inside it, padded
    // 16 with 12 between its items.
    static QVBoxLayout* fillCard(QWidget* host);

    bool isElevated() const { return elevated_; }
    void setElevated(bool elevated);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool elevated_;
};

}  // namespace lumetra
