/*
 * Sets up a chip's font, tap handler and fixed size; painting comes from CapsuleButton. The font
 * is stored on the widget, so sizeHint() measures with the letter spacing that painting uses.
 */
#include "UI/Kit/Qt/ChipButton.h"

#include "Platform/Text/UnicodeText.h"

#include <QFontMetricsF>

#include <cmath>

namespace lumetra {

ChipButton::ChipButton(const QString& label, bool uppercased, std::function<void()> onTap,
                       QWidget* parent)
    : CapsuleButton(parent), uppercased_(uppercased) {
    setText(label);
    QFont face = font();
    face.setPixelSize(10);
    face.setWeight(QFont::Bold);
    face.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    setFont(face);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty function would throw when called, so it is not connected.
    if (onTap)
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

void ChipButton::setSelected(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    // Selection changes colours but not size, so a repaint is enough.
    update();
}

QString ChipButton::shownText() const {
    if (!uppercased_)
        return text();
    return QString::fromStdString(UnicodeText::uppercasedUTF8(text().toStdString()));
}

QSize ChipButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up before padding so the text is not cut: 30.2 wide gives 31 + 22 = 53.
    return {int(std::ceil(metrics.horizontalAdvance(shownText()))) + 22,
            int(std::ceil(metrics.height())) + 12};
}

}  // namespace lumetra
