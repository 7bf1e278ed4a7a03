/*
 * Paints capsule buttons and describes them to assistive technology. Subclasses supply the look,
 * text and symbol through virtual methods, which are read afresh at each paint, so a state change
 * needs only update(). The accessible interface reads the same button for its name, value and
 * selected state, and its press action goes through click() like a real press.
 */
#include "UI/Kit/Qt/CapsuleButton.h"

#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/Qt/DarkAppearance.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

namespace lumetra {

namespace {

class CapsuleButtonAccessible final : public QAccessibleWidget {
public:
    explicit CapsuleButtonAccessible(CapsuleButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        const auto* button = static_cast<const CapsuleButton*>(widget());
        if (kind == QAccessible::Value)
            return button->accessibleValue().value_or(QString());
        // The plain label, not shownText(), so a label drawn in capitals is still announced as it
        // was given.
        if (kind == QAccessible::Name)
            return button->text();
        if (kind == QAccessible::Description)
            return button->toolTip();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const auto* button = static_cast<const CapsuleButton*>(widget());
        state.selectable = true;
        state.selected = button->isOn();
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // click() does nothing on a disabled button and otherwise emits the usual clicked signal.
        if (name == pressAction())
            static_cast<CapsuleButton*>(widget())->click();
    }
};

QAccessibleInterface* capsuleButtonFactory(const QString&, QObject* object) {
    // The cast also matches subclasses, so one factory serves every kind of capsule button.
    if (auto* button = qobject_cast<CapsuleButton*>(object)) {
        return new CapsuleButtonAccessible(button);
    }
    return nullptr;
}

}  // namespace

CapsuleButton::CapsuleButton(QWidget* parent) : QAbstractButton(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(capsuleButtonFactory);
        return true;
    }();
    (void)installed;
    // Tab reaches the button, but a mouse click does not take the focus from where it was.
    setFocusPolicy(Qt::TabFocus);
}

void CapsuleButton::paintCapsule(QPainter& painter, const QRectF& bounds, const Color& fill,
                                 const std::optional<Color>& border) {
    // Half the height makes the ends semicircles: a capsule 26 high gets radius 13, and its
    // outline, 25 high, gets 12.5.
    const double radius = bounds.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, radius, radius);
    painter.fillPath(capsule, toQColor(fill));
    if (border) {
        // One pixel inside the edge: the stroke's centre half a pixel in.
        const QRectF inner = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath outline;
        outline.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
        painter.setPen(QPen(toQColor(*border), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    }
}

void CapsuleButton::paintEvent(QPaintEvent*) {
    const CapsuleLook colours = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    paintCapsule(painter, bounds, colours.fill, colours.border);

    // Set after the capsule is painted, so only the symbol and text fade. Disabled comes first and
    // the two factors never multiply; a button that does not fade when disabled can still take the
    // pressed one.
    if (!isEnabled() && fadesWhenDisabled()) {
        painter.setOpacity(CapsuleLook::disabledContentOpacity);
    } else if (isDown()) {
        painter.setOpacity(CapsuleLook::pressedContentOpacity);
    }
    const QColor content = toQColor(colours.content);
    const QString shown = shownText();
    const QFontMetricsF metrics(font());
    const double textWidth = metrics.horizontalAdvance(shown);
    const QString icon = iconName();
    // The gap counts only between a symbol and text, so a symbol alone is centred by its own 13
    // px.
    const double iconWidth = icon.isEmpty() ? 0 : iconSide + (shown.isEmpty() ? 0 : iconGap);
    // Centres symbol and text as one group: in a capsule 100 wide with 40 of text, the group is 18
    // + 40 = 58, so the symbol starts at 21 and the text at 39.
    double x = bounds.center().x() - (iconWidth + textWidth) / 2;
    if (!icon.isEmpty()) {
        const QRectF iconBounds(x, bounds.center().y() - iconSide / 2.0, iconSide, iconSide);
        ShowIcons::draw(painter, icon.toStdString(), iconBounds, content);
        x += iconWidth;
    }
    painter.setPen(content);
    painter.setFont(font());
    // The rectangle is one pixel wider than the measured text; left alignment keeps that pixel
    // from shifting it.
    painter.drawText(QRectF(x, bounds.y(), textWidth + 1, bounds.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace lumetra
