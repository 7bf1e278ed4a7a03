#pragma once

#include "Platform/GPU/Texture.h"
#include "Platform/Image/Geometry.h"
#include "Platform/Image/Image.h"

#include <memory>
#include <optional>
#include <vector>

namespace lumetra {

class ImageRenderer;

// Copies of the most recent frames in a ring of RGBA16F textures, for effects that show or blend
// the past (stutter, trails). A push renders the frame into the next texture of the ring and
// returns an image of that texture where the frame lay; the copy stays valid until `slots`
// further pushes have reused its texture (then it shows the newer frame). The ring is made
// again only when the frame size changes. Values are stored as they are (device RGB, no colour
// management), in half floats. Main thread.
class FrameHistory {
public:
    // At least one slot. Without a renderer, the history makes one on its first push.
    explicit FrameHistory(int slots, ImageRenderer* context = nullptr);
    ~FrameHistory();
    FrameHistory(const FrameHistory&) = delete;
    FrameHistory& operator=(const FrameHistory&) = delete;

    // The rectangle an extent is stored as: its whole-pixel cover when finite and 1 to 8192
    // pixels on each side, else none.
    static std::optional<Rect> storageRect(const Rect& extent);

    // Copies the image into the next texture and returns the copy (also kept in `latest`);
    // none, with `latest` none, when its extent cannot be stored or the ring cannot be made.
    std::optional<Image> push(const Image& image);
    // Whether `latest` exists and a frame of this extent would go into textures of the ring's
    // size; an effect drops a history made for another picture size.
    bool matches(const Rect& extent) const;

    int slots() const { return slots_; }
    int bufferWidth() const { return bufferWidth_; }
    int bufferHeight() const { return bufferHeight_; }
    int nextSlot() const { return nextSlot_; }

    // The copy made by the last successful push; owners may clear it to forget the past.
    std::optional<Image> latest;

private:
    int slots_;
    ImageRenderer* context_;
    std::unique_ptr<ImageRenderer> ownContext_;
    std::vector<std::shared_ptr<Texture>> buffers_;
    int bufferWidth_ = 0;
    int bufferHeight_ = 0;
    int nextSlot_ = 0;
};

}  // namespace lumetra
