#pragma once

#include "Platform/Media/PixelBuffer.h"

#include <memory>
#include <vector>

namespace lumetra {

// Pixel buffers kept for reuse: at most `capacity` exist at once, and a buffer is free again when
// every reference but the pool's own has gone (on any thread). Asking for the size the last
// request asked for allocates nothing. acquire on one thread at a time (the
// decoder's or the capture's).
class PixelBufferPool {
public:
    explicit PixelBufferPool(int capacity = 8, PixelFormat format = PixelFormat::rgba);

    // A free buffer of that size, a new one while fewer than capacity exist (free buffers of
    // another size are dropped first), or none when all are in use or memory runs out.
    std::shared_ptr<PixelBuffer> acquire(int width, int height);

    int capacity() const { return capacity_; }
    // Buffers that exist now, and those held outside the pool.
    int count() const { return int(buffers_.size()); }
    int inUseCount() const;

private:
    int capacity_;
    PixelFormat format_;
    std::vector<std::shared_ptr<PixelBuffer>> buffers_;
};

}  // namespace lumetra
