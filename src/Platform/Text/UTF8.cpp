/*
 * Checks UTF-8 and repairs it. isStrictUTF8 stops at the first fault, while lossyUTF8 copies valid
 * sequences and puts U+FFFD in place of the rest. Both work out a sequence's length from its lead
 * byte, check its continuation bytes and then its code point, and both refuse overlong forms,
 * surrogates and values above U+10FFFF.
 */
#include "Platform/Text/UTF8.h"

#include <cstring>
#include <string>

namespace lumetra {

bool isStrictUTF8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Eight ASCII bytes at a time (a control message is mostly ASCII).
        if (bytes.size() - i >= 8) {
            std::uint64_t word;
            // memcpy reads the word without needing an aligned address.
            std::memcpy(&word, bytes.data() + i, 8);
            // The mask picks the top bit of all eight bytes, and ASCII leaves it clear. If one is
            // set, the code below handles a single character and the next round tries eight bytes
            // again.
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        std::uint32_t minimum = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
            minimum = 0x10000;
        } else {
            return false;  // a continuation byte first, or 0xF8 and above
        }
        // i is below the size here, so the subtraction cannot wrap.
        if (bytes.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const std::uint8_t next = bytes[i + k];
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            codePoint = codePoint << 6 | (next & 0x3F);
        }
        // C0 AF decodes to 0x2F, below the two-byte minimum of 0x80, and is refused as overlong.
        if (codePoint < minimum || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

bool isStrictUTF8(std::string_view text) {
    return isStrictUTF8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string lossyUTF8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = bytes[i];
        std::size_t length = b < 0x80         ? 1
                             : (b >> 5) == 6  ? 2
                             : (b >> 4) == 14 ? 3
                             : (b >> 3) == 30 ? 4
                                              : 0;
        bool valid = length > 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (bytes[i + k] & 0xC0) == 0x80;
        // Leads C0 and C1 could only encode values below 0x80.
        if (valid && length == 2)
            valid = b >= 0xC2;
        if (valid && length == 3) {
            const unsigned cp =
                (b & 0x0F) << 12 | (bytes[i + 1] & 0x3F) << 6 | (bytes[i + 2] & 0x3F);
            // ED A0 80 gives 0xD800, the first surrogate, and is refused.
            valid = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (valid && length == 4) {
            // The low 12 bits can be left out because both limits fall on multiples of 0x1000: F0
            // 8F gives 0xF000, too small, and F4 90 gives 0x110000, too large.
            const unsigned cp = (b & 0x07) << 18 | (bytes[i + 1] & 0x3F) << 12;
            valid = cp >= 0x10000 && cp <= 0x10FFFF;
        }
        if (valid) {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Moves on by one byte, so a truncated sequence yields one U+FFFD per byte and the
            // scan picks up at the next valid lead.
            ++i;
        }
    }
    return out;
}

}  // namespace lumetra
