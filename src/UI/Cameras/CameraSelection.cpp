/*
 * Implements the multi-selection as a set of identities plus an anchor from which a range grows.
 * Toggling moves the anchor and extending keeps it, while the slot order passed in turns
 * identities into positions. Since the set has its own sort order, ordered() is what restores the
 * display order.
 */
#include "UI/Cameras/CameraSelection.h"

#include <algorithm>

namespace lumetra {

namespace {

std::optional<std::size_t> position(const std::vector<std::string>& order,
                                    const std::string& identity) {
    auto found = std::find(order.begin(), order.end(), identity);
    if (found == order.end()) {
        return std::nullopt;
    }
    return std::size_t(found - order.begin());
}

}  // namespace

void CameraSelection::toggle(const std::string& identity) {
    // erase() returns how many elements it removed; 0 means the identity was not selected, so it
    // is added.
    if (!identities.erase(identity)) {
        identities.insert(identity);
    }
    // The anchor moves even when the click deselected the row, so an anchor need not be a member.
    anchor = identity;
}

void CameraSelection::extend(const std::string& identity,
                             const std::vector<std::string>& slotOrder) {
    auto from = anchor ? position(slotOrder, *anchor) : std::nullopt;
    auto to = position(slotOrder, identity);
    // Without an anchor, or with either end no longer listed, the click selects just this row.
    if (!from || !to) {
        identities = {identity};
        anchor = identity;
        return;
    }
    // The range replaces the old selection. With order a, b, c, d, anchor d (3) and a click on b
    // (1), low is 1 and high is 3; the extra 1 makes the end exclusive, giving b, c, d.
    auto [low, high] = std::minmax(*from, *to);
    identities = std::set<std::string>(slotOrder.begin() + std::ptrdiff_t(low),
                                       slotOrder.begin() + std::ptrdiff_t(high) + 1);
}

void CameraSelection::trim(const std::vector<std::string>& slotOrder) {
    if (identities.empty()) {
        return;
    }
    std::erase_if(identities, [&](const std::string& id) { return !position(slotOrder, id); });
    if (anchor && !position(slotOrder, *anchor)) {
        anchor.reset();
    }
}

std::vector<std::string> CameraSelection::ordered(const std::vector<std::string>& slotOrder) const {
    std::vector<std::string> result;
    for (const auto& identity : slotOrder) {
        if (identities.contains(identity)) {
            result.push_back(identity);
        }
    }
    return result;
}

std::string CameraSelection::forgetMessage(int count, int pairedCount, bool includesProgram) {
    std::string message = "This removes the saved name, tags, and source record for " +
                          std::to_string(count) + " cameras.";
    if (pairedCount > 0) {
        bool one = pairedCount == 1;
        message += " " + std::to_string(pairedCount) + " paired " +
                   (one ? "camera is" : "cameras are") +
                   " disconnected and blocked until you re-admit " + (one ? "it" : "them") + ".";
    }
    if (includesProgram) {
        message += " This includes the camera on program.";
    }
    return message;
}

}  // namespace lumetra
