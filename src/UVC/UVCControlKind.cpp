/*
 * Holds the one table of facts about the five controls; the lookups here, the request codec and
 * the transport read it through attributes().
 */
#include "UVC/UVCControlKind.h"

namespace lumetra {

namespace {

using Entity = UVCControlAttributes::Entity;

// Indexed by the enumerator's value, so the rows must keep the enum's order: gain has the value 2
// and reads the third row. Selector 0x04 appears twice, so a selector names a control only
// together with its entity.
constexpr std::array<UVCControlAttributes, 5> table{{
    {"aeMode", "ae-mode", Entity::cameraTerminal, 0x02, 1, false, 1},
    {"exposureTimeAbsolute", "exposure", Entity::cameraTerminal, 0x04, 4, false, 3},
    {"gain", "gain", Entity::processingUnit, 0x04, 2, false, 9},
    {"brightness", "brightness", Entity::processingUnit, 0x02, 2, true, 0},
    {"backlightCompensation", "backlight", Entity::processingUnit, 0x01, 2, false, 8},
}};

}  // namespace

const UVCControlAttributes& attributes(UVCControlKind kind) {
    return table[static_cast<std::size_t>(kind)];
}

std::optional<UVCControlKind> uvcControlKindFromCLIName(std::string_view name) {
    for (auto kind : allUVCControlKinds) {
        if (name == cliName(kind) || name == rawValue(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

std::optional<UVCControlKind> uvcControlKindFromRawValue(std::string_view raw) {
    for (auto kind : allUVCControlKinds) {
        if (raw == rawValue(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

}  // namespace lumetra
