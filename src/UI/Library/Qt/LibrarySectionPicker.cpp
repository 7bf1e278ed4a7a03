/*
 * Sizes and paints library section tabs and keeps a row of them in step with the caller's choice.
 * A click goes only to the onSelect callback and no tab changes its own look, so a new selection
 * shows once the caller passes it back through the picker's setState(), which hands each button
 * its flag and count. sizeHint() and paintEvent() measure the same texts with the same insets, so
 * a change to one must be made in the other.
 */
#include "UI/Library/Qt/LibrarySectionPicker.h"

#include "UI/Controls/Qt/ControlsPaint.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/FlowLayout.h"
#include "UI/Kit/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace lumetra {

using namespace ControlsPaint;

namespace {

constexpr double horizontalInset = 10;
constexpr double verticalInset = 7;
constexpr double gap = 6;
constexpr double countHorizontalInset = 5;
constexpr double countVerticalInset = 1;

}  // namespace

SectionPickerButton::SectionPickerButton(PipelineSection section, Color accent, QWidget* parent)
    : QAbstractButton(parent), section_(section), accent_(accent) {
    setObjectName(QString("sectionButton-") + qstring(section.rawValue()));
    // Only the drawn text is upper-cased; the accessible name below keeps the title's own letter
    // case.
    setText(upper(LibraryCardModel::sectionTitle(section)));
    setFont(face(9, QFont::Black, 1));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(qstring(LibraryCardModel::sectionTitle(section)));
}

QFont SectionPickerButton::countFont() const {
    return face(8, QFont::Black);
}

void SectionPickerButton::setState(bool selected, long long count) {
    if (selected == selected_ && count == count_) {
        return;
    }
    const bool resized = count != count_;
    selected_ = selected;
    count_ = count;
    // The size depends on the digits, not on the selection: going from 9 to 10 can widen the tab
    // and needs a new layout, while a selection change needs only the repaint.
    if (resized) {
        updateGeometry();
    }
    update();
}

QSize SectionPickerButton::sizeHint() const {
    const QFontMetricsF title(font());
    const QFontMetricsF number(countFont());
    const double countWidth =
        number.horizontalAdvance(QString::number(count_)) + 2 * countHorizontalInset;
    const double height =
        std::max(title.height(), number.height() + 2 * countVerticalInset) + 2 * verticalInset;
    // Rounded up so that fractional widths still fit. With a title 40 wide and digits 6 wide, the
    // badge is 6 + 10 = 16 and the tab 40 + 6 + 16 + 20 = 82.
    return {
        int(std::ceil(title.horizontalAdvance(text()) + gap + countWidth + 2 * horizontalInset)),
        int(std::ceil(height))};
}

void SectionPickerButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        capsule(painter, rect(), accent_, withOpacity(accent_, 0.65f));
    } else {
        capsule(painter, rect(), Theme::surface, Theme::border);
    }
    const Color content = selected_ ? Theme::onAccent : Theme::textDim;
    const QFontMetricsF title(font());
    const double titleWidth = title.horizontalAdvance(text());
    painter.setFont(font());
    painter.setPen(toQColor(content));
    // The extra pixel keeps rounding from clipping the last letter; the badge position below does
    // not count it.
    painter.drawText(QRectF(horizontalInset, 0, titleWidth + 1, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
    const QFont numberFont = countFont();
    const QFontMetricsF number(numberFont);
    const QString digits = QString::number(count_);
    const double badgeWidth = number.horizontalAdvance(digits) + 2 * countHorizontalInset;
    const double badgeHeight = number.height() + 2 * countVerticalInset;
    const QRectF badge(horizontalInset + titleWidth + gap, (height() - badgeHeight) / 2, badgeWidth,
                       badgeHeight);
    capsule(painter, badge, selected_ ? Color{1, 1, 1, 0.35f} : Theme::surfaceHi, std::nullopt);
    painter.setFont(numberFont);
    painter.setPen(toQColor(selected_ ? Theme::onAccent : Theme::textFaint));
    painter.drawText(badge, Qt::AlignCenter, digits);
}

PipelineLibrarySectionPicker::PipelineLibrarySectionPicker(
    std::vector<PipelineSection> sections, std::function<Color(PipelineSection)> accent,
    std::function<void(PipelineSection)> onSelect, QWidget* parent)
    : QWidget(parent) {
    setObjectName("librarySectionPicker");
    auto* flow = new FlowLayout(this, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (PipelineSection section : sections) {
        auto* button = new SectionPickerButton(section, accent(section), this);
        // Each connection holds its own copies of onSelect and section. The callback is called
        // unchecked, so it must hold a callable.
        connect(button, &QAbstractButton::clicked, this,
                [onSelect, section] { onSelect(section); });
        flow->addWidget(button);
        buttons_.push_back(button);
    }
}

void PipelineLibrarySectionPicker::setState(PipelineSection selected,
                                            const LibraryCardModel::SectionCounts& counts) {
    // A selected section that has no button here leaves every tab unselected.
    for (auto* button : buttons_) {
        button->setState(button->section() == selected, counts[button->section()]);
    }
}

SectionPickerButton* PipelineLibrarySectionPicker::button(PipelineSection section) const {
    // The first match wins, and a section the constructor was not given yields nullptr.
    for (auto* button : buttons_) {
        if (button->section() == section) {
            return button;
        }
    }
    return nullptr;
}

}  // namespace lumetra
