#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lumetra {

// Whether bytes are UTF-8 without overlong forms, surrogates or code points above U+10FFFF.
// Pure; any thread.
bool isStrictUTF8(std::span<const std::uint8_t> bytes);
bool isStrictUTF8(std::string_view text);

// The bytes as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string lossyUTF8(std::span<const std::uint8_t> bytes);

}  // namespace lumetra
