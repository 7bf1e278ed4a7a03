/*
 * Turns raw performance readings into the short header line, its colours and a longer tooltip
 * line. The texts share rounded() and printed(), so a figure looks the same wherever it appears.
 * split() takes a finished line apart again at "CPU", which ties it to the wording of statsText().
 */
#include "UI/Header/HeaderStats.h"

#include "UI/Kit/Theme.h"

#include <cmath>
#include <cstdio>

namespace lumetra {

namespace {

constexpr std::string_view kDash = "--";
constexpr std::string_view kSeparator = " \u00B7 ";

// The buffer bounds the result to 63 characters; snprintf cuts a longer number off instead of
// overrunning.
std::string printed(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

// std::round comes first because "%.0f" alone takes halves to the even neighbour in the default
// rounding mode: 2.5 would print as "2" where this gives "3".
std::string HeaderStats::rounded(double value) {
    if (!std::isfinite(value))
        return std::string(kDash);
    // + 0.0 turns a rounded -0 into 0.
    return printed("%.0f", std::round(value) + 0.0);
}

std::string HeaderStats::statsText() const {
    return rounded(renderFPS) + " FPS CPU " + rounded(processCPUPercent) + "%";
}

Color HeaderStats::fpsColor() const {
    return std::isfinite(renderFPS) && renderFPS > 0 ? Theme::live : Theme::textDim;
}

Color HeaderStats::cpuColor() const {
    if (!std::isfinite(processCPUPercent))
        return Theme::textDim;
    // Highest limit first, or 160 and above would stop at the warning colour. The raw value is
    // compared, so 159.6 prints as "160%" but is still coloured as a warning.
    if (processCPUPercent >= 160)
        return Theme::danger;
    if (processCPUPercent >= 90)
        return Theme::warn;
    return Theme::textDim;
}

std::string HeaderStats::memoryText() const {
    if (!std::isfinite(memoryFootprintMB))
        return std::string(kDash);
    // The limit applies before rounding: 1536 gives "1.5G", while 1023.6 stays below it and prints
    // as "1024M".
    if (memoryFootprintMB >= 1024)
        return printed("%.1fG", memoryFootprintMB / 1024);
    return rounded(memoryFootprintMB) + "M";
}

std::string HeaderStats::telemetryHelp() const {
    const std::string p95 =
        std::isfinite(renderFrameP95Ms) ? printed("%.1f", renderFrameP95Ms) : std::string(kDash);
    std::string help = "Render " + rounded(renderFPS) + " FPS (p95 " + p95 + " ms)";
    help += std::string(kSeparator) + "Scale " + renderScaleLabel;
    help += std::string(kSeparator) + "CPU " + rounded(processCPUPercent) + "%";
    help += std::string(kSeparator) + "RAM " + memoryText();
    help += std::string(kSeparator) + "Receive " + rounded(receiveFPS) + " FPS";
    help += std::string(kSeparator) + std::to_string(framesReceived) + " frames received";
    return help;
}

HeaderStats::Parts HeaderStats::split(std::string_view text) {
    const auto at = text.find("CPU");
    if (at == std::string_view::npos)
        return {std::string(text), {}};
    std::string_view before = text.substr(0, at);
    const auto first = before.find_first_not_of(" \t");
    // Nothing but blanks before "CPU": `first` is npos here, and substr would throw on it.
    if (first == std::string_view::npos) {
        before = {};
    } else {
        // In "60 FPS CPU 45%" the "CPU" stands at 7, so `before` is "60 FPS " and characters 0 to
        // 5 remain: "60 FPS".
        before = before.substr(first, before.find_last_not_of(" \t") - first + 1);
    }
    return {std::string(before), std::string(text.substr(at))};
}

}  // namespace lumetra
