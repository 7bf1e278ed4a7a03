#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace lumetra {

// What kind of source a camera is. The raw values are stored in files ("mac-host" keeps its
// hyphen); the identity word starts a local camera's identity and its queue's label.
enum class CameraSourceKind { wifi, usb, rtsp, android, apple, macHost, unknown };

inline constexpr std::array<CameraSourceKind, 7> allCameraSourceKinds{
    CameraSourceKind::wifi,    CameraSourceKind::usb,   CameraSourceKind::rtsp,
    CameraSourceKind::android, CameraSourceKind::apple, CameraSourceKind::macHost,
    CameraSourceKind::unknown};

std::string_view rawValue(CameraSourceKind kind);
// Exactly one of the raw values; anything else (also "macHost") is none.
std::optional<CameraSourceKind> cameraSourceKind(std::string_view raw);
std::string_view badgeSymbol(CameraSourceKind kind);
std::string_view badgeHelpText(CameraSourceKind kind);
std::string_view identityWord(CameraSourceKind kind);

}  // namespace lumetra
