/*
 * Gives the whole application one dark look: the Fusion style first, then a palette worked out
 * from Theme's background and accent plus a few fixed light tones.
 */
#include "UI/Kit/Qt/DarkAppearance.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace lumetra {

QColor toQColor(const Color& color) {
    return QColor::fromRgbF(color.red, color.green, color.blue, color.alpha);
}

void applyDarkAppearance(QApplication& application) {
    if (auto* fusion = QStyleFactory::create("Fusion")) {
        application.setStyle(fusion);
    }
    const QColor background = toQColor(Theme::bg);
    // lighter(160) multiplies the HSV value by 1.6 and darker(120) divides it by 1.2, so a
    // background value of 30 gives 48 here and 25 for Base. A pure black background would leave
    // all three the same.
    const QColor raised = background.lighter(160);
    const QColor text(235, 235, 240);
    QPalette palette;
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, background.darker(120));
    palette.setColor(QPalette::AlternateBase, raised);
    palette.setColor(QPalette::ToolTipBase, raised);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 120));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, raised);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, toQColor(Theme::accent));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, toQColor(Theme::accent));
    // setColor without a group writes the active, inactive and disabled groups alike, so these
    // dimmed disabled colours must come after the general ones or be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, QColor(255, 255, 255, 77));
    }
    application.setPalette(palette);
}

}  // namespace lumetra
