/*
 * Builds a camera's label from its display name and identity, shortening a long hexadecimal USB
 * identity and leaving it out when the name already contains it.
 */
#include "Recording/RecordingLabel.h"

#include "Platform/Text/TextLocale.h"

#include <algorithm>
#include <cctype>

namespace lumetra::RecordingLabel {

std::string shortIdentity(std::string_view identity) {
    const std::string_view prefix = "usb-";
    if (identity.size() < prefix.size()) {
        return std::string(identity);
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // The cast is needed because tolower is undefined for negative char values, which bytes
        // beyond ASCII can be.
        if (std::tolower(static_cast<unsigned char>(identity[i])) != prefix[i]) {
            return std::string(identity);
        }
    }
    const std::string_view rest = identity.substr(prefix.size());
    // Hexadecimal digits are single bytes, so bytes count characters here.
    const bool hexadecimal = std::all_of(rest.begin(), rest.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
    // An empty rest counts as hexadecimal above, and the length test catches it.
    if (rest.size() <= 6 || !hexadecimal) {
        return std::string(identity);
    }
    // The lower-case prefix is written whatever the input had: "USB-1A2B3C4D" becomes
    // "usb-1A2B3C".
    return std::string(prefix) + std::string(rest.substr(0, 6));
}

std::string camera(std::string_view displayName, std::string_view identity) {
    const std::string shortened = shortIdentity(identity);
    const TextLocale& locale = TextLocale::user();
    if (locale.containsCaseInsensitive(displayName, identity) ||
        locale.containsCaseInsensitive(displayName, shortened)) {
        return std::string(displayName);
    }
    return std::string(displayName) + " \u00B7 " + shortened;
}

}  // namespace lumetra::RecordingLabel
