#pragma once

#include "UI/Recordings/RecordingLooks.h"

#include <QWidget>

namespace lumetra {

// The rounded background of a recordings row or group: a fill and a 1 px border inside the
// edge, from its look. Give it a layout. Main thread.
class RowPanel : public QWidget {
    Q_OBJECT
public:
    RowPanel(double cornerRadius, QWidget* parent = nullptr);

    void setPanelLook(const PanelLook& look);
    const PanelLook& panelLook() const { return look_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    PanelLook look_;
};

// A label that shows its text as typed (never as markup) on one line, elided when short of room.
class PlainLine final : public QWidget {
    Q_OBJECT
public:
    PlainLine(int pixelSize, int weight, const Color& colour, bool monospaced = false,
              QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Color colour_;
};

}  // namespace lumetra
