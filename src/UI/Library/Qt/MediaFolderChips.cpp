/*
 * Sizes and paints the capsule chips that filter or create media folders, and the pill that stands
 * in for an empty list. Both chips pass a click on to the action they were built with, and shared
 * helpers supply their font, fill, outline and rounded-up size. Each sizeHint() measures the same
 * strings, fonts and insets that the matching paintEvent() lays out, so the two have to be changed
 * together.
 */
#include "UI/Library/Qt/MediaFolderChips.h"

#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"
#include "UI/Library/MediaFolderChipLooks.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace Looks = MediaFolderChipLooks;

namespace {

// The system font, rounded where the platform has a rounded design, with the design's weight,
// size and letter tracking.
QFont chipFont(const QFont& base, double pointSize, QFont::Weight weight) {
    // Works on a copy, so the family and other traits of the base font carry over. The tracking is
    // in pixels, not a percentage, and text measured with this font includes it.
    QFont font = base;
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, Looks::letterTracking);
    return font;
}

void fillCapsule(QPainter& painter, const QRectF& bounds, const QColor& fill) {
    QPainterPath capsule;
    // A radius of half the height turns both ends into half circles.
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, fill);
}

// A line of width 1 inside the capsule's edge.
void strokeCapsule(QPainter& painter, const QRectF& bounds, QPen pen) {
    // A stroke is centred on its path, so the path moves in by half the line. For bounds 100 wide
    // it runs from 0.5 to 99.5, and the line covers 0 to 1 and 99 to 100 without spilling over the
    // edge.
    const QRectF inner = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    // The pen is a copy, so the caller's stays as it was. Dash lengths count in pen widths, so at
    // width 1 they are plain pixels.
    pen.setWidthF(1);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

QSize capsuleSize(double contentWidth, double contentHeight) {
    return QSize(int(std::ceil(contentWidth + 2 * Looks::chipHorizontalInset)),
                 int(std::ceil(contentHeight + 2 * Looks::chipVerticalInset)));
}

}  // namespace

FolderChip::FolderChip(std::string label, long long count, bool selected, Color accent,
                       std::function<void()> action, QWidget* parent)
    : CapsuleButton(parent), count_(count), selected_(selected), accent_(accent) {
    setText(QString::fromStdString(label));
    setFont(chipFont(font(), Looks::labelPointSize, QFont::Black));
    // The connection owns the action for as long as the chip lives; an empty action makes the
    // click do nothing.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
}

void FolderChip::setSelected(bool selected) {
    if (selected_ != selected) {
        selected_ = selected;
        // A repaint is enough, because sizeHint() does not read the selection.
        update();
    }
}

QFont FolderChip::countFont() const {
    return chipFont(font(), Looks::countPointSize, QFont::Black);
}

QString FolderChip::shownText() const {
    // Only the drawn text is cut: a label 200 wide is shortened to fit 160, while text() still
    // returns it whole. sizeHint() and paintEvent() both measure this cut form.
    return QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, maxLabelWidth);
}

CapsuleLook FolderChip::look() const {
    const auto colours = Looks::folderChip(selected_, accent_);
    // The count's two colours have no place in this value, so paintEvent() takes them from the
    // same lookup itself.
    return {colours.fill, colours.border, colours.text};
}

QSize FolderChip::sizeHint() const {
    const QFontMetricsF label(font());
    const QFontMetricsF count(countFont());
    const QString digits = QString::fromStdString(Looks::countText(count_));
    const double countWidth = count.horizontalAdvance(digits) + 2 * Looks::countHorizontalInset;
    const double countHeight = count.height() + 2 * Looks::countVerticalInset;
    // Width adds up label, spacing and count capsule; height follows the taller of the two before
    // the chip's own insets are added.
    return capsuleSize(label.horizontalAdvance(shownText()) + Looks::folderChipSpacing + countWidth,
                       std::max(label.height(), countHeight));
}

