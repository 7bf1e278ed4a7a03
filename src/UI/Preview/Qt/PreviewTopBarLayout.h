#pragma once

#include "UI/Preview/PreviewTopBarLayoutPlan.h"

#include <QLayout>

#include <functional>
#include <optional>
#include <vector>

namespace lumetra {

// The top bar's container: the plan of PreviewTopBarLayoutPlan over its widgets, centred in
// the bar and as wide as its visible items; hidden items stand at x = -20000, 0 wide, so they
// keep their state and their probe entry. A widget's width for an offer lies between its
// minimum and its ideal size hint. Main thread.
class PreviewTopBarLayout final : public QLayout {
    Q_OBJECT
public:
    struct Entry {
        QWidget* widget = nullptr;
        int priority = 0;
        bool leading = false;
        std::optional<double> shrinksTo;
        // The item's width at an offer, when it snaps to widths of its own; else the offer
        // held between its minimum and its ideal width.
        std::function<double(double offer)> widthAt;
    };

    explicit PreviewTopBarLayout(QWidget* parent = nullptr, double spacing = 10);
    ~PreviewTopBarLayout() override;

    // Replaces the items, in bar order; the widgets stay with their parent.
    void setEntries(std::vector<Entry> entries);
    const std::vector<Entry>& entries() const { return entries_; }
    // The plan of the last placement, in entry order.
    const TopBarPlan& lastPlan() const { return lastPlan_; }

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect& rect) override;

private:
    double spacing_;
    std::vector<Entry> entries_;
    std::vector<QLayoutItem*> items_;
    TopBarPlan lastPlan_;

    std::vector<TopBarItemSizing> sizing() const;
    int heightFor(const TopBarPlan& plan) const;
};

}  // namespace lumetra
