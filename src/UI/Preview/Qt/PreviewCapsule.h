#pragma once

#include "Platform/Image/Color.h"
#include "UI/Preview/Qt/PreviewPaintCache.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace lumetra {

// A chip of the preview: an optional symbol and a one-line text on a capsule with an optional
// border inside its edge. An actionable chip is a plain button (its content dimmed while
// pressed); another ignores clicks but keeps its tooltip. Squeezed below its ideal width, the
// text is cut in the middle. Main thread.
class PreviewCapsule : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        int fontPixels = 12;
        QFont::Weight weight = QFont::Black;
        double letterSpacing = 1.2;
        int paddingX = 12;
        int paddingY = 7;
        Color fill{0, 0, 0, 0};
        std::optional<Color> border;
        Color content{1, 1, 1, 1};
        // Drawn before the text, from ShowIcons; empty for none.
        QString icon;
        // A filled dot of iconSide in place of a symbol.
        bool dot = false;
        std::optional<Color> iconColor;
        int iconGap = 6;
        int iconSide = 12;
        // The whole chip's opacity.
        double opacity = 1;
        bool operator==(const Look&) const = default;
    };

    PreviewCapsule(const QString& text, Look look, std::function<void()> action,
                   QWidget* parent = nullptr);

    void setLook(const Look& look);
    const Look& look() const { return look_; }
    void setAction(std::function<void()> action);
    bool isActionable() const { return static_cast<bool>(action_); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The narrowest width: the padding, the symbol and an ellipsis; 0 for the ideal only.
    void setSqueezable(bool squeezable);

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Look look_;
    std::function<void()> action_;
    bool squeezable_ = false;
    // The last drawing and what it showed; the ideal size for the text it was measured for.
    PreviewPaintCache drawn_;
    QString drawnText_;
    bool drawnDown_ = false;
    bool lookChanged_ = true;
    mutable std::optional<QSize> ideal_;
    mutable QString idealText_;

    void draw(QPainter& painter) const;
    void lookChanged();
    QFont textFont() const;
    int iconWidth() const;
};

}  // namespace lumetra
