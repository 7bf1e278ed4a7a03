/*
 * Lays the bar's entries out in one centred row, leaving the choice of what fits to
 * PreviewTopBarLayoutPlan. setEntries() replaces the content, sizing() turns each widget's hints
 * into a width function, and setGeometry() plans, places and remembers the plan. entries_ and
 * items_ run in parallel, one element each per widget, and every change must keep their indexes
 * matched.
 */
#include "UI/Preview/Qt/PreviewTopBarLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace lumetra {

PreviewTopBarLayout::PreviewTopBarLayout(QWidget* parent, double spacing)
    : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// Frees only the layout items; a QWidgetItem does not own its widget, which stays with its parent.
PreviewTopBarLayout::~PreviewTopBarLayout() {
    for (QLayoutItem* item : items_) {
        delete item;
    }
}

// The old items go before addChildWidget() runs, because Qt first removes a widget that it still
// finds in its parent's layout. Widgets dropped from the entries are neither hidden nor deleted
// here.
void PreviewTopBarLayout::setEntries(std::vector<Entry> entries) {
    for (QLayoutItem* item : items_) {
        delete item;
    }
    items_.clear();
    entries_ = std::move(entries);
    for (const auto& entry : entries_) {
        addChildWidget(entry.widget);
        items_.push_back(new QWidgetItem(entry.widget));
    }
    invalidate();
}

// The layout takes ownership of the item, so it is freed; storing it without an entry would break
// the index pairing.
void PreviewTopBarLayout::addItem(QLayoutItem* item) {
    // Items come through setEntries, each with its priority.
    delete item;
}

// Qt walks a layout until this returns null, so an index out of range is a normal call.
QLayoutItem* PreviewTopBarLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// Qt also calls this when a laid-out widget is removed, so the entry must go with the item. The
// caller then owns the returned item.
QLayoutItem* PreviewTopBarLayout::takeAt(int index) {
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    entries_.erase(entries_.begin() + index);
    return item;
}

int PreviewTopBarLayout::count() const { return static_cast<int>(items_.size()); }

std::vector<TopBarItemSizing> PreviewTopBarLayout::sizing() const {
    std::vector<TopBarItemSizing> sizing;
    sizing.reserve(entries_.size());
    for (const auto& entry : entries_) {
        // Measured once a pass: the plan asks each item several times.
        const double ideal = entry.widget->sizeHint().width();
        // Capping the minimum at the ideal keeps std::clamp valid, which requires low <= high.
        // With an ideal of 120 and a minimum of 60, an offer of 40 gives 60 and one of 200 gives
        // 120.
        const double least = std::min<double>(entry.widget->minimumSizeHint().width(), ideal);
        sizing.push_back({entry.priority, entry.leading, entry.shrinksTo,
                          [ideal, least, widthAt = entry.widthAt](std::optional<double> offer) {
                              if (!offer) {
                                  return ideal;
                              }
                              const double width = widthAt ? widthAt(*offer) : *offer;
                              return std::clamp(width, least, ideal);
                          }});
    }
    return sizing;
}

int PreviewTopBarLayout::heightFor(const TopBarPlan& plan) const {
    int height = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (plan.visible[i]) {
            height = std::max(height, entries_[i].widget->sizeHint().height());
        }
    }
    return height;
}

QSize PreviewTopBarLayout::sizeHint() const {
    const auto items = sizing();
    const auto plan = PreviewTopBarLayoutPlan::plan(std::nullopt, items, spacing_);
    const double width = PreviewTopBarLayoutPlan::fittedWidth(std::nullopt, plan, spacing_);
    // Rounded up so that a fraction is not cut off: 300.25 asks for 301 pixels.
    return {static_cast<int>(std::ceil(width)), heightFor(plan)};
}

QSize PreviewTopBarLayout::minimumSize() const {
    // The bar takes any width: what does not fit moves out of sight.
    return {0, sizeHint().height()};
}

void PreviewTopBarLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const auto items = sizing();
    lastPlan_ = PreviewTopBarLayoutPlan::plan(rect.width(), items, spacing_);
    const double width = PreviewTopBarLayoutPlan::fittedWidth(rect.width(), lastPlan_, spacing_);
    // Centres the fitted row: 600 wide in a rect of 800 at x 0, it starts at 100.
    const double left = rect.x() + (rect.width() - width) / 2;
    const auto placements = PreviewTopBarLayoutPlan::place(left, width, lastPlan_, items, spacing_);
    // QRect's centre is a whole pixel, half a pixel short of the true middle for odd heights. At y
    // 0 and height 41 this gives 20.5, so a 27 high widget lands at 7, with 7 pixels free on
    // either side.
    const double centreY = rect.center().y() + 0.5;
    // Every entry is placed, including those the plan leaves out, so placements needs one element
    // per entry.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const auto& placed = placements[i];
        const int height = entries_[i].widget->sizeHint().height();
        const int y = static_cast<int>(std::lround(centreY - height / 2.0));
        entries_[i].widget->setGeometry(static_cast<int>(std::lround(placed.x)), y,
                                        static_cast<int>(std::lround(placed.width)), height);
    }
}

}  // namespace lumetra
