/*
 * Hands out shared pixel buffers and recognises a returned one by its reference count: 1 means
 * that only the pool still holds it.
 */
#include "Platform/Media/PixelBufferPool.h"

#include <algorithm>
#include <atomic>

namespace lumetra {

PixelBufferPool::PixelBufferPool(int capacity, PixelFormat format)
    : capacity_(std::max(capacity, 1)), format_(format) {
    buffers_.reserve(std::size_t(capacity_));
}

int PixelBufferPool::inUseCount() const {
    return int(std::count_if(buffers_.begin(), buffers_.end(),
                             [](const auto& b) { return b.use_count() > 1; }));
}

std::shared_ptr<PixelBuffer> PixelBufferPool::acquire(int width, int height) {
    for (const auto& buffer : buffers_) {
        if (buffer.use_count() == 1 && buffer->width() == width && buffer->height() == height) {
            // The last holder let go on another thread: its reads come before our writes.
            std::atomic_thread_fence(std::memory_order_acquire);
            // The returned copy raises the count to 2, which marks the buffer as taken. Its old
            // pixels are not cleared.
            return buffer;
        }
    }
    // With capacity 2, one buffer held and one free at another size, the free one goes here and
    // makes room; with both held, the request gets nothing.
    std::erase_if(buffers_, [&](const auto& b) {
        return b.use_count() == 1 && (b->width() != width || b->height() != height);
    });
    if (int(buffers_.size()) >= capacity_) {
        return nullptr;
    }
    auto made = PixelBuffer::make(width, height, format_);
    if (!made) {
        return nullptr;
    }
    buffers_.push_back(std::make_shared<PixelBuffer>(std::move(*made)));
    return buffers_.back();
}

}  // namespace lumetra
