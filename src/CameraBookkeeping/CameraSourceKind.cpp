/*
 * Holds the texts of each source kind in one table, which the lookup functions index by the
 * enumerator's number. The rows must follow the order of the enum: swapped rows would still
 * compile but give the wrong texts.
 */
#include "CameraBookkeeping/CameraSourceKind.h"

namespace lumetra {

namespace {

struct KindRow {
    std::string_view raw;
    std::string_view symbol;
    std::string_view help;
    std::string_view word;
};

// In the order of allCameraSourceKinds. This computer's cameras read "Computer" on the badge.
constexpr std::array<KindRow, 7> kindRows{{
    {"wifi", "wifi", "Wi-Fi", "camera"},
    {"usb", "cable.connector", "USB", "usb"},
    {"rtsp", "network", "RTSP", "rtsp"},
    {"android", "wifi", "Android", "android"},
    {"apple", "iphone", "Apple", "apple"},
    {"mac-host", "laptopcomputer", "Computer", "mac"},
    {"unknown", "questionmark.circle", "Unknown", "camera"},
}};

const KindRow& row(CameraSourceKind kind) {
    // The index is not checked, so the kind must be one of the seven enumerators.
    return kindRows[static_cast<std::size_t>(kind)];
}

}  // namespace

std::string_view rawValue(CameraSourceKind kind) {
    return row(kind).raw;
}
std::string_view badgeSymbol(CameraSourceKind kind) {
    return row(kind).symbol;
}
std::string_view badgeHelpText(CameraSourceKind kind) {
    return row(kind).help;
}
std::string_view identityWord(CameraSourceKind kind) {
    return row(kind).word;
}

std::optional<CameraSourceKind> cameraSourceKind(std::string_view raw) {
    for (auto kind : allCameraSourceKinds) {
        // Only the raw column is unique to a row; "camera", for one, is the word of both wifi and
        // unknown.
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

}  // namespace lumetra
