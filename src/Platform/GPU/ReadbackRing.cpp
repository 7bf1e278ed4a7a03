/*
 * Moves slots through a cycle: acquire picks a free one, GPU work that fills its buffer is issued,
 * submit marks it in flight and ties it to the command buffer, and complete maps it and calls the
 * consumer. The slot is then free again, unless the consumer kept it and release has to free it.
 * Slots are separate heap objects because a pending completed handler can outlive the ring; in
 * that case the handler deletes the slot.
 */
#include "Platform/GPU/ReadbackRing.h"

#include "Platform/GPU/CommandBuffer.h"
#include "Platform/GPU/Texture.h"

#include <epoxy/gl.h>

#include <algorithm>

namespace lumetra {

struct ReadbackRing::Slot {
    // None once the ring is gone: the completion then frees the slot.
    ReadbackRing* owner = nullptr;
    GLuint buffer = 0;
    std::size_t capacity = 0;
    bool inFlight = false;
    // Mapped for a consumer that kept the bytes: in flight until released.
    bool kept = false;
    int index = 0;
    ReadbackTag tag;
    std::size_t size = 0;
    int width = 0;
    int height = 0;
    std::size_t rowBytes = 0;

    ~Slot() {
        if (buffer) {
            glDeleteBuffers(1, &buffer);
        }
    }
};

namespace {

struct PixelLayout {
    GLenum format;
    GLenum type;
    std::size_t bytes;
};

PixelLayout pixelLayout(ReadbackFormat format) {
    switch (format) {
        case ReadbackFormat::rgba8:
            return {GL_RGBA, GL_UNSIGNED_BYTE, 4};
        case ReadbackFormat::r8:
            return {GL_RED, GL_UNSIGNED_BYTE, 1};
        case ReadbackFormat::rgbaFloat:
            return {GL_RGBA, GL_FLOAT, 16};
    }
    return {GL_RGBA, GL_UNSIGNED_BYTE, 4};
}

}  // namespace

// At least one slot is made even for a count of 0 or less, so the modulo in acquire never divides
// by zero.
ReadbackRing::ReadbackRing(int slots, Consumer consumer) : consumer_(std::move(consumer)) {
    slots_.reserve(std::size_t(std::max(slots, 1)));
    for (int i = 0; i < std::max(slots, 1); ++i) {
        auto* slot = new Slot();
        slot->owner = this;
        slot->index = i;
        slots_.push_back(slot);
    }
}

ReadbackRing::~ReadbackRing() {
    for (Slot* slot : slots_) {
        if (slot->inFlight && !slot->kept) {
            // Its completed handler still points at it; it frees the slot there.
            slot->owner = nullptr;
        } else {
            // Idle and kept slots have no handler left to run. Deleting a buffer that is still
            // mapped also unmaps it.
            delete slot;
        }
    }
}

// Only sets a flag, which complete looks at once the consumer has returned to decide whether to
// leave the buffer mapped.
void ReadbackRing::keep(const Readback& readback) {
    if (readback.succeeded && readback.slot >= 0 && readback.slot < int(slots_.size())) {
        slots_[std::size_t(readback.slot)]->kept = true;
    }
}

// Ignores an index out of range and a slot that is not kept, so releasing twice in a row unmaps
// once.
void ReadbackRing::release(int index) {
    if (index < 0 || index >= int(slots_.size())) {
        return;
    }
    Slot& slot = *slots_[std::size_t(index)];
    if (!slot.kept) {
        return;
    }
    glUnmapNamedBuffer(slot.buffer);
    slot.kept = false;
    slot.inFlight = false;
}

int ReadbackRing::inFlightCount() const {
    return int(std::count_if(slots_.begin(), slots_.end(), [](Slot* s) { return s->inFlight; }));
}

unsigned int ReadbackRing::bufferName(const Slot& slot) {
    return slot.buffer;
}

ReadbackRing::Slot* ReadbackRing::acquire(CommandBuffer& commandBuffer, std::size_t bytes) {
    if (commandBuffer.status() != CommandBufferStatus::enqueued || bytes == 0) {
        return nullptr;
    }
    // The search starts after the slot handed out last. With 3 slots, next_ 2 and slot 2 busy, i =
    // 1 gives slot 0, and next_ becomes (2 + 1 + 1) % 3 = 1.
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot* slot = slots_[(next_ + i) % slots_.size()];
        if (slot->inFlight) {
            continue;
        }
        next_ = (next_ + i + 1) % slots_.size();
        if (!slot->buffer) {
            glCreateBuffers(1, &slot->buffer);
        }
        // Storage is replaced only when it is too small, so later requests of the same or a
        // smaller size reuse it.
        if (slot->capacity < bytes) {
            glNamedBufferData(slot->buffer, GLsizeiptr(bytes), nullptr, GL_STREAM_READ);
            slot->capacity = bytes;
        }
        // The pixel sizes are cleared so that a buffer read-back does not report those of an
        // earlier texture read-back in this slot.
        slot->size = bytes;
        slot->width = 0;
        slot->height = 0;
        slot->rowBytes = 0;
        return slot;
    }
    return nullptr;
}

