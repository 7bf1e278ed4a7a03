#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lumetra {

// The five camera controls the camera-control module knows, in their fixed order.
enum class UVCControlKind {
    aeMode,
    exposureTimeAbsolute,
    gain,
    brightness,
    backlightCompensation,
};

// The auto-exposure mode bits of the aeMode control.
namespace UVCAEMode {
inline constexpr std::int64_t manual = 1;
inline constexpr std::int64_t automatic = 2;  // "auto" in the wire vocabulary
inline constexpr std::int64_t shutterPriority = 4;
inline constexpr std::int64_t aperturePriority = 8;
}  // namespace UVCAEMode

// Where a control lives and how its value travels. Pure; any thread.
struct UVCControlAttributes {
    enum class Entity { cameraTerminal, processingUnit };

    std::string_view rawValue;
    std::string_view cliName;
    Entity entity;
    std::uint8_t selector;
    int length;  // bytes on the wire
    bool isSigned;
    int controlBit;  // the entity's bmControls bit
};

inline constexpr std::array<UVCControlKind, 5> allUVCControlKinds{
    UVCControlKind::aeMode, UVCControlKind::exposureTimeAbsolute, UVCControlKind::gain,
    UVCControlKind::brightness, UVCControlKind::backlightCompensation};

const UVCControlAttributes& attributes(UVCControlKind kind);
inline std::string_view rawValue(UVCControlKind kind) {
    return attributes(kind).rawValue;
}
inline std::string_view cliName(UVCControlKind kind) {
    return attributes(kind).cliName;
}
// A command name or a raw value, exactly; the first kind in order that matches.
std::optional<UVCControlKind> uvcControlKindFromCLIName(std::string_view name);
std::optional<UVCControlKind> uvcControlKindFromRawValue(std::string_view raw);

// A control's limits, step and default. For aeMode: the lowest and highest supported mode bit,
// the bitmap of supported modes (res) and the default mode.
struct UVCControlRange {
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::int64_t res = 0;
    std::int64_t def = 0;
    bool operator==(const UVCControlRange&) const = default;
};

}  // namespace lumetra
