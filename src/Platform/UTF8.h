#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace lumetra {

// Whether bytes are UTF-8 without overlong forms, surrogates or code points above U+10FFFF.
// Pure; any thread.
bool isStrictUTF8(std::span<const std::uint8_t> bytes);
bool isStrictUTF8(std::string_view text);

// The length of the longest prefix of the text, at most limit bytes, that does not end inside a
// character: a text cut there stays valid UTF-8 when the whole was.
std::size_t utf8PrefixLength(std::string_view text, std::size_t limit);

}  // namespace lumetra
