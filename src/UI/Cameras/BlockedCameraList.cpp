/*
 * Turns a set of camera identities into display order and builds the texts around re-admitting
 * them; nothing here keeps state.
 */
#include "UI/Cameras/BlockedCameraList.h"

#include "Platform/Text/UnicodeText.h"

#include <algorithm>

namespace lumetra::BlockedCameraList {

std::vector<std::string> sorted(const std::set<std::string>& identities) {
    std::vector<std::string> list(identities.begin(), identities.end());
    std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
        // The comparison returns a signed order. Names it calls equal fall through to the byte
        // comparison, where "C" (0x43) sorts before "c" (0x63), so the result is the same on every
        // call.
        auto order = UnicodeText::compareCaseInsensitiveNumeric(a, b);
        if (order != 0) {
            return order < 0;
        }
        return a < b;
    });
    return list;
}

std::string readmitAllTitle(std::size_t count) {
    return "Re-admit " + std::to_string(count) + " cameras?";
}

std::string readmitAllMessage(std::size_t count) {
    return std::to_string(count) +
           " blocked cameras can connect again with the token or secret they already hold.";
}

std::string countLabel(std::size_t count) {
    return std::to_string(count) + " blocked";
}

std::string readmittedStatus(const std::string& identity) {
    return "Re-admitted " + identity;
}

}  // namespace lumetra::BlockedCameraList
