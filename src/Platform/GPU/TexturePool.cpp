/*
 * Lends out textures and takes them back without a release call: an entry is free once its
 * reference count falls to one. The mutex guards the entries and counters, while textures are made
 * and dropped outside it. endFrame drives the ageing.
 */
#include "Platform/GPU/TexturePool.h"

#include <algorithm>

namespace lumetra {

std::shared_ptr<TexturePool> TexturePool::make() {
    return std::shared_ptr<TexturePool>(new TexturePool());
}

std::shared_ptr<Texture> TexturePool::acquire(int width, int height, TextureFormat format) {
    {
        std::lock_guard guard(mutex_);
        for (Entry& entry : entries_) {
            const Texture& t = *entry.texture;
            if (entry.idle() && t.width() == width && t.height() == height &&
                t.format() == format) {
                // The returned copy raises the count before the lock is let go, so another thread
                // cannot pick this entry too.
                entry.idleFrames = 0;
                ++statistics_.reused;
                return entry.texture;
            }
        }
    }
    // Made without the lock, so two threads that both miss each get a texture of their own.
    std::shared_ptr<Texture> texture = Texture::make(width, height, format);
    if (!texture) {
        return nullptr;
    }
    std::lock_guard guard(mutex_);
    ++statistics_.made;
    entries_.push_back(Entry{texture, 0});
    return texture;
}

void TexturePool::endFrame() {
    Texture::deleteOrphans();
    // Declared outside the locked scope so that the textures are destroyed after the mutex is
    // free.
    std::vector<std::shared_ptr<Texture>> expired;
    {
        std::lock_guard guard(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (!it->idle()) {
                it->idleFrames = 0;
                ++it;
            } else if (++it->idleFrames > idleFramesBeforeRelease) {
                expired.push_back(std::move(it->texture));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void TexturePool::clear() {
    std::vector<std::shared_ptr<Texture>> idle;
    {
        std::lock_guard guard(mutex_);
        std::erase_if(entries_, [&](Entry& entry) {
            if (!entry.idle()) {
                return false;
            }
            idle.push_back(std::move(entry.texture));
            return true;
        });
    }
}

TexturePool::Statistics TexturePool::statistics() const {
    std::lock_guard guard(mutex_);
    Statistics s = statistics_;
    // Counted on demand, since holders drop their references without telling the pool.
    s.idle = std::size_t(std::ranges::count_if(entries_, &Entry::idle));
    return s;
}

}  // namespace lumetra
