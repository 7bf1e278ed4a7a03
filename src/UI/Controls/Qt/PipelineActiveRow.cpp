/*
 * Draws one row of a bar: a clickable label column with a marker dot, a section title and a count
 * badge, and beside it a content widget that takes the remaining width. The count is the label's
 * only changing state: setCount stores it and asks for a repaint, and the paint step derives the
 * colours and the badge's width from it. A small fixed caption label is built here as well.
 */
#include "UI/Controls/Qt/PipelineActiveRow.h"

#include "UI/Controls/Qt/ControlsPaint.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"

#include <QHBoxLayout>
#include <QPainter>

namespace lumetra {

using namespace ControlsPaint;

namespace {

// The shown words differ from the enumerator names: styles reads FILTERS, effects reads CAMERA and
// visuals reads EFFECTS. A value outside the listed cases gives an empty title.
QString sectionTitle(PipelineSection section) {
    switch (section) {
        case PipelineSection::styles:
            return "FILTERS";
        case PipelineSection::effects:
            return "CAMERA";
        case PipelineSection::visuals:
            return "EFFECTS";
        case PipelineSection::media:
            return "MEDIA";
        case PipelineSection::templates:
            return "PRESETS";
        case PipelineSection::recordings:
            return "RECORDINGS";
    }
    return {};
}

QFont titleFont() {
    return face(10, QFont::Black, 1.3);
}
QFont badgeFont() {
    return face(9, QFont::Black);
}

}  // namespace

ActiveRowLabel::ActiveRowLabel(PipelineSection section, Color accent, QWidget* parent)
    : QAbstractButton(parent), section_(section), accent_(accent) {
    setObjectName(QString("activeRowLabel-") + qstring(section.rawValue()));
    setText(sectionTitle(section));
    setCursor(Qt::PointingHandCursor);
    setFixedWidth(columnWidth);
    setAccessibleName(sectionTitle(section));
}

void ActiveRowLabel::setCount(long long count, const std::string& summary) {
    count_ = count;
    // An empty summary gives no tooltip; names are shown as they are.
    setToolTip(summary.empty() ? QString() : qstring(summary).toHtmlEscaped());
    // The colours are worked out from count_ during painting, so a repaint is all that a new count
    // needs.
    update();
}

Color ActiveRowLabel::markerColour() const {
    return count_ != 0 ? accent_ : Theme::textFaint;
}

Color ActiveRowLabel::badgeFill() const {
    return count_ != 0 ? accent_ : Theme::surfaceHi;
}

QSize ActiveRowLabel::sizeHint() const {
    return {columnWidth, 24};
}

void ActiveRowLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double middle = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(markerColour()));
    painter.drawEllipse(QRectF(0, middle - 4, 8, 8));

    painter.setFont(titleFont());
    painter.setPen(toQColor(Theme::text));
    // Measured with the same font that draws the title; the badge is placed from this width, so a
    // different font would make them overlap or drift apart.
    const QFontMetrics titleMetrics(titleFont());
    const int titleWidth = titleMetrics.horizontalAdvance(text());
    const QRectF titleRect(16, 0, titleWidth + 2, height());
    painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft, text());

    const QString number = QString::number(count_);
    const QFontMetrics badgeMetrics(badgeFont());
    // The badge follows the title. A title 60 wide gives a rectangle from 16 to 78, so the badge
    // starts at 84. It is 10 wider than its digits and grows with the count.
    const QRectF badge(titleRect.right() + 6, middle - (badgeMetrics.height() + 2) / 2.0,
                       badgeMetrics.horizontalAdvance(number) + 10, badgeMetrics.height() + 2);
    capsule(painter, badge, badgeFill(), std::nullopt);
    painter.setFont(badgeFont());
    painter.setPen(toQColor(count_ != 0 ? Theme::onAccent : Theme::textFaint));
    painter.drawText(badge, Qt::AlignCenter, number);
}

PipelineActiveRow::PipelineActiveRow(PipelineSection section, Color accent, QWidget* content,
                                     QWidget* parent)
    : QWidget(parent), content_(content) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    label_ = new ActiveRowLabel(section, accent, this);
    row->addWidget(label_, 0, Qt::AlignTop);
    // The content must not be null. The row becomes its Qt parent and so deletes it with itself.
    content_->setParent(this);
    row->addWidget(content_, 1);
}

RecentInlineLabel::RecentInlineLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText("RECENT");
    setFont(face(8, QFont::Black, 1.1));
    setContentsMargins(4, 0, 4, 0);
    setLabelColour(*this, Theme::textFaint);
}

}  // namespace lumetra
