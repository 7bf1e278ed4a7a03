#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace lumetra {

// A float queue of fixed capacity that drops its oldest values to make room. Storage is
// allocated once at construction; write, push, peek and drop allocate nothing. No lock: one
// thread at a time.
class AudioRingBuffer {
public:
    explicit AudioRingBuffer(std::size_t capacity);

    std::size_t capacity() const { return storage_.size(); }
    std::size_t count() const { return count_; }

    // Appends the samples in order; a run longer than the capacity keeps only its last
    // capacity samples, and the oldest values make room for the rest.
    void write(std::span<const float> samples);
    // Appends one value, dropping the oldest when full.
    void push(float value);
    // Copies the oldest n values, oldest first, into destination; the ring is unchanged.
    // Refuses (false, nothing copied) when n exceeds count() or destination's size: a caller
    // fault, never a condition of the data.
    [[nodiscard]] bool peek(std::size_t n, std::span<float> destination) const;
    // Drops the oldest k values (at most count()).
    void drop(std::size_t k);
    // Value at age position j (0 = oldest).
    float operator[](std::size_t j) const { return storage_[(head_ + j) % storage_.size()]; }

private:
    std::vector<float> storage_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace lumetra
