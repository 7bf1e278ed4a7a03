#pragma once

#include <cstddef>
#include <string_view>

namespace lumetra {

// The longest start of text of at most maxBytes that does not end inside a UTF-8 sequence.
inline std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t length = maxBytes;
    // text[length] is the first byte left out; back up while it continues a character.
    for (int step = 0;
         step < 3 && length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80;
         ++step) {
        --length;
    }
    return text.substr(0, length);
}

}  // namespace lumetra
