/*
 * Maps a camera's battery, thermal, stream health and tag data to the symbols, colours and texts
 * of its row badges. The functions hold no state; one battery tooltip overload looks up the client
 * version in the shared registry and passes it to the other, which builds the text. The health
 * tooltip reuses the phone battery text as its last line.
 */
#include "UI/Cameras/CameraRowBadges.h"

#include "CameraBookkeeping/AppVersion.h"
#include "Control/LumetraServerVersion.h"
#include "Diagnostics/CameraClientRegistry.h"
#include "UI/Cameras/StreamHealthTexts.h"

#include <cstdio>

namespace lumetra::CameraRowBadges {

std::string_view batterySymbol(const CameraBatteryInfo& info) {
    if (info.charging) {
        return "battery.100.bolt";
    }
    // Each bound belongs to the next symbol up: level 9 gives "battery.0", 10 gives "battery.25"
    // and 85 gives "battery.100".
    if (info.level < 10) {
        return "battery.0";
    }
    if (info.level < 30) {
        return "battery.25";
    }
    if (info.level < 60) {
        return "battery.50";
    }
    if (info.level < 85) {
        return "battery.75";
    }
    return "battery.100";
}

BatteryColor batteryColor(const CameraBatteryInfo& info) {
    if (info.charging) {
        return BatteryColor::live;
    }
    // Colour steps differ from the symbol steps: up to 14 is red, 15 to 29 warns, 30 and above is
    // dim. Level 12 therefore shows "battery.25" in red. Charging overrides the level, as it does
    // for the symbol.
    if (info.level <= 14) {
        return BatteryColor::lowBatteryRed;
    }
    return info.level >= 30 ? BatteryColor::textDim : BatteryColor::warn;
}

ThermometerColor thermometerColor(const CameraBatteryInfo& info) {
    // A missing status counts like one below 2 and shows no thermometer; 2 warns and anything
    // higher is danger. The test for a value must come first, since the later line dereferences it
    // unchecked.
    if (!info.thermalStatus || *info.thermalStatus < 2) {
        return ThermometerColor::none;
    }
    return *info.thermalStatus == 2 ? ThermometerColor::warn : ThermometerColor::danger;
}

std::string batteryLevelText(const CameraBatteryInfo& info) {
    return std::to_string(info.level) + "%";
}

std::string batteryHelpText(const CameraBatteryInfo& info,
                            const std::optional<std::string>& clientVersion,
                            std::string_view appVersion, std::string_view downloadURL) {
    std::string text = info.charging ? "Charging" : "On battery";
    if (auto thermal = info.thermalDescription()) {
        text += "\nPhone thermal: " + *thermal;
    }
    // An unknown client version leaves the whole line out rather than calling the app outdated.
    if (clientVersion && AppVersion::isOlder(*clientVersion, appVersion)) {
        text +=
            "\nCamera app " + *clientVersion + " — older than LUMETRA " + std::string(appVersion);
        if (!downloadURL.empty()) {
            text += "; update it from " + std::string(downloadURL);
        }
    }
    return text;
}

std::string batteryHelpText(const CameraBatteryInfo& info, const std::string& identity) {
    std::optional<std::string> version;
    // An identity the registry has no entry for leaves the version empty, so the tooltip still
    // gets its charging and thermal lines.
    if (auto client = CameraClientRegistry::shared().info(identity); client) {
        version = client->version;
    }
    return batteryHelpText(info, version, lumetraServerVersion(), cameraAppDownloadURL());
}

std::string phoneHelpSuffix(const std::optional<CameraBatteryInfo>& battery) {
    if (!battery) {
        return {};
    }
    std::string text = "Phone battery " + batteryLevelText(*battery);
    if (auto thermal = battery->thermalDescription()) {
        text += ", thermal " + *thermal;
    }
    return text;
}

std::string healthHelpText(const CameraStreamHealth& health,
                           const std::optional<CameraBatteryInfo>& battery) {
    // Missing measurements read "--", so they can't be mistaken for a measured zero. Each pattern
    // must hold exactly one floating-point conversion, with a literal percent sign written as
    // "%%".
    auto format = [](const char* pattern, std::optional<double> value) -> std::string {
        if (!value) {
            return "--";
        }
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, pattern, *value);
        return buffer;
    };
    std::string text = "Stream health: " + gradeLabel(health.quality());
    text += "\nBitrate " + health.bitrateText() + ", " + health.resolutionText() + ", decoded " +
            format("%.0f", health.decodedFPS) + " fps";
    text += "\nLoss " + format("%.1f%%", health.packetLossPercent) + ", jitter " +
            formatMs(health.jitterMs);
    if (battery) {
        text += "\n" + phoneHelpSuffix(battery);
    }
    return text;
}

TagSummary tagSummary(const std::vector<std::string>& tags) {
    TagSummary summary;
    for (std::size_t i = 0; i < tags.size() && i < 2; ++i) {
        summary.shown.push_back("#" + tags[i]);
    }
    // Tags a, b and c give "#a", "#b" and "+1". With two or fewer, "more" stays unset, which also
    // keeps the unsigned subtraction from wrapping.
    if (tags.size() >= 3) {
        summary.more = "+" + std::to_string(tags.size() - 2);
    }
    return summary;
}

std::string_view cameraAppDownloadURL() {
#ifdef LUMETRA_CAMERA_APP_DOWNLOAD_URL
    constexpr std::string_view url = LUMETRA_CAMERA_APP_DOWNLOAD_URL;
#else
    constexpr std::string_view url;
#endif
    // The prefix test is case-sensitive; a build setting that fails it gives an empty view, and
    // the battery tooltip then drops its update hint.
    return url.starts_with("https://") ? url : std::string_view();
}

}  // namespace lumetra::CameraRowBadges
