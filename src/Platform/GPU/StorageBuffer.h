#pragma once

#include <cstddef>
#include <span>

namespace lumetra {

// A GL shader storage buffer: GPU-only state (agents, particles) or records the CPU rewrites
// each frame. GL orders an update after the draws and dispatches issued before it, so a buffer
// rewritten every frame needs no ring. Where the context is current.
class StorageBuffer {
public:
    // `bytes` zeroed bytes (none for 0).
    explicit StorageBuffer(std::size_t bytes = 0);
    ~StorageBuffer();
    StorageBuffer(const StorageBuffer&) = delete;
    StorageBuffer& operator=(const StorageBuffer&) = delete;

    // Replaces the first bytes.size() bytes; the storage grows (its contents lost) only when the
    // data does not fit.
    void update(std::span<const std::byte> bytes);
    // Binds the buffer to a shader storage block binding point.
    void bind(unsigned int bindingPoint) const;

    unsigned int name() const { return name_; }
    std::size_t size() const { return capacity_; }

private:
    void reserve(std::size_t bytes);

    unsigned int name_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace lumetra
