/*
 * Draws a round icon button through a paint cache and calls the given action on a click or its
 * shortcut.
 */
#include "UI/Preview/Qt/CircleToolbarButton.h"

#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/CapsuleLook.h"
#include "UI/Kit/Qt/CapsuleButton.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"
#include "UI/Preview/Qt/PreviewChipLooks.h"

#include <QKeySequence>
#include <QPainter>

namespace lumetra {

CircleToolbarButton::CircleToolbarButton(const QString& systemName, const QString& label,
                                         std::optional<QKeySequence> shortcut,
                                         std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), systemName_(systemName) {
    setToolTip(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (shortcut) {
        setShortcut(*shortcut);
    }
    // An empty action is allowed; the click then does nothing.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
}

void CircleToolbarButton::paintEvent(QPaintEvent*) {
    // Compared before drawnDown_ is overwritten: the pressed state last drawn against the present
    // one. A difference tells the cache that its picture is out of date, since pressing changes
    // the look.
    const bool stale = drawnDown_ != isDown();
    drawnDown_ = isDown();
    drawn_.paint(*this, stale, [this](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        CapsuleButton::paintCapsule(painter, QRectF(rect()), PreviewChipLooks::material,
                                    Theme::borderStrong);
        // Set after the capsule is painted, so only the symbol dims while the button is down.
        if (isDown()) {
            painter.setOpacity(CapsuleLook::pressedContentOpacity);
        }
        const QRectF icon(rect().center().x() - 6.5, rect().center().y() - 6.5, 14, 14);
        ShowIcons::draw(painter, systemName_.toStdString(), icon, toQColor(Theme::text));
    });
}

}  // namespace lumetra
