#pragma once

#include "Platform/Image/Image.h"
#include "Render/ProgramFrame.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

class CameraReceiver;
class CompositionProvider;
class GPUDevice;
class ImageRenderer;
class StylePipeline;
class Texture;

// The one place where a display tick's program picture is made, whoever asks first: the program
// views and the output driver share the composed image of a tick (cache), its composite into a
// texture (rendered once per tick, upright: row 0 is the picture's top row) and the claim of the
// output recording's tick (tap). Main thread.
class FrameComposer {
public:
    static constexpr std::string_view programContext = "program";

    struct Key {
        std::int64_t tick = 0;
        std::string context;
        friend bool operator==(const Key&, const Key&) = default;
    };

    // device gives the process GPU device (none: images are handed out unchanged).
    explicit FrameComposer(std::function<GPUDevice*()> device = {});
    ~FrameComposer();
    FrameComposer(const FrameComposer&) = delete;
    FrameComposer& operator=(const FrameComposer&) = delete;

    static FrameComposer& shared();

    // The composed program image of the tick: the cached one (none included) when the tick is
    // cached, else compose() stored as the tick's.
    template <typename Compose>
    std::optional<Image> programImage(std::int64_t tick, Compose&& compose) {
        if (isKey(cachedKey_, tick, programContext)) {
            return cachedImage_;
        }
        ++compositions_;
        cachedImage_ = compose();
        assignKey(cachedKey_, tick, programContext);
        return cachedImage_;
    }

    // The image to show and publish for the tick: the composed image rendered once per tick into
    // the shared composite texture and handed out as an image of it, with the composed image's
    // extent. None for none; the image unchanged without a GPU, for an extent without area or
    // an infinite one, or when a GPU resource is missing.
    std::optional<Image> compositedImage(std::int64_t tick, std::string_view context,
                                         const std::optional<Image>& image);

    // What every consumer of the tick gets: the program composed on a cache miss
    // (ProgramFrameSource), composited, and the newest finished CPU frame of the composite. None
    // when the tick has no picture, and before the first frame has been read back.
    std::optional<ProgramFrame> programFrame(std::int64_t tick,
                                             const std::shared_ptr<CameraReceiver>& receiver,
                                             StylePipeline* styles,
                                             CompositionProvider* compositions);

    // The newest composite read back to memory.
    const std::optional<ProgramFrame>& latestFrame() const { return latestFrame_; }

    // True, claiming the tick, when the output recording has not had it yet.
    bool claimTap(std::int64_t tick);
    bool isTapClaimed(std::int64_t tick) const { return isKey(tapKey_, tick, programContext); }

    // The program's content changed: the next consumer composes, renders and feeds the recording
    // again even within the same tick. Images and textures stay.
    void invalidate();

    const std::optional<Key>& cachedKey() const { return cachedKey_; }
    const std::optional<Key>& textureKey() const { return textureKey_; }
    const std::optional<Key>& tapKey() const { return tapKey_; }

    // Counters since construction: programs composed (cache misses), composites rendered.
    std::uint64_t compositionCount() const { return compositions_; }
    std::uint64_t compositeCount() const { return composites_; }

private:
    static bool isKey(const std::optional<Key>& key, std::int64_t tick, std::string_view context) {
        return key && key->tick == tick && key->context == context;
    }
    // Reuses the key's string, so steady ticks allocate nothing.
    static void assignKey(std::optional<Key>& key, std::int64_t tick, std::string_view context);
    Image wrap(const std::shared_ptr<Texture>& texture, const Rect& extent) const;

    std::function<GPUDevice*()> device_;
    std::unique_ptr<ImageRenderer> renderer_;
    GPUDevice* rendererDevice_ = nullptr;

    std::optional<Key> cachedKey_;
    std::optional<Image> cachedImage_;
    std::shared_ptr<Texture> compositedTexture_;
    std::shared_ptr<Texture> candidateTexture_;
    bool hasAcceptedFrame_ = false;
    std::optional<Key> textureKey_;
    double textureWidth_ = 0;
    double textureHeight_ = 0;
    std::optional<Key> tapKey_;
    std::optional<ProgramFrame> latestFrame_;

    std::uint64_t compositions_ = 0;
    std::uint64_t composites_ = 0;
};

}  // namespace lumetra
