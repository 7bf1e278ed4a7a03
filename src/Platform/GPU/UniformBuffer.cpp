/*
 * Packs uniform values into std140 bytes and carries such bytes to the GPU in a buffer that keeps
 * its name as it grows.
 */
#include "Platform/GPU/UniformBuffer.h"

#include <epoxy/gl.h>

#include <atomic>
#include <cstring>

namespace lumetra {

namespace {

// A lone counter that orders no other data, so relaxed access is enough.
std::atomic<std::uint64_t> buffersMade{0};

}  // namespace

Std140Writer& Std140Writer::put(const void* data, std::size_t size, std::size_t alignment) {
    // Padding comes before the field: a vec3 after one scalar moves from 4 to 16 and ends at 28,
    // where a further scalar follows directly.
    align(alignment);
    std::size_t at = bytes_.size();
    bytes_.resize(at + size);
    std::memcpy(bytes_.data() + at, data, size);
    return *this;
}

UniformBuffer::UniformBuffer() {
    glCreateBuffers(1, &name_);
    buffersMade.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t UniformBuffer::madeCount() {
    return buffersMade.load(std::memory_order_relaxed);
}

UniformBuffer::~UniformBuffer() {
    if (name_) {
        glDeleteBuffers(1, &name_);
    }
}

void UniformBuffer::update(std::span<const std::byte> bytes) {
    if (bytes.size() > capacity_) {
        capacity_ = bytes.size();
        glNamedBufferData(name_, GLsizeiptr(capacity_), nullptr, GL_DYNAMIC_DRAW);
    }
    if (!bytes.empty()) {
        glNamedBufferSubData(name_, 0, GLsizeiptr(bytes.size()), bytes.data());
    }
}

void UniformBuffer::bind(unsigned int bindingPoint) const {
    glBindBufferBase(GL_UNIFORM_BUFFER, bindingPoint, name_);
}

}  // namespace lumetra
