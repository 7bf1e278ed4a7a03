#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace lumetra {

// True exactly when both inputs have the same length and the same bytes. The time taken depends
// on the longer length only, never on where the inputs differ, so a secret (a bearer token, a
// join secret) cannot be guessed byte by byte from response times. Pure; any thread.
bool constantTimeEquals(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace lumetra
