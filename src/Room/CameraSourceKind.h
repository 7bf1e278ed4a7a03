/*
 * Turns a camera kind into its wire text and back, in constant expressions too. The reverse lookup
 * compares against rawValue, so each text is written down once.
 */
#pragma once

#include <optional>
#include <string_view>

namespace lumetra {

// What kind of camera a slot or a source is. The wire text is the case name, except macHost.
enum class CameraSourceKind { wifi, usb, rtsp, android, apple, macHost, unknown };

constexpr std::string_view rawValue(CameraSourceKind kind) {
    switch (kind) {
        case CameraSourceKind::wifi:
            return "wifi";
        case CameraSourceKind::usb:
            return "usb";
        case CameraSourceKind::rtsp:
            return "rtsp";
        case CameraSourceKind::android:
            return "android";
        case CameraSourceKind::apple:
            return "apple";
        case CameraSourceKind::macHost:
            return "mac-host";
        case CameraSourceKind::unknown:
            return "unknown";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

constexpr std::optional<CameraSourceKind> cameraSourceKindFromRawValue(std::string_view raw) {
    // A new kind must join this list as well as the switch, or its text will not parse.
    for (auto kind : {CameraSourceKind::wifi, CameraSourceKind::usb, CameraSourceKind::rtsp,
                      CameraSourceKind::android, CameraSourceKind::apple, CameraSourceKind::macHost,
                      CameraSourceKind::unknown}) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    // Text that matches no kind gives none, not unknown.
    return std::nullopt;
}

}  // namespace lumetra
