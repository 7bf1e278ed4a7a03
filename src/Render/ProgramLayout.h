#pragma once

#include "Platform/Image/Image.h"
#include "Render/OutputFitMode.h"

#include <optional>

namespace lumetra::ProgramLayout {

// Opaque black of infinite extent, made once.
const Image& blackFill();

// The scale and offset that place a picture of that extent centred on the target's size (the
// target's own origin is not added): covering it (fill) or inside it (fit). None when the extent
// has no area.
std::optional<AffineTransform> placement(const Rect& extent, const Rect& target,
                                         OutputFitMode mode);
// Where the picture's extent lands under placement; the whole target when the extent has no
// area. Views drawing the shared CPU frame use it.
Rect placedRect(const Rect& extent, const Rect& target, OutputFitMode mode);

// The image scaled to cover the target, cropped to it (an image without area: cropped only).
Image aspectFill(const Image& image, const Rect& target);
// The image scaled to fit inside the target, not cropped (an image without area: unchanged).
Image aspectFit(const Image& image, const Rect& target);

}  // namespace lumetra::ProgramLayout
