#pragma once

#include "Platform/Image/Geometry.h"

#include <QRect>

namespace lumetra {

// A rectangle in pixels to the nearest whole pixels.
inline QRect toQRect(const Rect& rect) {
    return QRect(qRound(rect.x), qRound(rect.y), qRound(rect.width), qRound(rect.height));
}

}  // namespace lumetra
