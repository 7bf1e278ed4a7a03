#pragma once

#include "Platform/Image/Color.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lumetra {

// The readings the main window's header shows, and the texts and colours made of them. A
// reading that is not finite prints as "--" and counts as dim.
struct HeaderStats {
    bool isConnected = false;
    // Camera frames received by all cameras during the last one-second tick.
    double receiveFPS = 0;
    std::uint64_t framesReceived = 0;
    double renderFPS = 0;
    double renderFrameP95Ms = 0;
    std::string renderScaleLabel;
    // Percent of one core; several busy cores give more than 100.
    double processCPUPercent = 0;
    // Megabytes of 1,048,576 bytes.
    double memoryFootprintMB = 0;

    // "60 FPS CPU 45%".
    std::string statsText() const;
    Color fpsColor() const;
    Color cpuColor() const;
    // "812M", "1.5G".
    std::string memoryText() const;
    // The fuller line of the stats tooltip.
    std::string telemetryHelp() const;

    // The stats text split at its first "CPU": the part before it trimmed of blanks and tabs,
    // and the rest as it stands. Without "CPU" the whole text is the frame-rate part.
    struct Parts {
        std::string fps;
        std::string cpu;
        friend bool operator==(const Parts&, const Parts&) = default;
    };
    static Parts split(std::string_view text);

    // Halves away from zero, printed as a plain integer.
    static std::string rounded(double value);
};

}  // namespace lumetra
