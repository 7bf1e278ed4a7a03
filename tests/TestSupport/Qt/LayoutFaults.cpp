/*
 * Walks a widget tree from its root and collects layout faults as text. For each widget, collect
 * compares its geometry with its parent and its minimum size hint, then compares the widgets of
 * its layout with each other, and then descends into the visible children. Nothing is changed or
 * laid out here, so the geometry must be up to date before the call.
 */
#include "TestSupport/Qt/LayoutFaults.h"

#include <QAbstractScrollArea>
#include <QLayout>

namespace lumetra::testing {

namespace {

// Writes width, height, x and y: a 20 by 10 rectangle at x 90, y 0 reads 20x10+90+0.
std::string rectText(const QRect& rect) {
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + "+" +
           std::to_string(rect.x()) + "+" + std::to_string(rect.y());
}

// The content's parent is the viewport and the viewport's parent is the scroll area, so two steps
// up are needed. Comparing with viewport() keeps other descendants, such as scroll bars, from
// being excused.
bool scrollsInside(const QWidget& widget) {
    const QWidget* parent = widget.parentWidget();
    const QWidget* area = parent != nullptr ? parent->parentWidget() : nullptr;
    const auto* scroll = qobject_cast<const QAbstractScrollArea*>(area);
    return scroll != nullptr && scroll->viewport() == parent;
}

// Nested layouts are flattened because their widgets share one parent widget, which makes their
// geometries comparable. Spacers are neither widget nor layout and are passed over.
void layoutWidgets(QLayout& layout, std::vector<QWidget*>& into) {
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem* item = layout.itemAt(i);
        if (QWidget* widget = item->widget()) {
            into.push_back(widget);
        } else if (QLayout* inner = item->layout()) {
            layoutWidgets(*inner, into);
        }
    }
}

void collect(const QWidget& widget, const QWidget& root, std::vector<std::string>& faults) {
    const QWidget* parent = widget.parentWidget();
    // The root is exempt from these checks, since its own parent is outside the tree being judged.
    if (&widget != &root && parent != nullptr && !scrollsInside(widget)) {
        const QRect inside = parent->rect();
        const QRect frame = widget.geometry();
        // Both rectangles are in the parent's coordinates: in a parent 100 wide, a widget at x 90
        // with width 20 ends at 110 and is reported.
        if (!inside.contains(frame)) {
            faults.push_back(widgetPath(widget, root) + " at " + rectText(frame) +
                             " reaches past its parent's " + rectText(inside));
        }
        // A widget without a layout or a hint of its own gives an invalid size, and an Ignored
        // policy means the hint does not count in that direction.
        const QSize wanted = widget.minimumSizeHint();
        if (wanted.isValid() && widget.sizePolicy().horizontalPolicy() != QSizePolicy::Ignored &&
            widget.width() < wanted.width()) {
            faults.push_back(widgetPath(widget, root) + " is " + std::to_string(widget.width()) +
                             " px wide, below the " + std::to_string(wanted.width()) +
                             " its content needs");
        }
        if (wanted.isValid() && widget.sizePolicy().verticalPolicy() != QSizePolicy::Ignored &&
            widget.height() < wanted.height()) {
            faults.push_back(widgetPath(widget, root) + " is " + std::to_string(widget.height()) +
                             " px high, below the " + std::to_string(wanted.height()) +
                             " its content needs");
        }
    }
    if (QLayout* layout = widget.layout()) {
        std::vector<QWidget*> managed;
        layoutWidgets(*layout, managed);
        for (std::size_t i = 0; i < managed.size(); ++i) {
            // Starting at i + 1 takes each pair once. Widgets that only touch, such as x 0 to 99
            // beside x 100, do not intersect.
            for (std::size_t j = i + 1; j < managed.size(); ++j) {
                const QWidget& a = *managed[i];
                const QWidget& b = *managed[j];
                if (a.isVisibleTo(&root) && b.isVisibleTo(&root) &&
                    a.geometry().intersects(b.geometry())) {
                    faults.push_back(widgetPath(a, root) + " " + rectText(a.geometry()) +
                                     " overlaps " + widgetPath(b, root) + " " +
                                     rectText(b.geometry()));
                }
            }
        }
    }
    for (const QObject* child : widget.children()) {
        const auto* inner = qobject_cast<const QWidget*>(child);
        // Visibility is taken relative to the root, so a tree whose root is not shown can still be
        // checked. Child windows have their own place on screen and are left out.
        if (inner != nullptr && !inner->isWindow() && inner->isVisibleTo(&root)) {
            collect(*inner, root, faults);
        }
    }
}

}  // namespace

std::string widgetPath(const QWidget& widget, const QWidget& root) {
    std::string path;
    for (const QWidget* at = &widget; at != nullptr && at != &root; at = at->parentWidget()) {
        std::string name = at->metaObject()->className();
        if (!at->objectName().isEmpty()) {
            name += "#" + at->objectName().toStdString();
        }
        // The walk goes upwards, so each name is put in front. The root is not named, and its own
        // path is empty.
        path = path.empty() ? name : name + " > " + path;
    }
    return path;
}

std::vector<std::string> layoutFaults(const QWidget& root) {
    std::vector<std::string> faults;
    collect(root, root, faults);
    return faults;
}

}  // namespace lumetra::testing
