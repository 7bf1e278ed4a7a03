/*
 * Builds the card's fixed frame once, in the constructor, and replaces the grade and all figure
 * rows on each setValues(). The colour chosen there is kept in gradeColor_, which paintEvent()
 * later uses to draw the dot. The labels of the current rows are remembered as plain pointers in
 * labels_, and both rowTexts() and row() answer from them. Those pointers, and any widget row()
 * returned, last only until the next setValues() deletes the rows.
 */
#include "UI/Cameras/Qt/StreamHealthDetailsView.h"

#include "UI/Cameras/StreamHealthTexts.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lumetra {

namespace {

// A spacing of 0 leaves the font's default letter spacing alone; a positive one is an absolute
// distance added between letters, not a percentage.
QFont roundedFont(int points, QFont::Weight weight, double spacing = 0) {
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    if (spacing > 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    }
    return font;
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    // Values and labels come from the camera: never rich text.
    made->setTextFormat(Qt::PlainText);
    made->setFont(font);
    // QLabel draws its text in the WindowText role, so changing that one palette entry recolours
    // it. setValues() uses the same route for the grade.
    QPalette palette = made->palette();
    palette.setColor(QPalette::WindowText, color);
    made->setPalette(palette);
    return made;
}

}  // namespace

QColor healthGradeColor(CameraStreamHealth::Quality quality) {
    switch (healthColor(quality)) {
        case HealthColor::textFaint:
            return toQColor(Theme::textFaint);
        case HealthColor::live:
            return toQColor(Theme::live);
        case HealthColor::warn:
            return toQColor(Theme::warn);
        case HealthColor::danger:
            return toQColor(Theme::danger);
    }
    // Reached only if healthColor() yields something outside the four cases; the faint text colour
    // then serves as the neutral fallback.
    return toQColor(Theme::textFaint);
}

StreamHealthDetailsView::StreamHealthDetailsView(QWidget* parent) : QWidget(parent) {
    setObjectName("streamHealthDetails");
    setFixedWidth(cardWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // The grade's dot, painted in its 8 × 8 place.
    dot_ = new QWidget(this);
    // This widget draws nothing and only reserves space in the header. It is a direct child of the
    // card, so its geometry() is already in the coordinates paintEvent() draws in.
    dot_->setFixedSize(8, 8);
    header->addWidget(dot_);
    header->addWidget(
        label("STREAM HEALTH", roundedFont(10, QFont::Black, 1.1), toQColor(Theme::textDim), this));
    header->addStretch(1);
    grade_ = label({}, roundedFont(10, QFont::Black, 1), toQColor(Theme::textFaint), this);
    grade_->setObjectName("streamHealthGrade");
    header->addWidget(grade_);
    column->addLayout(header);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(6);
    column->addLayout(rows_);
}

void StreamHealthDetailsView::setValues(const CameraStreamHealth& health,
                                        const std::optional<CameraBatteryInfo>& battery) {
    gradeColor_ = healthGradeColor(health.quality());
    // The qualification is needed: inside the class the plain name finds the member gradeLabel(),
    // which takes no arguments and hides the free function.
    grade_->setText(QString::fromStdString(lumetra::gradeLabel(health.quality())));
    QPalette palette = grade_->palette();
    palette.setColor(QPalette::WindowText, gradeColor_);
    grade_->setPalette(palette);

    const auto rows = StreamHealthDetails::rows(health, battery);
    // takeAt() returns null once the layout is empty, which ends the loop. A layout item does not
    // own its widget, so both are deleted. Deleting the line also deletes its two labels, which is
    // why labels_ must be cleared before anyone reads it again.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    labels_.clear();
    const QFont font = roundedFont(11, QFont::DemiBold);
    for (const auto& row : rows) {
        auto* line = new QWidget(this);
        line->setObjectName(QString::fromStdString(row.label));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* name = label(QString::fromStdString(row.label), font, toQColor(Theme::textDim), line);
        auto* value = label(QString::fromStdString(row.value), font, toQColor(Theme::text), line);
        layout->addWidget(name);
        layout->addStretch(1);
        layout->addWidget(value);
        if (!row.tooltip.empty()) {
            // The plain text format of the labels does not extend to tool tips, which Qt shows as
            // rich text when they look like markup. Escaping keeps tags in the text from being
            // interpreted.
            line->setToolTip(QString::fromStdString(row.tooltip).toHtmlEscaped());
        }
        rows_->addWidget(line);
        labels_.emplace_back(name, value);
    }
    // The number of rows may have changed, so the card takes its new height. The explicit update()
    // is for the dot: storing a new gradeColor_ does not by itself cause a repaint.
    adjustSize();
    update();
}

std::vector<std::pair<QString, QString>> StreamHealthDetailsView::rowTexts() const {
    std::vector<std::pair<QString, QString>> texts;
    for (const auto& [name, value] : labels_) {
        texts.emplace_back(name->text(), value->text());
    }
    return texts;
}

QWidget* StreamHealthDetailsView::row(const QString& label) const {
    // Compares the text on display, and the first match wins if two rows share a label. The name
    // label's parent is the whole line, which also carries the tool tip.
    for (const auto& [name, value] : labels_) {
        if (name->text() == label) {
            return name->parentWidget();
        }
    }
    return nullptr;
}

void StreamHealthDetailsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradeColor_);
    // Reads the place at paint time, so the dot follows the layout. The card paints before its
    // children, and dot_ has no painting of its own to cover the circle.
    painter.drawEllipse(QRectF(dot_->geometry()));
}

}  // namespace lumetra
