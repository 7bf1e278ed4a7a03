/*
 * Marks widgets with a name and a dynamic property, then finds them by walking the widget tree; no
 * registry is kept, so each lookup reflects the tree as it stands.
 */
#include "UI/Kit/Qt/ProbeAnchor.h"

#include <QVariant>
#include <QWidget>

namespace lumetra {

namespace {

constexpr const char* markProperty = "lumetraProbeAnchor";

void collect(const QWidget* root, const QWidget* widget, std::map<QString, QRect>& into) {
    if (widget->property(markProperty).toBool()) {
        const QPoint origin = widget == root ? QPoint() : widget->mapTo(root, QPoint());
        // Assignment replaces an earlier entry of the same name. Since raise() moves a widget to
        // the end of its parent's children, stacking order can decide which duplicate wins.
        into[widget->objectName()] = QRect(origin, widget->size());
    }
    for (const QObject* child : widget->children()) {
        if (child->isWidgetType()) {
            collect(root, static_cast<const QWidget*>(child), into);
        }
    }
}

}  // namespace

void ProbeAnchor::mark(QWidget* widget, const QString& name) {
    widget->setObjectName(name);
    widget->setProperty(markProperty, true);
}

std::map<QString, QRect> ProbeAnchor::anchors(const QWidget* root) {
    std::map<QString, QRect> found;
    collect(root, root, found);
    return found;
}

// Each call walks the whole tree; for several names, one call to anchors is cheaper.
std::optional<QRect> ProbeAnchor::bounds(const QWidget* root, const QString& name) {
    const auto found = anchors(root);
    const auto at = found.find(name);
    return at == found.end() ? std::nullopt : std::optional<QRect>(at->second);
}

}  // namespace lumetra
