#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumetra {

// What addressing a camera's controls needs of one Video Control interface.
struct UVCControlLayout {
    std::uint8_t vcInterfaceNumber = 0;
    std::uint16_t uvcVersion = 0;  // BCD; 0 without a header
    std::optional<std::uint8_t> cameraTerminalID;
    std::uint32_t cameraControls = 0;
    std::optional<std::uint8_t> processingUnitID;
    std::uint32_t processingControls = 0;
    bool operator==(const UVCControlLayout&) const = default;
};

// Walks a configuration descriptor set (wTotalLength bytes) for its Video Control interfaces.
// Never reads past the buffer or a descriptor's own length. Pure; any thread.
struct UVCDescriptorParser {
    static std::vector<UVCControlLayout> parse(std::span<const std::uint8_t> configuration);
    // The first layout with a camera terminal or a processing unit.
    static std::optional<UVCControlLayout> firstLayout(std::span<const std::uint8_t> configuration);
};

}  // namespace lumetra
