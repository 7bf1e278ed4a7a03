#pragma once

#include "UI/Kit/Theme.h"

#include <QColor>

class QApplication;

namespace lumetra {

QColor toQColor(const Color& color);

// The dark appearance, whatever the desktop's setting: the Fusion style with a palette over
// Theme's background and the accent as the highlight.
void applyDarkAppearance(QApplication& application);

}  // namespace lumetra
