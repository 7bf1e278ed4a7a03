/*
 * Owns one GL buffer whose storage grows on demand and never shrinks. The constructor and update()
 * both size it through reserve(), and capacity_ is the size of the GL storage, which read() copies
 * out in full.
 */
#include "Platform/GPU/StorageBuffer.h"

#include "Platform/GPU/ShaderProgram.h"

#include <epoxy/gl.h>

#include <atomic>

namespace lumetra {

namespace {

std::atomic<std::uint64_t> buffersMade{0};

}  // namespace

StorageBuffer::StorageBuffer(std::size_t bytes) {
    glCreateBuffers(1, &name_);
    buffersMade.fetch_add(1, std::memory_order_relaxed);
    reserve(bytes);
}

std::uint64_t StorageBuffer::madeCount() {
    return buffersMade.load(std::memory_order_relaxed);
}

std::vector<std::byte> StorageBuffer::read() const {
    std::vector<std::byte> bytes(capacity_);
    if (!bytes.empty()) {
        // Makes shader writes to the buffer visible to the copy that follows.
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        glGetNamedBufferSubData(name_, 0, GLsizeiptr(bytes.size()), bytes.data());
    }
    return bytes;
}

StorageBuffer::~StorageBuffer() {
    if (name_) {
        glDeleteBuffers(1, &name_);
    }
}

// Growing allocates new storage under the same name, so the name stays valid while the old
// contents go. The new bytes are then zeroed.
void StorageBuffer::reserve(std::size_t bytes) {
    if (bytes == 0 || bytes <= capacity_) {
        return;
    }
    capacity_ = bytes;
    glNamedBufferData(name_, GLsizeiptr(capacity_), nullptr, GL_DYNAMIC_DRAW);
    std::byte zero{0};
    glClearNamedBufferData(name_, GL_R8, GL_RED, GL_UNSIGNED_BYTE, &zero);
}

// A shorter update leaves the tail alone: 40 bytes into a buffer of 100 keep bytes 40 to 99.
void StorageBuffer::update(std::span<const std::byte> bytes) {
    reserve(bytes.size());
    if (!bytes.empty()) {
        glNamedBufferSubData(name_, 0, GLsizeiptr(bytes.size()), bytes.data());
    }
}

void StorageBuffer::bind(unsigned int bindingPoint) const {
    bindStorageBuffer(bindingPoint, name_);
}

void StorageBuffer::bindAsUniform(unsigned int bindingPoint) const {
    glBindBufferBase(GL_UNIFORM_BUFFER, bindingPoint, name_);
}

}  // namespace lumetra
