#pragma once

#include "UVC/UVCControlKind.h"
#include "UVC/UVCError.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumetra {

// Class-specific control requests to a Video Control entity, and the little-endian value bytes
// of each control. Pure; any thread.
struct UVCRequestCodec {
    struct Request {
        std::uint8_t requestType = 0;
        std::uint8_t request = 0;
        std::uint16_t value = 0;  // selector << 8
        std::uint16_t index = 0;  // entity << 8 | interface
        int length = 0;
        // Sent with a SET request; absent for GET requests (absent and empty differ).
        std::optional<std::vector<std::uint8_t>> data;
        bool operator==(const Request&) const = default;
    };

    static constexpr std::uint8_t setCur = 0x01;
    static constexpr std::uint8_t getCur = 0x81;
    static constexpr std::uint8_t getMin = 0x82;
    static constexpr std::uint8_t getMax = 0x83;
    static constexpr std::uint8_t getRes = 0x84;
    static constexpr std::uint8_t getInfo = 0x86;
    static constexpr std::uint8_t getDef = 0x87;
    static constexpr std::uint8_t setRequestType = 0x21;
    static constexpr std::uint8_t getRequestType = 0xA1;

    static std::uint16_t wValue(std::uint8_t selector) { return std::uint16_t(selector * 256); }
    static std::uint16_t wIndex(std::uint8_t unitID, std::uint8_t interface) {
        return std::uint16_t(unitID * 256 + interface);
    }
    static Request get(std::uint8_t code, UVCControlKind kind, std::uint8_t unitID,
                       std::uint8_t interface);
    static Request set(std::int64_t value, UVCControlKind kind, std::uint8_t unitID,
                       std::uint8_t interface);
    // The kind's length of bytes, least significant first, higher bits dropped.
    static std::vector<std::uint8_t> encode(std::int64_t value, UVCControlKind kind);
    // Extra bytes are ignored; brightness is sign-extended from 16 bits.
    static UVCResult<std::int64_t> decode(std::span<const std::uint8_t> bytes, UVCControlKind kind);
};

}  // namespace lumetra
