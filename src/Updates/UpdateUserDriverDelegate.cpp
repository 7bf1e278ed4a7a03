/*
 * Passes the updater's presentation events to the owning controller, which keeps the pending
 * version. Finishing a session clears that version, as does showing an update, unless showsItself
 * is false.
 */
#include "Updates/UpdateUserDriverDelegate.h"

#include "Updates/UpdateController.h"

namespace lumetra {

bool UpdateUserDriverDelegate::shouldShowScheduledUpdate(const std::string& version) {
    return owner == nullptr || owner->shouldPresentScheduledUpdate(version);
}

void UpdateUserDriverDelegate::willShowUpdate(bool showsItself, const std::string&) {
    if (showsItself && owner != nullptr) {
        owner->setPendingUpdateVersion(std::nullopt);
    }
}

void UpdateUserDriverDelegate::willFinishUpdateSession() {
    if (owner != nullptr) {
        owner->setPendingUpdateVersion(std::nullopt);
    }
}

}  // namespace lumetra