bool ReadbackRing::readTexture(CommandBuffer& commandBuffer, const Texture& texture, int x, int y,
                               int width, int height, ReadbackFormat format, ReadbackTag tag) {
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > texture.width() ||
        y + height > texture.height()) {
        return false;
    }
    PixelLayout layout = pixelLayout(format);
    std::size_t rowBytes = std::size_t(width) * layout.bytes;
    Slot* slot = acquire(commandBuffer, rowBytes * std::size_t(height));
    if (!slot) {
        return false;
    }
    // Image stores of compute passes become visible to the copy.
    glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT | GL_PIXEL_BUFFER_BARRIER_BIT);
    // GL's default alignment of 4 would pad the rows: 5 pixels of r8 would take 8 bytes, while
    // rowBytes says 5.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot->buffer);
    // With a pack buffer bound the copy is queued on the GPU; the pointer is an offset.
    glGetTextureSubImage(texture.name(), 0, x, y, 0, width, height, 1, layout.format, layout.type,
                         GLsizei(slot->size), nullptr);
    // While a pack buffer stays bound, later pixel reads would take their client pointers as
    // offsets into it.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    slot->tag = tag;
    slot->width = width;
    slot->height = height;
    slot->rowBytes = rowBytes;
    submit(commandBuffer, *slot);
    return true;
}

void ReadbackRing::submitBuffer(CommandBuffer& commandBuffer, Slot& slot, ReadbackTag tag) {
    // Shader writes to the buffer become visible to the map in the completed handler.
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    slot.tag = tag;
    submit(commandBuffer, slot);
}

void ReadbackRing::submit(CommandBuffer& commandBuffer, Slot& slot) {
    slot.inFlight = true;
    // One pointer: the handler fits std::function's own storage, so a request allocates nothing.
    Slot* target = &slot;
    commandBuffer.addCompletedHandler([target](const CommandBuffer& b) { complete(*target, b); });
}

// Runs as the completed handler. With a living ring the consumer is called even when the command
// buffer failed or the map returned null, so the owner also learns of failures.
void ReadbackRing::complete(Slot& slot, const CommandBuffer& commandBuffer) {
    if (!slot.owner) {
        delete &slot;
        return;
    }
    Readback readback;
    readback.tag = slot.tag;
    readback.width = slot.width;
    readback.height = slot.height;
    readback.rowBytes = slot.rowBytes;
    readback.slot = slot.index;
    const void* mapped = nullptr;
    if (commandBuffer.status() == CommandBufferStatus::completed) {
        // The fence has signalled, so the map does not wait for the GPU.
        mapped = glMapNamedBufferRange(slot.buffer, 0, GLsizeiptr(slot.size), GL_MAP_READ_BIT);
    }
    if (mapped) {
        readback.succeeded = true;
        readback.bytes = {static_cast<const std::byte*>(mapped), slot.size};
    }
    slot.owner->consumer_(readback);
    // inFlight stays set here, which keeps acquire away from the buffer while it is mapped;
    // release clears it.
    if (slot.kept && slot.owner) {
        return;
    }
    slot.kept = false;
    if (mapped) {
        glUnmapNamedBuffer(slot.buffer);
    }
    slot.inFlight = false;
    if (!slot.owner) {
        // The consumer destroyed the ring.
        delete &slot;
    }
}

}  // namespace lumetra
