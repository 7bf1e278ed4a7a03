#pragma once

#include "Platform/Image/Geometry.h"

#include <cstdint>
#include <memory>

namespace lumetra {

class PixelBuffer;

// One tick's program picture in memory: the shared CPU frame that the program views, frame
// sharing, the stream and the recording all read. Copying it shares the pixels.
struct ProgramFrame {
    // RGBA, rows top-down, the composite's size. Never written once handed out.
    std::shared_ptr<const PixelBuffer> pixels;
    // The display tick it was composed for.
    std::int64_t tick = 0;
    // The composed image's extent (its size is the pixels' size).
    Rect extent;
};

}  // namespace lumetra
