#pragma once

#include "UI/Preview/Qt/PreviewPaintCache.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace lumetra {

// A 30 × 30 outlined circle with a 14 px symbol; its label is its tooltip and accessible name.
// With a shortcut it also answers Ctrl and that key.
class CircleToolbarButton final : public QAbstractButton {
    Q_OBJECT
public:
    CircleToolbarButton(const QString& systemName, const QString& label,
                        std::optional<QKeySequence> shortcut, std::function<void()> action,
                        QWidget* parent = nullptr);

    QString systemName() const { return systemName_; }
    QSize sizeHint() const override { return {30, 30}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString systemName_;
    PreviewPaintCache drawn_;
    bool drawnDown_ = false;
};

}  // namespace lumetra
