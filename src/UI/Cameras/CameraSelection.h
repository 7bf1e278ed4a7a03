#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumetra {

enum class CameraSelectionClick { toggle, extend };

// The cameras card's multi-selection. The slot order (identities in display order) is passed to
// every operation that needs one.
struct CameraSelection {
    std::set<std::string> identities;
    std::optional<std::string> anchor;

    bool operator==(const CameraSelection&) const = default;

    // Ctrl-click: adds or removes the identity and anchors there.
    void toggle(const std::string& identity);
    // Shift-click: the range from the anchor to the clicked identity, the anchor kept.
    void extend(const std::string& identity, const std::vector<std::string>& slotOrder);
    // After the list's length changed: drops members and an anchor no longer listed.
    void trim(const std::vector<std::string>& slotOrder);
    std::vector<std::string> ordered(const std::vector<std::string>& slotOrder) const;

    static std::string forgetMessage(int count, int pairedCount, bool includesProgram);
};

}  // namespace lumetra
