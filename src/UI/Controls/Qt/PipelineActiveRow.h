#pragma once

#include "Platform/Image/Color.h"
#include "UI/Library/PipelineSection.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <string>

namespace lumetra {

// A row's label column: the marker, the section's title and the count badge, 178 wide. A
// click runs the action (the styles bar opens the section's browser). Main thread.
class ActiveRowLabel final : public QAbstractButton {
    Q_OBJECT
public:
    ActiveRowLabel(PipelineSection section, Color accent, QWidget* parent = nullptr);
    void setCount(long long count, const std::string& summary);
    long long count() const { return count_; }
    // The marker's and the badge's fill: the accent while counting, else faint and surfaceHi.
    Color markerColour() const;
    Color badgeFill() const;
    QSize sizeHint() const override;
    static constexpr int columnWidth = 178;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PipelineSection section_;
    Color accent_;
    long long count_ = 0;
};

// One row of the styles bar: the label column, then the content across the rest. Main thread.
class PipelineActiveRow final : public QWidget {
    Q_OBJECT
public:
    PipelineActiveRow(PipelineSection section, Color accent, QWidget* content,
                      QWidget* parent = nullptr);
    ActiveRowLabel* label() const { return label_; }
    QWidget* content() const { return content_; }

private:
    ActiveRowLabel* label_;
    QWidget* content_;
};

// The "RECENT" caption of a recents strip.
class RecentInlineLabel final : public QLabel {
    Q_OBJECT
public:
    explicit RecentInlineLabel(QWidget* parent = nullptr);
};

}  // namespace lumetra
