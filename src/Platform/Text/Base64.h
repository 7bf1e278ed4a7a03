/*
 * Declares Base64 conversion in the standard and URL-safe alphabets.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

std::string base64Encode(std::span<const std::uint8_t> bytes);
// The length must be a multiple of 4, padding included; empty text gives empty bytes.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);
// The URL-safe alphabet without padding (JWTs).
std::string base64URLEncode(std::span<const std::uint8_t> bytes);
// Text with '=' padding is refused.
std::optional<std::vector<std::uint8_t>> base64URLDecode(std::string_view text);

}  // namespace lumetra
