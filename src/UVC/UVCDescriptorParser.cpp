/*
 * Turns raw descriptor bytes into one layout for each Video Control interface. The walk steps from
 * descriptor to descriptor by their length bytes: an interface descriptor closes the layout in
 * progress and may start another, and the class descriptors that follow fill it in. firstLayout
 * runs the same walk and picks a layout that has an entity to address.
 */
#include "UVC/UVCDescriptorParser.h"

#include <algorithm>

namespace lumetra {

namespace {

constexpr std::uint8_t interfaceDescriptor = 0x04;
constexpr std::uint8_t classInterfaceDescriptor = 0x24;
constexpr std::uint8_t videoClass = 0x0E;
constexpr std::uint8_t videoControlSubclass = 0x01;
constexpr std::uint8_t headerSubtype = 0x01;
constexpr std::uint8_t inputTerminalSubtype = 0x02;
constexpr std::uint8_t processingUnitSubtype = 0x05;
constexpr unsigned cameraSensorTerminal = 0x0201;

// The little-endian value of the first min(count, 4) bytes; bits past 31 are dropped.
std::uint32_t bitmap(std::span<const std::uint8_t> descriptor, std::size_t offset,
                     std::size_t count) {
    // The caller has already checked that offset + count lies inside the descriptor. Bytes 0A 00
    // 02 give 0x0002000A.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(count, 4); ++i) {
        value |= std::uint32_t(descriptor[offset + i]) << (8 * i);
    }
    return value;
}

}  // namespace

std::vector<UVCControlLayout> UVCDescriptorParser::parse(
    std::span<const std::uint8_t> configuration) {
    std::vector<UVCControlLayout> layouts;
    std::optional<UVCControlLayout> current;
    std::size_t offset = 0;
    // The offset never passes the end, because each length is checked before it is added, so the
    // unsigned subtraction cannot wrap.
    while (configuration.size() - offset >= 2) {
        const std::size_t length = configuration[offset];
        const std::uint8_t type = configuration[offset + 1];
        // A zero length would loop forever and an overlong one would read past the buffer. Either
        // ends the walk, and the layouts found so far are kept.
        if (length < 2 || length > configuration.size() - offset) {
            break;
        }
        const auto d = configuration.subspan(offset, length);
        if (type == interfaceDescriptor) {
            // Every interface descriptor ends the current layout, because streaming interfaces
            // reuse the same class subtypes with other meanings.
            if (current) {
                layouts.push_back(*current);
                current.reset();
            }
            if (length >= 9 && d[5] == videoClass && d[6] == videoControlSubclass && d[3] == 0) {
                current.emplace();
                current->vcInterfaceNumber = d[2];
            }
        } else if (current && type == classInterfaceDescriptor && length > 2) {
            const std::uint8_t subtype = d[2];
            if (subtype == headerSubtype && length >= 5) {
                // Little-endian BCD: bytes 10 01 give 0x0110, version 1.10.
                current->uvcVersion = std::uint16_t(d[3] + 256 * d[4]);
            } else if (subtype == inputTerminalSubtype && length >= 8) {
                const unsigned terminalType = d[4] + 256u * d[5];
                // Byte 14 is the size of the bitmap that starts at byte 15, so a size of 3 needs a
                // length of at least 18. The first camera terminal wins.
                if (terminalType == cameraSensorTerminal && length >= 15 &&
                    std::size_t(d[14]) + 15 <= length && !current->cameraTerminalID) {
                    current->cameraTerminalID = d[3];
                    current->cameraControls = bitmap(d, 15, d[14]);
                }
            } else if (subtype == processingUnitSubtype && length >= 8) {
                // Same check with the size at byte 7 and the bitmap from byte 8: a size of 2 needs
                // at least 10 bytes.
                if (std::size_t(d[7]) + 8 <= length && !current->processingUnitID) {
                    current->processingUnitID = d[3];
                    current->processingControls = bitmap(d, 8, d[7]);
                }
            }
        }
        offset += length;
    }
    // No later interface descriptor closes the last layout, so it is added here.
    if (current) {
        layouts.push_back(*current);
    }
    return layouts;
}

std::optional<UVCControlLayout> UVCDescriptorParser::firstLayout(
    std::span<const std::uint8_t> configuration) {
    for (const auto& layout : parse(configuration)) {
        if (layout.cameraTerminalID || layout.processingUnitID) {
            return layout;
        }
    }
    return std::nullopt;
}

}  // namespace lumetra
