/*
 * Measures, paints and clicks a one-line chip described by a Look. A change of look or font goes
 * through lookChanged(), which drops the cached size and marks the cached drawing stale.
 * sizeHint() and paintEvent() then rebuild their part when next asked. Text has no such path:
 * setText() is not virtual, so both compare the current text with the one they last used.
 */
#include "UI/Preview/Qt/PreviewCapsule.h"

#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/CapsuleLook.h"
#include "UI/Kit/Qt/CapsuleButton.h"
#include "UI/Kit/Qt/DarkAppearance.h"

#include <QPainter>
#include <QEvent>
#include <QPainterPath>

#include <cmath>

namespace lumetra {

PreviewCapsule::PreviewCapsule(const QString& text, Look look, std::function<void()> action,
                               QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)) {
    setText(text);
    setAction(std::move(action));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The action is looked up at the click, so setAction() can replace it without a new
    // connection.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) {
            action_();
        }
    });
}

void PreviewCapsule::setLook(const Look& look) {
    // An equal look costs nothing, so callers may set it at each refresh without causing a
    // repaint.
    if (look == look_) {
        return;
    }
    look_ = look;
    lookChanged();
}

void PreviewCapsule::lookChanged() {
    lookChanged_ = true;
    ideal_.reset();
    updateGeometry();
    update();
}

void PreviewCapsule::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // textFont() starts from the widget's font, so a new font makes the measured size wrong.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange) {
        lookChanged();
    }
}

void PreviewCapsule::setAction(std::function<void()> action) {
    action_ = std::move(action);
    // A chip without an action takes no focus and keeps the plain arrow, so it does not pass for a
    // button.
    setFocusPolicy(action_ ? Qt::TabFocus : Qt::NoFocus);
    setCursor(action_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PreviewCapsule::setSqueezable(bool squeezable) {
    squeezable_ = squeezable;
    updateGeometry();
}

QFont PreviewCapsule::textFont() const {
    QFont font = this->font();
    font.setPixelSize(look_.fontPixels);
    font.setWeight(look_.weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, look_.letterSpacing);
    return font;
}

// The gap counts only when text follows: a 12 px symbol with a 6 px gap takes 18 px beside text
// and 12 px alone.
int PreviewCapsule::iconWidth() const {
    if (look_.icon.isEmpty() && !look_.dot) {
        return 0;
    }
    return look_.iconSide + (text().isEmpty() ? 0 : look_.iconGap);
}

QSize PreviewCapsule::sizeHint() const {
    if (ideal_ && idealText_ == text()) {
        return *ideal_;
    }
    const QFontMetricsF metrics(textFont());
    // Rounded up so that the text is not elided at its ideal width. An advance of 60.3 px, an 18
    // px icon part and 12 px paddings give 61 + 18 + 24 = 103 px.
    const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) +
                      iconWidth() + 2 * look_.paddingX;
    const int height =
        static_cast<int>(std::ceil(std::max<double>(metrics.height(), look_.iconSide))) +
        2 * look_.paddingY;
    ideal_ = QSize(width, height);
    idealText_ = text();
    return *ideal_;
}

QSize PreviewCapsule::minimumSizeHint() const {
    if (!squeezable_) {
        return sizeHint();
    }
    const QFontMetricsF metrics(textFont());
    const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("\u2026")))) +
                      iconWidth() + 2 * look_.paddingX;
    // A text narrower than the ellipsis would make the minimum exceed the ideal, hence the smaller
    // of the two.
    return {std::min(width, sizeHint().width()), sizeHint().height()};
}

bool PreviewCapsule::hitButton(const QPoint& pos) const {
    // Without an action no point counts as a hit, so the button neither goes down nor emits
    // clicked.
    return action_ && rect().contains(pos);
}

void PreviewCapsule::paintEvent(QPaintEvent*) {
    // Compared before the fields are overwritten. Changes of size and pixel ratio are left to the
    // cache, which checks them itself.
    const bool stale = lookChanged_ || drawnText_ != text() || drawnDown_ != isDown();
    lookChanged_ = false;
    drawnText_ = text();
    drawnDown_ = isDown();
    drawn_.paint(*this, stale, [this](QPainter& painter) { draw(painter); });
}

void PreviewCapsule::draw(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(look_.opacity);
    const QRectF bounds = rect();
    CapsuleButton::paintCapsule(painter, bounds, look_.fill, look_.border);
    if (isDown()) {
        // setOpacity() replaces the earlier value, so the chip's own opacity is multiplied in
        // again.
        painter.setOpacity(look_.opacity * CapsuleLook::pressedContentOpacity);
    }
    const QFont font = textFont();
    const QFontMetricsF metrics(font);
    const double room = bounds.width() - 2 * look_.paddingX - iconWidth();
    const QString shown = metrics.elidedText(text(), Qt::ElideMiddle, std::max(room, 0.0));
    const double textWidth = metrics.horizontalAdvance(shown);
    // Icon and text are centred as one block: in a 100 px chip, 18 px of icon and 40 px of text
    // start at 50 - 29 = 21.
    double x = bounds.center().x() - (iconWidth() + textWidth) / 2;
    const QRectF iconBounds(x, bounds.center().y() - look_.iconSide / 2.0, look_.iconSide,
                            look_.iconSide);
    if (look_.dot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(toQColor(look_.iconColor.value_or(look_.content)));
        painter.drawEllipse(iconBounds);
        x += iconWidth();
    } else if (!look_.icon.isEmpty()) {
        ShowIcons::draw(painter, look_.icon.toStdString(), iconBounds,
                        toQColor(look_.iconColor.value_or(look_.content)));
        x += iconWidth();
    }
    painter.setPen(toQColor(look_.content));
    painter.setFont(font);
    painter.drawText(QRectF(x, bounds.y(), textWidth + 1, bounds.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace lumetra
