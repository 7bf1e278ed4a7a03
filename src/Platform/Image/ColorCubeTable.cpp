#include "Platform/Image/ColorCubeTable.h"

namespace lumetra {

bool ColorCubeTable::upload(int dimension, std::span<const float> cells) {
    if (dimension < 2 || cells.size() != std::size_t(dimension) * dimension * dimension * 4) {
        return false;
    }
    if (!texture_ || dimension_ != dimension) {
        std::shared_ptr<Texture> made =
            Texture::make(dimension, dimension * dimension, TextureFormat::rgba32f);
        if (!made) {
            return false;
        }
        texture_ = std::move(made);
        dimension_ = dimension;
    }
    // Cell (r, g, b) is texel (r, g + dimension × b): the cells' own order, row by row.
    texture_->uploadRGBAFloat(cells);
    return true;
}

Image ColorCubeTable::image() const {
    return texture_ ? Image::fromTexture(texture_) : Image();
}

}  // namespace lumetra
