#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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
    // Binds the same buffer to a uniform block binding point, for stages that only read it: a
    // uniform block read at the same offset by every invocation costs one load, where llvmpipe
    // gathers a storage block's values lane by lane in fragment shaders. The block sees the
    // bytes as they are, so it declares them in a std140 layout that matches (an array of vec4).
    void bindAsUniform(unsigned int bindingPoint) const;

    unsigned int name() const { return name_; }
    std::size_t size() const { return capacity_; }

    // The whole contents. Waits for the GPU: tests and tools only (the frame path reads back
    // through ReadbackRing).
    std::vector<std::byte> read() const;

    // Buffers made since launch: shows whether a steady frame made one.
    static std::uint64_t madeCount();

private:
    void reserve(std::size_t bytes);

    unsigned int name_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace lumetra
