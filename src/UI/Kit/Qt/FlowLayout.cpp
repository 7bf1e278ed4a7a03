/*
 * Adapts FlowLayoutGeometry to Qt's layout protocol. Measuring and placing both take their items
 * from shownItems and their sizes from the size hints, so the height promised for a width matches
 * the lines later laid out at that width. Changes to the items or the spacing invalidate the
 * layout, which makes Qt ask again.
 */
#include "UI/Kit/Qt/FlowLayout.h"

#include "UI/Kit/FlowLayoutGeometry.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace lumetra {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and takeAt hands each one over until it returns null. Deleting a
// widget's item leaves the widget itself alive.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

// The caller owns the returned item from here on. An index out of range gives null and leaves the
// layout valid.
QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) {
        return nullptr;
    }
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

void FlowLayout::setSpacing(int spacing) {
    spacing_ = spacing;
    invalidate();
}

std::vector<QLayoutItem*> FlowLayout::shownItems() const {
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : items_) {
        // isEmpty is true for a hidden widget, unless its size policy retains its size when
        // hidden, and also for a spacer, so spacers take no place here.
        if (!item->isEmpty()) {
            shown.push_back(item);
        }
    }
    return shown;
}

std::vector<Size> FlowLayout::sizes(const std::vector<QLayoutItem*>& items) {
    std::vector<Size> sizes;
    sizes.reserve(items.size());
    for (const QLayoutItem* item : items) {
        const QSize hint = item->sizeHint();
        sizes.push_back({double(hint.width()), double(hint.height())});
    }
    return sizes;
}

int FlowLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    // Margins wider than the given width leave a line of 0, not a negative one. The height is
    // rounded up below so that a fraction of a pixel is not cut off.
    const double lineWidth = std::max(0, width - margins.left() - margins.right());
    const Size size = FlowLayoutGeometry::sizeThatFits(lineWidth, sizes(shownItems()), spacing_);
    return int(std::ceil(size.height)) + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const {
    const auto items = sizes(shownItems());
    double width = 0;
    for (const Size& item : items) {
        width += item.width;
    }
    // Without the guard, the unsigned size() - 1 would wrap round for an empty layout. Widths of
    // 40, 60 and 30 with a spacing of 8 give 130 + 16 = 146.
    if (!items.empty()) {
        width += double(spacing_) * double(items.size() - 1);
    }
    const Size size = FlowLayoutGeometry::sizeThatFits(std::nullopt, items, spacing_);
    const QMargins margins = contentsMargins();
    return QSize(int(std::ceil(width)), int(std::ceil(size.height))) +
           QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : shownItems()) {
        size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const auto items = shownItems();
    // The points run parallel to items and are relative to the inner rectangle, hence the added
    // origin below. Both calls must use the same list, or positions would go to the wrong items.
    const auto points = FlowLayoutGeometry::place(inner.width(), sizes(items), spacing_);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QPoint origin(inner.x() + int(std::lround(points[i].x)),
                            inner.y() + int(std::lround(points[i].y)));
        items[i]->setGeometry(QRect(origin, items[i]->sizeHint()));
    }
}

}  // namespace lumetra
