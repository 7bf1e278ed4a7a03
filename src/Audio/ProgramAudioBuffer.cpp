/*
 * Hands out fixed-size sample slots through counted handles, so audio can pass between threads
 * without allocating. The pool fills its free list once; acquire takes a slot from it and wraps it
 * in a handle holding the first reference, copies raise the count, and the handle that drops it to
 * zero pushes the slot back. Each handle also shares ownership of the pool, so slots outlive the
 * engine's own pointer to it.
 */
#include "Audio/ProgramAudioBuffer.h"

#include <algorithm>

namespace lumetra {

ProgramAudioBuffer::ProgramAudioBuffer(std::shared_ptr<ProgramAudioBufferPool> pool, Slot* slot)
    : pool_(std::move(pool)), slot_(slot) {
    // Relaxed is enough: the slot has just left the free list, so no other handle refers to it
    // yet.
    slot_->references.store(1, std::memory_order_relaxed);
}

ProgramAudioBuffer::ProgramAudioBuffer(const ProgramAudioBuffer& other)
    : pool_(other.pool_), slot_(other.slot_) {
    if (slot_ != nullptr) {
        slot_->references.fetch_add(1, std::memory_order_relaxed);
    }
}

ProgramAudioBuffer::ProgramAudioBuffer(ProgramAudioBuffer&& other) noexcept
    : pool_(std::move(other.pool_)), slot_(std::exchange(other.slot_, nullptr)) {}

// The argument is already a copy or a moved handle, so swapping suffices: the old slot is released
// when it is destroyed, and self-assignment works.
ProgramAudioBuffer& ProgramAudioBuffer::operator=(ProgramAudioBuffer other) noexcept {
    std::swap(pool_, other.pool_);
    std::swap(slot_, other.slot_);
    return *this;
}

ProgramAudioBuffer::~ProgramAudioBuffer() {
    release();
}

void ProgramAudioBuffer::release() {
    // acq_rel makes writes through other handles visible before the slot is reused. pool_ is reset
    // only afterwards, because it may be the last owner of the pool and its slots.
    if (slot_ != nullptr && slot_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        pool_->giveBack(slot_);
    }
    slot_ = nullptr;
    pool_.reset();
}

std::span<float> ProgramAudioBuffer::samples() {
    return slot_ == nullptr
               ? std::span<float>()
               : std::span(slot_->storage).first(slot_->frames * std::size_t(channels()));
}

std::span<const float> ProgramAudioBuffer::samples() const {
    return slot_ == nullptr ? std::span<const float>()
                            : std::span<const float>(slot_->storage)
                                  .first(slot_->frames * std::size_t(channels()));
}

std::size_t ProgramAudioBuffer::frames() const {
    return slot_ == nullptr ? 0 : slot_->frames;
}

int ProgramAudioBuffer::channels() const {
    return pool_ ? pool_->channels() : 0;
}

std::shared_ptr<ProgramAudioBufferPool> ProgramAudioBufferPool::make(std::size_t count,
                                                                     std::size_t maxFrames,
                                                                     int channels) {
    return std::shared_ptr<ProgramAudioBufferPool>(
        new ProgramAudioBufferPool(count, maxFrames, channels));
}

ProgramAudioBufferPool::ProgramAudioBufferPool(std::size_t count, std::size_t maxFrames,
                                               int channels)
    : maxFrames_(maxFrames), channels_(std::max(channels, 1)) {
    slots_.reserve(count);
    free_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto slot = std::make_unique<ProgramAudioBuffer::Slot>();
        slot->storage.assign(maxFrames * std::size_t(channels_), 0.0f);
        free_.push_back(slot.get());
        slots_.push_back(std::move(slot));
    }
}

ProgramAudioBuffer ProgramAudioBufferPool::acquire(std::size_t frames) {
    ProgramAudioBuffer::Slot* slot = nullptr;
    {
        std::lock_guard guard(lock_);
        // A request above maxFrames_ also gets an empty handle, which keeps samples() within the
        // slot's storage.
        if (free_.empty() || frames > maxFrames_) {
            return {};
        }
        slot = free_.back();
        free_.pop_back();
    }
    slot->frames = frames;
    return ProgramAudioBuffer(shared_from_this(), slot);
}

std::size_t ProgramAudioBufferPool::available() const {
    std::lock_guard guard(lock_);
    return free_.size();
}

void ProgramAudioBufferPool::giveBack(ProgramAudioBuffer::Slot* slot) {
    std::lock_guard guard(lock_);
    free_.push_back(slot);  // within the reserved capacity: no allocation
}

}  // namespace lumetra
