#pragma once

#include "Platform/Vision/VisionPixels.h"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace lumetra {

// A person mask as a segmenter gives it: one byte a pixel, white where a person is, rows top
// row first, of the segmenter's own size.
struct SegmentationMask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Finds the people in a picture. Called on one effect's vision queue (never two threads at a
// time for one instance); may take longer than a frame.
class PersonSegmenter {
public:
    virtual ~PersonSegmenter() = default;
    // Writes the mask of an RGBA picture into mask (reusing its storage); an error counts as no
    // observation. qualityLevel: 0 accurate, 1 balanced, 2 fast.
    virtual std::expected<void, std::string> segment(const VisionPixels& rgba, int qualityLevel,
                                                     SegmentationMask& mask) = 0;
};

}  // namespace lumetra
