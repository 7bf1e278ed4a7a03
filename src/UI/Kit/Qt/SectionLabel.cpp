/*
 * A label that styles itself once and shows an upper-cased copy of its heading, keeping the
 * original because upper-casing cannot be undone.
 */
#include "UI/Kit/Qt/SectionLabel.h"

#include "Platform/Text/UnicodeText.h"
#include "UI/Kit/Qt/DarkAppearance.h"

namespace lumetra {

SectionLabel::SectionLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    QFont font = this->font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, toQColor(Theme::textDim));
    setPalette(palette);
    // Set before the text, so that a heading containing markup is shown literally.
    setTextFormat(Qt::PlainText);
    setHeading(text);
}

void SectionLabel::setHeading(const QString& text) {
    heading_ = text;
    // toStdString and fromStdString both use UTF-8, so letters outside ASCII survive the round
    // trip.
    setText(QString::fromStdString(UnicodeText::uppercasedUTF8(text.toStdString())));
}

}  // namespace lumetra
