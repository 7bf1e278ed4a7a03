#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lumetra {

// Received bytes not yet consumed. Parsers consume from the front by moving an offset; the
// owner compacts once per read, so thousands of small messages in one read cost linear time.
// Not thread safe.
class ReceiveBuffer {
public:
    void append(std::span<const std::uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    std::span<const std::uint8_t> pending() const { return std::span(bytes_).subspan(offset_); }
    std::size_t size() const { return bytes_.size() - offset_; }
    bool empty() const { return size() == 0; }
    void consume(std::size_t count) { offset_ += count < size() ? count : size(); }
    // Drops the consumed bytes from the front.
    void compact() {
        bytes_.erase(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(offset_));
        offset_ = 0;
    }
    void clear() {
        bytes_.clear();
        offset_ = 0;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

}  // namespace lumetra
