/*
 * Keeps a role for each camera and at most one pinned camera, and orders candidates by both.
 * Activating a camera makes it dynamic and pins it in one step; making the pinned camera fixed
 * releases the pin. Through these methods a pinned camera is therefore always dynamic.
 */
#include "CameraBookkeeping/CameraRoleCoordinator.h"

namespace lumetra {

std::string_view CameraRoleCoordinator::rawValue(CameraRole role) {
    // The word static is reserved in C++, so the enumerator fixed stands for the text "static".
    return role == CameraRole::fixed ? "static" : "dynamic";
}

std::optional<CameraRoleCoordinator::CameraRole> CameraRoleCoordinator::roleFromRawValue(
    std::string_view raw) {
    if (raw == "static") {
        return CameraRole::fixed;
    }
    if (raw == "dynamic") {
        return CameraRole::dynamic;
    }
    return std::nullopt;
}

CameraRoleCoordinator::CameraRole CameraRoleCoordinator::role(const std::string& identity) const {
    const auto found = rolesByIdentity.find(identity);
    return found == rolesByIdentity.end() ? CameraRole::fixed : found->second;
}

void CameraRoleCoordinator::setRole(CameraRole role, const std::string& identity) {
    rolesByIdentity[identity] = role;
    if (role == CameraRole::fixed && pinnedIdentity == identity) {
        pinnedIdentity.reset();
    }
}

void CameraRoleCoordinator::activate(const std::string& identity) {
    rolesByIdentity[identity] = CameraRole::dynamic;
    // A camera pinned before stays dynamic, so it drops to the second group.
    pinnedIdentity = identity;
}

std::vector<std::string> CameraRoleCoordinator::promotionOrder(
    const std::vector<std::string>& identities) const {
    std::vector<std::string> first;
    std::vector<std::string> second;
    for (const auto& identity : identities) {
        // With a dynamic, b without an entry and c pinned, the input a, b, c gives b, c, a.
        if (role(identity) == CameraRole::fixed || pinnedIdentity == identity) {
            first.push_back(identity);
        } else {
            second.push_back(identity);
        }
    }
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace lumetra
