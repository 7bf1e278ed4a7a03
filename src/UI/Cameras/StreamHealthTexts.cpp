/*
 * Turns one camera's stream health into the strings, palette entries and detail rows that the
 * interface shows. rows builds the list in a fixed order, taking bitrate and resolution as text
 * from the health record and the rest from the helpers here. A figure that is absent when it
 * reaches those helpers becomes "--", so its row keeps its place. Nothing is kept between calls.
 */
#include "UI/Cameras/StreamHealthTexts.h"

#include "Platform/Text/UnicodeText.h"

#include <cmath>
#include <cstdio>

namespace lumetra {

namespace {

// The format must take exactly one double, and text past 63 characters is cut. With "%.0f" an
// exact half normally rounds to the even neighbour, so 2.5 gives "2" where formatMs gives "3 ms".
std::string formatted(const char* format, std::optional<double> value) {
    if (!value) {
        return "--";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, *value);
    return buffer;
}

}  // namespace

HealthColor healthColor(CameraStreamHealth::Quality quality) {
    switch (quality) {
        case CameraStreamHealth::Quality::unknown:
            return HealthColor::textFaint;
        case CameraStreamHealth::Quality::good:
            return HealthColor::live;
        case CameraStreamHealth::Quality::warn:
            return HealthColor::warn;
        case CameraStreamHealth::Quality::bad:
            return HealthColor::danger;
    }
    return HealthColor::textFaint;
}

std::string gradeLabel(CameraStreamHealth::Quality quality) {
    return UnicodeText::uppercasedUTF8(text(quality));
}

std::string formatMs(std::optional<double> milliseconds) {
    // Beyond what a 64-bit integer holds, or not a number: no figure.
    if (!milliseconds || !std::isfinite(*milliseconds) || std::fabs(*milliseconds) >= 9.2e18) {
        return "--";
    }
    // The check above keeps the value inside long long, without which llround has no defined
    // result.
    return std::to_string(static_cast<long long>(std::llround(*milliseconds))) + " ms";
}

namespace StreamHealthDetails {

std::string droppedText(const CameraStreamHealth& health) {
    // A delta of 3 with a total of 120 reads "+3 / 120"; a missing total counts as 0. A delta of
    // zero falls through to the total alone.
    if (health.framesDroppedDelta && *health.framesDroppedDelta >= 1) {
        return "+" + std::to_string(*health.framesDroppedDelta) + " / " +
               std::to_string(health.framesDroppedTotal.value_or(0));
    }
    if (health.framesDroppedTotal) {
        return std::to_string(*health.framesDroppedTotal);
    }
    return "--";
}

std::string decoderText(const CameraStreamHealth& health) {
    if (!health.decoderImplementation || health.decoderImplementation->empty()) {
        return "--";
    }
    // An absent flag counts as false, leaving the bare decoder name.
    if (health.powerEfficientDecoder.value_or(false)) {
        return *health.decoderImplementation + " / HW";
    }
    return *health.decoderImplementation;
}

std::vector<Row> rows(const CameraStreamHealth& health,
                      const std::optional<CameraBatteryInfo>& battery) {
    std::vector<Row> rows{
        {"Bitrate", health.bitrateText(), {}},
        {"Resolution", health.resolutionText(), {}},
        {"Decoded FPS", formatted("%.0f", health.decodedFPS), {}},
        {"App FPS", formatted("%.0f", health.appDeliveredFPS), {}},
        {"Coalesced", formatted("%.0f", health.coalescedFPS), {}},
        {"Packet loss", formatted("%.1f%%", health.packetLossPercent), {}},
        {"Jitter", formatMs(health.jitterMs), {}},
        {"RTT", formatMs(health.roundTripMs), {}},
        {"Dropped frames", droppedText(health), {}},
        {"Decoder", decoderText(health), {}},
    };
    // Compares the unrounded rate: 2.9 shows as "3" in the Coalesced row yet adds no Receiver row.
    if (health.coalescedFPS && *health.coalescedFPS >= 3) {
        rows.push_back({"Receiver", "busy",
                        "Frames are arriving and decoding fine — this computer's render loop is "
                        "behind, so extra frames are coalesced locally. Lower render load (render "
                        "scale, fewer heavy scenes) rather than the camera or Wi-Fi."});
    }
    if (battery) {
        rows.push_back(
            {"Phone battery",
             std::to_string(battery->level) + "%" + (battery->charging ? " / charging" : ""),
             {}});
        rows.push_back({"Phone thermal", battery->thermalDescription().value_or("--"), {}});
    }
    return rows;
}

}  // namespace StreamHealthDetails

}  // namespace lumetra
