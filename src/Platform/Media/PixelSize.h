#pragma once

namespace lumetra {

// A picture's size in whole pixels.
struct PixelSize {
    int width = 0;
    int height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    int longSide() const { return width > height ? width : height; }

    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

}  // namespace lumetra
