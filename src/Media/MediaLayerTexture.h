#pragma once

#include "Platform/Image/Bitmap.h"
#include "Platform/Image/Image.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace lumetra {

class Texture;

// The one texture a media layer draws from. A decoded CPU frame is uploaded into it only when it
// differs from the frame shown (by identity: producers hand out a new or refilled frame only
// for new pixels), so a layer holding its picture costs no upload per display tick. A new
// texture is made only when the frame's size changes. Main thread (the GL context).
class MediaLayerTexture {
public:
    // The frame as an image, uploading it when it is not the one shown; none for no frame or
    // when no texture of its size can be made. Keeps the frame while it is shown.
    std::optional<Image> show(const std::shared_ptr<const Bitmap>& frame);
    // Uploads a picture once, keeping only the texture.
    std::optional<Image> upload(const Bitmap& picture);
    // Drops the texture and the frame shown.
    void release();

    // Uploads since made.
    std::uint64_t uploadCount() const { return uploads_; }

private:
    std::shared_ptr<Texture> texture_;
    std::shared_ptr<const Bitmap> shown_;
    std::optional<Image> image_;
    std::uint64_t uploads_ = 0;
};

}  // namespace lumetra
