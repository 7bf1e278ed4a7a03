#pragma once

#include <QWidget>

class QScrollArea;

namespace lumetra {

// The control panel's shape: a header that stays put over content that scrolls under it. The
// header sits 20 px in from the left and right (20 above, 12 below), as the cards below it. The
// content is exactly as wide as the column and scrolls only vertically.
class ControlPanelLayout : public QWidget {
    Q_OBJECT
public:
    ControlPanelLayout(QWidget* header, QWidget* content, QWidget* parent = nullptr);

    QWidget* header() const { return header_; }
    // Replaces the header; the layout takes it.
    void setHeader(QWidget* header);
    QScrollArea* scrollArea() const { return scrollArea_; }

private:
    QWidget* headerFrame_;
    QWidget* header_;
    QScrollArea* scrollArea_;
};

}  // namespace lumetra
