#pragma once

#include "CameraBookkeeping/CameraBatteryInfo.h"
#include "CameraBookkeeping/CameraStreamHealth.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// The texts, symbols and palette entries of a camera row's small badges. Pure.
namespace CameraRowBadges {

// lowBatteryRed is the badge's own colour, sRGB (1, 0.27, 0.23).
enum class BatteryColor { live, lowBatteryRed, textDim, warn };
enum class ThermometerColor { none, warn, danger };

inline constexpr double lowBatteryRed[3] = {1.0, 0.27, 0.23};

std::string_view batterySymbol(const CameraBatteryInfo& info);
BatteryColor batteryColor(const CameraBatteryInfo& info);
ThermometerColor thermometerColor(const CameraBatteryInfo& info);
std::string batteryLevelText(const CameraBatteryInfo& info);

// The battery tooltip. clientVersion is the camera app's version as the client registry holds
// it; the version line shows when it is older than appVersion, and ends with the download
// page when there is one.
std::string batteryHelpText(const CameraBatteryInfo& info,
                            const std::optional<std::string>& clientVersion,
                            std::string_view appVersion, std::string_view downloadURL);
// The same, reading the identity's client version from the shared client registry under its
// lock, against this build's version and download page.
std::string batteryHelpText(const CameraBatteryInfo& info, const std::string& identity);

// Empty without a battery report.
std::string phoneHelpSuffix(const std::optional<CameraBatteryInfo>& battery);
std::string healthHelpText(const CameraStreamHealth& health,
                           const std::optional<CameraBatteryInfo>& battery);

// "#a", "#b" and, from three tags, "+" and the number not shown.
struct TagSummary {
    std::vector<std::string> shown;
    std::optional<std::string> more;

    bool operator==(const TagSummary&) const = default;
};
TagSummary tagSummary(const std::vector<std::string>& tags);

inline constexpr std::string_view dynamicRoleText = "DYN";
inline constexpr std::string_view dynamicRoleHelp =
    "Dynamic camera — excluded from Auto Smart Mode unless it holds the activation pin";

// The download page of the camera app that ends the version line: this build's setting, used
// only when it is an https address.
std::string_view cameraAppDownloadURL();

}  // namespace CameraRowBadges

}  // namespace lumetra
