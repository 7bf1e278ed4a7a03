/*
 * Keeps one GPU texture filled from CPU bitmaps: show compares the frame pointer with the last one
 * and passes a new frame to upload, which refills or replaces the texture.
 */
#include "Media/MediaLayerTexture.h"

#include "Platform/GPU/Texture.h"

namespace lumetra {

std::optional<Image> MediaLayerTexture::show(const std::shared_ptr<const Bitmap>& frame) {
    if (!frame) {
        return std::nullopt;
    }
    if (frame == shown_ && image_) {
        return image_;
    }
    auto image = upload(*frame);
    // Set after upload, which clears it; a failed upload leaves it null, so the same frame is
    // tried again.
    shown_ = image ? frame : nullptr;
    return image;
}

std::optional<Image> MediaLayerTexture::upload(const Bitmap& picture) {
    shown_.reset();
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() < std::size_t(picture.width) * std::size_t(picture.height) * 4) {
        return std::nullopt;
    }
    if (!texture_ || texture_->width() != picture.width || texture_->height() != picture.height) {
        // Cleared first, so a failed make leaves no image of the old texture behind.
        image_.reset();
        texture_ = Texture::make(picture.width, picture.height, TextureFormat::rgba8);
        if (!texture_) {
            return std::nullopt;
        }
    }
    // Rows go up top-down in one transfer; the image reads them the right way up.
    texture_->uploadRGBA8(picture.pixels);
    ++uploads_;
    image_ = Image::fromTopDownTexture(texture_);
    return image_;
}

void MediaLayerTexture::release() {
    image_.reset();
    shown_.reset();
    texture_.reset();
}

}  // namespace lumetra
