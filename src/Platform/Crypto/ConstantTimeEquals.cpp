/*
 * Compares two byte strings by folding their differences into one accumulator that is tested only
 * after the loop, so a mismatch never ends the walk early.
 */
#include "Platform/Crypto/ConstantTimeEquals.h"

#include <algorithm>

namespace lumetra {

bool constantTimeEquals(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    const std::size_t longer = std::max(a.size(), b.size());
    // Lengths differ: still walk the longer input, comparing against zero past the shorter one.
    volatile std::uint8_t difference = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < longer; ++i) {
        const std::uint8_t x = i < a.size() ? a[i] : 0;
        const std::uint8_t y = i < b.size() ? b[i] : 0;
        // XOR gives 0 for equal bytes and OR keeps bits already set: 0x41 against 0x43 leaves 0x02
        // for good. Volatile keeps the compiler from cutting the loop short.
        difference = difference | static_cast<std::uint8_t>(x ^ y);
    }
    return difference == 0;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    return constantTimeEquals(std::span(reinterpret_cast<const std::uint8_t*>(a.data()), a.size()),
                              std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
}

}  // namespace lumetra
