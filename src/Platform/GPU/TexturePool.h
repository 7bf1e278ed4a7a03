#pragma once

#include "Platform/GPU/Texture.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace lumetra {

// Textures kept for reuse, keyed by size and format. acquire hands out a texture that is free
// again when every reference but the pool's own has gone; a frame that asks for what the last
// one asked for makes no texture and allocates nothing. Textures unused for
// `idleFramesBeforeRelease` calls of endFrame are deleted. Used where the device's context is
// current; the pool may outlive no context.
class TexturePool {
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
    struct Entry {
        // Idle while the pool holds the only reference.
        std::shared_ptr<Texture> texture;
        int idleFrames = 0;
        bool idle() const { return texture.use_count() == 1; }
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    Statistics statistics_;
};

}  // namespace lumetra
