#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace lumetra {

// Whether bytes are UTF-8 without overlong forms, surrogates or code points above U+10FFFF.
// Pure; any thread.
bool isStrictUTF8(std::span<const std::uint8_t> bytes);
bool isStrictUTF8(std::string_view text);

}  // namespace lumetra
