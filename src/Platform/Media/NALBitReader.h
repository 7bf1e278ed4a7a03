/*
 * Copies a NAL unit into a buffer without its emulation prevention bytes, then hands out that
 * buffer's bits, most significant first. All reads share one position that only moves forward, so
 * fields must be read in stream order.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumetra {

// Bits of a NAL unit's payload, emulation prevention bytes removed.
class NALBitReader {
public:
    explicit NALBitReader(std::span<const std::uint8_t> nal) {
        int zeros = 0;
        for (const std::uint8_t byte : nal) {
            // A 3 is dropped only after two or more zero bytes: 00 00 03 01 becomes 00 00 01.
            if (zeros >= 2 && byte == 3) {
                zeros = 0;
                continue;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            bytes_.push_back(byte);
        }
    }
    // A read past the end gives nothing and leaves the position at the end, not where the read
    // began. A count of 0 gives 0.
    std::optional<std::uint64_t> bits(int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (at_ >= bytes_.size() * 8) {
                return std::nullopt;
            }
            value = value << 1 | ((bytes_[at_ / 8] >> (7 - at_ % 8)) & 1);
            ++at_;
        }
        return value;
    }
    bool skip(int count) { return bits(count).has_value(); }
    // Exp-Golomb, at most 32 bits of value.
    std::optional<std::uint64_t> unsignedGolomb() {
        int zeros = 0;
        while (true) {
            const auto bit = bits(1);
            if (!bit || zeros > 32) {
                return std::nullopt;
            }
            if (*bit) {
                break;
            }
            ++zeros;
        }
        const auto rest = bits(zeros);
        if (!rest) {
            return std::nullopt;
        }
        // Bits 00101: two zeros, then rest = 01, giving 4 - 1 + 1 = 4.
        return (std::uint64_t(1) << zeros) - 1 + *rest;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

}  // namespace lumetra
