/*
 * Draws a level as a capsule bar over a fixed-size capsule track; setLevel() stores the value, and
 * paintEvent() takes the bar's width from barWidth() when it draws.
 */
#include "UI/Preview/Qt/AudioHUDLevelMeter.h"

#include "UI/Kit/Qt/CapsuleButton.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"
#include "UI/Preview/PreviewTopBarItems.h"

#include <QPainter>

namespace lumetra {

AudioHUDLevelMeter::AudioHUDLevelMeter(Color color, QWidget* parent)
    : QWidget(parent), color_(color) {
    setFixedSize(meterWidth, meterHeight);
    setAccessibleName("Audio level");
}

void AudioHUDLevelMeter::setLevel(double level) {
    // An unchanged level asks for no repaint.
    if (level == level_) {
        return;
    }
    level_ = level;
    update();
}

double AudioHUDLevelMeter::barWidth() const {
    return PreviewTopBarItems::levelWidth(level_, meterWidth);
}

void AudioHUDLevelMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    CapsuleButton::paintCapsule(painter, rect(), Theme::surfaceHi, std::nullopt);
    Color bar = color_;
    // Scales the colour's own alpha, so a colour at 0.5 is drawn at 0.45.
    bar.alpha *= 0.9f;
    CapsuleButton::paintCapsule(painter, QRectF(0, 0, barWidth(), meterHeight), bar, std::nullopt);
}

}  // namespace lumetra
