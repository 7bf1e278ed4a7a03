/*
 * Keeps the queue as a start index and a count over fixed storage, so the values run from head_
 * and wrap past the end. Adding to a full ring first moves head_ past the oldest values. Reading
 * and dropping are separate steps: peek leaves both indices alone, and drop moves them without
 * touching the storage.
 */
#include "Audio/AudioRingBuffer.h"

#include <algorithm>

namespace lumetra {

AudioRingBuffer::AudioRingBuffer(std::size_t capacity)
    : storage_(std::max<std::size_t>(capacity, 1)) {}

void AudioRingBuffer::write(std::span<const float> samples) {
    const std::size_t capacity = storage_.size();
    if (samples.empty()) {
        return;
    }
    if (samples.size() > capacity) {
        samples = samples.last(capacity);
    }
    const std::size_t length = samples.size();
    // Count is lowered to capacity minus length so the later addition ends exactly at capacity.
    // With capacity 8, count 6 and 4 samples, head_ moves on 2, count_ becomes 4 and then 8.
    if (count_ + length > capacity) {
        const std::size_t overflow = count_ + length - capacity;
        head_ = (head_ + overflow) % capacity;
        count_ = capacity - length;
    }
    std::size_t slot = (head_ + count_) % capacity;
    // Without a wrap, first equals length and the second copy is empty.
    const std::size_t first = std::min(length, capacity - slot);
    std::copy_n(samples.begin(), first, storage_.begin() + static_cast<std::ptrdiff_t>(slot));
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end(),
              storage_.begin());
    count_ += length;
}

void AudioRingBuffer::push(float value) {
    const std::size_t capacity = storage_.size();
    if (count_ == capacity) {
        head_ = (head_ + 1) % capacity;
        count_ = capacity - 1;
    }
    storage_[(head_ + count_) % capacity] = value;
    ++count_;
}

bool AudioRingBuffer::peek(std::size_t n, std::span<float> destination) const {
    if (n > count_ || n > destination.size()) {
        return false;
    }
    const std::size_t capacity = storage_.size();
    const std::size_t first = std::min(n, capacity - head_);
    std::copy_n(storage_.begin() + static_cast<std::ptrdiff_t>(head_), first, destination.begin());
    std::copy_n(storage_.begin(), n - first,
                destination.begin() + static_cast<std::ptrdiff_t>(first));
    return true;
}

void AudioRingBuffer::drop(std::size_t k) {
    k = std::min(k, count_);
    head_ = (head_ + k) % storage_.size();
    count_ -= k;
}

}  // namespace lumetra
