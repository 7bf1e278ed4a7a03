#pragma once

#include <QLayout>
#include <QList>

#include <vector>

namespace lumetra {

struct Size;

// Places its items left to right at their size hints, wrapping to a new line when the next one
// would cross the right edge (FlowLayoutGeometry's walk); its height follows its width. One
// spacing between items and between lines. Hidden widgets take no place. Main thread.
class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    int spacing() const { return spacing_; }
    void setSpacing(int spacing) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // One line of every item.
    QSize sizeHint() const override;
    // The widest item: narrower than that, an item would stick out.
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QLayoutItem*> shownItems() const;
    static std::vector<Size> sizes(const std::vector<QLayoutItem*>& items);

    QList<QLayoutItem*> items_;
    int spacing_;
};

}  // namespace lumetra
