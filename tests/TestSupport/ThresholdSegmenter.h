#pragma once

#include "Platform/Vision/PersonSegmenter.h"

#include <cstddef>
#include <expected>
#include <string>

namespace lumetra::testing {

// The bright pixels of an RGBA picture (red above 128) as the person, at the picture's size.
inline void thresholdPersonMask(const VisionPixels& rgba, SegmentationMask& mask) {
    mask.width = rgba.width;
    mask.height = rgba.height;
    mask.pixels.resize(std::size_t(rgba.width) * rgba.height);
    for (int y = 0; y < rgba.height; ++y) {
        for (int x = 0; x < rgba.width; ++x) {
            mask.pixels[std::size_t(y) * rgba.width + x] =
                rgba.bytes[std::size_t(y) * rgba.rowBytes + std::size_t(x) * 4] > 128 ? 255 : 0;
        }
    }
}

// Marks the bright pixels of its input as the person: the cost of a segmenter left out.
class ThresholdSegmenter final : public PersonSegmenter {
public:
    std::expected<void, std::string> segment(const VisionPixels& rgba, int,
                                             SegmentationMask& mask) override {
        thresholdPersonMask(rgba, mask);
        return {};
    }
};

}  // namespace lumetra::testing
