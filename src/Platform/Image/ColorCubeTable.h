#pragma once

#include "Platform/GPU/Texture.h"
#include "Platform/Image/Image.h"

#include <memory>
#include <span>

namespace lumetra {

// A 3D colour table on the GPU for ImageFilters::colorCube: dimension³ cells of float RGBA,
// red varying fastest, then green, then blue, held as a dimension × dimension² RGBA32F texture.
// The texture is made once per dimension and refilled by later uploads. Main thread.
class ColorCubeTable {
public:
    // Replaces the table; false (the table unchanged) when the dimension is below 2 or the
    // cells do not number dimension³ × 4 floats.
    bool upload(int dimension, std::span<const float> cells);

    int dimension() const { return dimension_; }
    bool isEmpty() const { return !texture_; }
    // The table texture as an image over (0, 0, dimension, dimension²).
    Image image() const;
    const std::shared_ptr<Texture>& texture() const { return texture_; }

private:
    std::shared_ptr<Texture> texture_;
    int dimension_ = 0;
};

}  // namespace lumetra
