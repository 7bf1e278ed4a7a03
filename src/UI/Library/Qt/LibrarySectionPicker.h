#pragma once

#include "Platform/Image/Color.h"
#include "UI/Library/LibraryCardModel.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

namespace lumetra {

// One section's tab: the title upper-cased and its count on a small capsule. Selected, it fills
// with the accent; its size never changes with the selection. Main thread.
class SectionPickerButton final : public QAbstractButton {
    Q_OBJECT
public:
    SectionPickerButton(PipelineSection section, Color accent, QWidget* parent = nullptr);

    PipelineSection section() const { return section_; }
    bool isSelected() const { return selected_; }
    long long count() const { return count_; }
    void setState(bool selected, long long count);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont countFont() const;

    PipelineSection section_;
    Color accent_;
    bool selected_ = false;
    long long count_ = 0;
};

// The library card's row of section tabs, wrapping with 6 px across and down. It keeps no state:
// a click hands the section to onSelect, and the card calls setState with its choice and counts.
class PipelineLibrarySectionPicker final : public QWidget {
    Q_OBJECT
public:
    PipelineLibrarySectionPicker(std::vector<PipelineSection> sections,
                                 std::function<Color(PipelineSection)> accent,
                                 std::function<void(PipelineSection)> onSelect,
                                 QWidget* parent = nullptr);

    void setState(PipelineSection selected, const LibraryCardModel::SectionCounts& counts);
    const std::vector<SectionPickerButton*>& buttons() const { return buttons_; }
    SectionPickerButton* button(PipelineSection section) const;

private:
    std::vector<SectionPickerButton*> buttons_;
};

}  // namespace lumetra
