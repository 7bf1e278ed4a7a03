/*
 * Small helpers for writing expected wire data in tests as hex text, plain characters or joined
 * pieces.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::testing {

using Bytes = std::vector<std::uint8_t>;

// Bytes from hex text: "03 00 0A" (blanks ignored).
inline Bytes hex(std::string_view text) {
    Bytes out;
    // Holds the first digit of a pair, or -1 between pairs.
    int high = -1;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            // Skipping leaves a half-read pair open, so "0 3" gives the single byte 3. A lone
            // digit at the end adds nothing.
            continue;
        }
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(std::uint8_t(high * 16 + digit));
            high = -1;
        }
    }
    return out;
}

// Copies the characters as they are, with no length prefix or terminating zero.
inline Bytes ascii(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

}  // namespace lumetra::testing
