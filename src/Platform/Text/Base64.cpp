/*
 * Converts bytes to and from Base64 text. The public functions choose an alphabet and a padding
 * rule, and the two shared routines encode and decode do the work. No state outlives a call.
 */
#include "Platform/Text/Base64.h"

#include <array>

namespace lumetra {

namespace {
constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::span<const std::uint8_t> bytes, const char* alphabet, bool pad) {
    std::string out;
    // Four characters per started group of three bytes: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    // Without padding this is an upper bound.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Adding to i instead of subtracting from the size keeps an empty input from wrapping the
    // unsigned length.
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    // One or two bytes are left. One gives two characters, two give three; the missing low bits
    // are zero.
    if (i < bytes.size()) {
        std::uint32_t v = bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        if (i + 1 < bytes.size()) {
            out += alphabet[v >> 6 & 63];
        } else if (pad) {
            out += '=';
        }
        if (pad) out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text, const char* alphabet,
                                                bool padded) {
    std::array<int, 256> table{};
    // -1 marks a character outside the alphabet. That includes '=', so padding left after the
    // trimming below fails the decode.
    table.fill(-1);
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = i;
    }
    if (padded) {
        if (text.size() % 4 != 0) return std::nullopt;
        if (!text.empty() && text.back() == '=') text.remove_suffix(1);
        if (!text.empty() && text.back() == '=') text.remove_suffix(1);
    }
    // A single leftover character carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v = table[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        buffer = buffer << 6 | static_cast<std::uint32_t>(v);
        bits += 6;
        // For "TWE=", T and W (19, 22) give 12 bits, 1238; 1238 >> 4 is 77, 'M', and 4 bits wait
        // for the next character. Bits already written stay above them and are masked off or
        // shifted out.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(buffer >> bits & 0xFF));
        }
    }
    return out;
}
}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) { return encode(bytes, kStandard, true); }
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    return decode(text, kStandard, true);
}
std::string base64URLEncode(std::span<const std::uint8_t> bytes) { return encode(bytes, kURL, false); }
std::optional<std::vector<std::uint8_t>> base64URLDecode(std::string_view text) {
    return decode(text, kURL, false);
}

}  // namespace lumetra
