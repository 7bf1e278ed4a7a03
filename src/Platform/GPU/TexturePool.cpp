#include "Platform/GPU/TexturePool.h"

namespace lumetra {

std::shared_ptr<TexturePool> TexturePool::make() {
    return std::shared_ptr<TexturePool>(new TexturePool());
}

std::shared_ptr<Texture> TexturePool::acquire(int width, int height, TextureFormat format) {
    std::unique_ptr<Texture> texture;
    {
        std::lock_guard guard(mutex_);
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            const Texture& t = *it->texture;
            if (t.width() == width && t.height() == height && t.format() == format) {
                texture = std::move(it->texture);
                idle_.erase(it);
                ++statistics_.reused;
                break;
            }
        }
    }
    if (!texture) {
        texture = Texture::make(width, height, format);
        if (!texture) {
            return nullptr;
        }
        std::lock_guard guard(mutex_);
        ++statistics_.made;
    }
    std::weak_ptr<TexturePool> pool = weak_from_this();
    return std::shared_ptr<Texture>(texture.release(), [pool](Texture* t) {
        if (auto strong = pool.lock()) {
            strong->giveBack(t);
        } else {
            delete t;
        }
    });
}

void TexturePool::giveBack(Texture* texture) {
    std::lock_guard guard(mutex_);
    idle_.push_back(Idle{std::unique_ptr<Texture>(texture), 0});
}

void TexturePool::endFrame() {
    Texture::deleteOrphans();
    std::vector<std::unique_ptr<Texture>> expired;
    {
        std::lock_guard guard(mutex_);
        for (auto it = idle_.begin(); it != idle_.end();) {
            if (++it->idleFrames > idleFramesBeforeRelease) {
                expired.push_back(std::move(it->texture));
                it = idle_.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void TexturePool::clear() {
    std::vector<Idle> all;
    {
        std::lock_guard guard(mutex_);
        all.swap(idle_);
    }
}

TexturePool::Statistics TexturePool::statistics() const {
    std::lock_guard guard(mutex_);
    Statistics s = statistics_;
    s.idle = idle_.size();
    return s;
}

}  // namespace lumetra
