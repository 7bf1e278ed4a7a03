#pragma once

#include "Platform/GPU/Texture.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace lumetra {

// Textures kept for reuse, keyed by size and format. acquire hands out a texture that returns
// to the pool when its last reference goes; a frame that asks for what the last one asked for
// makes no texture. Textures unused for `idleFramesBeforeRelease` calls of endFrame are
// deleted. Used where the device's context is current; the pool may outlive no context.
class TexturePool : public std::enable_shared_from_this<TexturePool> {
public:
    static std::shared_ptr<TexturePool> make();

    std::shared_ptr<Texture> acquire(int width, int height, TextureFormat format);
    // Ages idle textures and deletes those idle too long. Call once per frame.
    void endFrame();
    void clear();

    struct Statistics {
        std::uint64_t made = 0;
        std::uint64_t reused = 0;
        std::size_t idle = 0;
    };
    Statistics statistics() const;

    static constexpr int idleFramesBeforeRelease = 120;

private:
    TexturePool() = default;
    void giveBack(Texture* texture);

    struct Idle {
        std::unique_ptr<Texture> texture;
        int idleFrames = 0;
    };
    mutable std::mutex mutex_;
    std::vector<Idle> idle_;
    Statistics statistics_;
};

}  // namespace lumetra