void FolderChip::paintEvent(QPaintEvent*) {
    const auto colours = Looks::folderChip(selected_, accent_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    fillCapsule(painter, bounds, toQColor(colours.fill));
    strokeCapsule(painter, bounds, QPen(toQColor(colours.border)));
    if (isDown()) {
        // Set after the fill and outline, so a press fades the label and count but leaves the
        // capsule at full strength.
        painter.setOpacity(CapsuleLook::pressedContentOpacity);
    }
    const QFontMetricsF label(font());
    const QFontMetricsF count(countFont());
    const QString shown = shownText();
    const QString digits = QString::fromStdString(Looks::countText(count_));
    const double labelWidth = label.horizontalAdvance(shown);
    const double countWidth = count.horizontalAdvance(digits) + 2 * Looks::countHorizontalInset;
    const double countHeight = count.height() + 2 * Looks::countVerticalInset;
    // Centres label and count as one group, so spare width is split between both sides: content 60
    // wide in a chip 100 wide starts at 50 - 30 = 20.
    double x = bounds.center().x() - (labelWidth + Looks::folderChipSpacing + countWidth) / 2;
    painter.setPen(toQColor(colours.text));
    painter.setFont(font());
    painter.drawText(QRectF(x, bounds.y(), labelWidth + 1, bounds.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    // Steps past the label and the spacing; the extra pixel given to the label's rectangle is not
    // counted.
    x += labelWidth + Looks::folderChipSpacing;
    const QRectF countBounds(x, bounds.center().y() - countHeight / 2, countWidth, countHeight);
    fillCapsule(painter, countBounds, toQColor(colours.countFill));
    painter.setPen(toQColor(colours.countText));
    painter.setFont(countFont());
    painter.drawText(countBounds, Qt::AlignCenter | Qt::TextSingleLine, digits);
}

NewFolderChip::NewFolderChip(Color accent, std::function<void()> action, QWidget* parent)
    : CapsuleButton(parent), accent_(accent) {
    // The length is passed along, so the text need not end in a null character.
    setText(QString::fromUtf8(Looks::newFolderText.data(), qsizetype(Looks::newFolderText.size())));
    setToolTip(
        QString::fromUtf8(Looks::newFolderHelp.data(), qsizetype(Looks::newFolderHelp.size())));
    setFont(chipFont(font(), Looks::labelPointSize, QFont::Black));
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
}

CapsuleLook NewFolderChip::look() const {
    return {Theme::surface, Looks::newFolderBorder(accent_), accent_};
}

QSize NewFolderChip::sizeHint() const {
    const QFontMetricsF label(font());
    // The symbol's square is a quarter larger than its point size, so a size of 8 would give 10.
    // paintEvent() uses the same factor and must keep to it.
    const double symbol = Looks::newFolderSymbolPointSize * 1.25;
    return capsuleSize(symbol + Looks::newFolderSpacing + label.horizontalAdvance(text()),
                       std::max(label.height(), symbol));
}

void NewFolderChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    fillCapsule(painter, bounds, toQColor(Theme::surface));
    QPen dashed(toQColor(Looks::newFolderBorder(accent_)));
    // One dash length serves for both the drawn parts and the gaps; strokeCapsule() then fixes the
    // pen width they are counted in.
    dashed.setDashPattern({Looks::newFolderDash, Looks::newFolderDash});
    strokeCapsule(painter, bounds, dashed);
    if (isDown()) {
        painter.setOpacity(CapsuleLook::pressedContentOpacity);
    }
    const QColor content = toQColor(accent_);
    const QFontMetricsF label(font());
    const double symbol = Looks::newFolderSymbolPointSize * 1.25;
    const double textWidth = label.horizontalAdvance(text());
    double x = bounds.center().x() - (symbol + Looks::newFolderSpacing + textWidth) / 2;
    ShowIcons::draw(painter, Looks::newFolderSymbol,
                    QRectF(x, bounds.center().y() - symbol / 2, symbol, symbol), content);
    x += symbol + Looks::newFolderSpacing;
    painter.setPen(content);
    painter.setFont(font());
    painter.drawText(QRectF(x, bounds.y(), textWidth + 1, bounds.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

EmptyStatePill::EmptyStatePill(const std::string& label, QWidget* parent)
    : QWidget(parent), text_(QString::fromStdString(Looks::emptyStatePillText(label))) {
    setFont(chipFont(font(), Looks::labelPointSize, QFont::Bold));
    // Mouse events pass through to whatever lies beneath the pill.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells layouts that the height depends on the width, in line with hasHeightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize EmptyStatePill::sizeHint() const {
    const QFontMetricsF metrics(font());
    // The size of the whole label on one line. paintEvent() compares the real width with this one
    // to choose between capsule and box.
    return QSize(int(std::ceil(metrics.horizontalAdvance(text_) + 2 * Looks::pillHorizontalInset)),
                 int(std::ceil(metrics.height() + 2 * Looks::pillVerticalInset)));
}

QSize EmptyStatePill::minimumSizeHint() const {
    // As narrow as its longest word.
    const QFontMetricsF metrics(font());
    double widest = 0;
    for (const QString& word : text_.split(' ', Qt::SkipEmptyParts)) {
        widest = std::max(widest, metrics.horizontalAdvance(word));
    }
    // The height is taken at the preferred width, not at the narrow width returned beside it.
    return QSize(int(std::ceil(widest + 2 * Looks::pillHorizontalInset)),
                 heightForWidth(sizeHint().width()));
}

int EmptyStatePill::heightForWidth(int width) const {
    // At least 1, so a width smaller than the insets still gives a usable rectangle: width 5 with
    // insets of 24 yields 1, not -19.
    const int lineWidth = std::max(1, width - int(std::ceil(2 * Looks::pillHorizontalInset)));
    // The rectangle is tall enough that only its width limits the wrapping. The flags match those
    // paintEvent() draws with, so the measured lines are laid out the same way.
    const QRect text = QFontMetrics(font()).boundingRect(QRect(0, 0, lineWidth, 100000),
                                                         Qt::AlignCenter | Qt::TextWordWrap, text_);
    return text.height() + int(std::ceil(2 * Looks::pillVerticalInset));
}

void EmptyStatePill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // With a preferred width of 100, a pill 120 wide is a capsule and one 80 wide becomes the
    // wrapped box.
    const bool oneLine = width() >= sizeHint().width();
    if (oneLine) {
        fillCapsule(painter, bounds, toQColor(Looks::emptyStatePillFill()));
        strokeCapsule(painter, bounds, QPen(toQColor(Theme::border)));
    } else {
        // Half of one line's height plus the inset is the end radius of a one-line capsule at its
        // preferred height, so the corners stay the same however many lines the box holds.
        const double radius = QFontMetricsF(font()).height() / 2 + Looks::pillVerticalInset;
        QPainterPath box;
        box.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter.fillPath(box, toQColor(Looks::emptyStatePillFill()));
        painter.setPen(QPen(toQColor(Theme::border), 1));
        painter.drawPath(box);
    }
    painter.setPen(toQColor(Theme::textFaint));
    painter.setFont(font());
    const QRectF inner = bounds.adjusted(Looks::pillHorizontalInset, Looks::pillVerticalInset,
                                         -Looks::pillHorizontalInset, -Looks::pillVerticalInset);
    painter.drawText(inner, Qt::AlignCenter | Qt::TextWordWrap, text_);
}

}  // namespace lumetra
