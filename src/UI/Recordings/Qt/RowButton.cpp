/*
 * Turns a RowButtonLook into a button's text, tooltip, accessible name and size; setLook stores
 * the look and sizeHint derives the width from it.
 */
#include "UI/Recordings/Qt/RowButton.h"

#include <QFontMetricsF>

#include <cmath>

namespace lumetra {

RowButton::RowButton(Metrics metrics, QWidget* parent) : CapsuleButton(parent), metrics_(metrics) {
    QFont face = font();
    face.setPixelSize(metrics_.pixelSize);
    face.setWeight(QFont::Black);
    face.setLetterSpacing(QFont::AbsoluteSpacing, metrics_.tracking);
    setFont(face);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RowButton::setLook(const RowButtonLook& look) {
    if (look_ == look) {
        return;
    }
    // Every symbol takes the same iconSide, so only a symbol appearing or going changes the width.
    const bool resized = look_.text != look.text || look_.symbol.empty() != look.symbol.empty();
    look_ = look;
    setText(QString::fromStdString(look_.text));
    setToolTip(look_.help.empty() ? QString() : QString::fromStdString(look_.help).toHtmlEscaped());
    // A symbol-only button is announced by its help.
    setAccessibleName(QString::fromStdString(look_.text.empty() ? look_.help : look_.text));
    if (resized) {
        updateGeometry();
    }
    update();
}

QSize RowButton::sizeHint() const {
    if (metrics_.square > 0) {
        return {metrics_.square, metrics_.height};
    }
    const QFontMetricsF metrics(font());
    double width = metrics.horizontalAdvance(text());
    if (!look_.symbol.empty()) {
        width += iconSide + (text().isEmpty() ? 0 : iconGap);
    }
    // A text 40.2 wide without a symbol, at padding 9, gives 41 + 18 = 59.
    return {int(std::ceil(width)) + 2 * metrics_.padding, metrics_.height};
}

}  // namespace lumetra
