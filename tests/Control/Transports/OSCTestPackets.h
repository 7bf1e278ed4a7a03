#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace lumetra::testing {

// An OSC string: its bytes, a terminating zero, padded to four.
inline std::vector<std::uint8_t> oscString(std::string_view text) {
    std::vector<std::uint8_t> out(text.begin(), text.end());
    out.push_back(0);
    while (out.size() % 4) {
        out.push_back(0);
    }
    return out;
}

// A big-endian float32 argument.
inline std::vector<std::uint8_t> oscFloat(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return {std::uint8_t(bits >> 24), std::uint8_t(bits >> 16), std::uint8_t(bits >> 8),
            std::uint8_t(bits)};
}

inline std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> first,
                                           const std::vector<std::uint8_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// One message: the address, the type tags and the encoded arguments.
inline std::vector<std::uint8_t> oscPacket(std::string_view address, std::string_view tags,
                                           const std::vector<std::uint8_t>& arguments = {}) {
    return oscString(address) + oscString(tags) + arguments;
}

}  // namespace lumetra::testing
