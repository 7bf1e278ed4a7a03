#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// The receiver's camera roles and the pin of an activated camera; decides the order in which
// other cameras are tried. Not persisted. Main thread only.
class CameraRoleCoordinator {
public:
    enum class CameraRole { fixed, dynamic };

    static std::string_view rawValue(CameraRole role);
    static std::optional<CameraRole> roleFromRawValue(std::string_view raw);

    std::optional<std::string> pinnedIdentity;
    std::map<std::string, CameraRole> rolesByIdentity;

    // An identity without an entry is fixed.
    CameraRole role(const std::string& identity) const;
    void setRole(CameraRole role, const std::string& identity);
    void activate(const std::string& identity);
    // Fixed, unassigned and pinned cameras first, then the other dynamic ones; each group in
    // input order, nothing added or removed.
    std::vector<std::string> promotionOrder(const std::vector<std::string>& identities) const;
};

}  // namespace lumetra
