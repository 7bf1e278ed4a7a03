/*
 * Judges from frame times and mutes whether a camera's picture is current. A mute is looked up
 * first and outweighs the frame time. Fresh and stalled are not opposites: an unmuted camera
 * without a frame is neither.
 */
#include "CameraBookkeeping/CameraFreshness.h"

namespace lumetra {

void CameraFreshness::setMuted(const std::string& identity, bool muted, double at) {
    if (muted) {
        mutedAt.try_emplace(identity, at);
    } else {
        mutedAt.erase(identity);
    }
}

bool CameraFreshness::isFresh(const std::string& identity, double now) const {
    if (mutedAt.contains(identity)) {
        return false;
    }
    const auto frame = lastFrameAt.find(identity);
    // A frame exactly 2.0 s old is still fresh; isStalled uses the strict comparison, so the two
    // never both hold.
    return frame != lastFrameAt.end() && now - frame->second <= staleLimit;
}

bool CameraFreshness::isStalled(const std::string& identity, double now) const {
    if (mutedAt.contains(identity)) {
        return true;
    }
    const auto frame = lastFrameAt.find(identity);
    return frame != lastFrameAt.end() && now - frame->second > staleLimit;
}

std::vector<std::string> CameraFreshness::stalledProgram(const std::vector<std::string>& identities,
                                                         double now) const {
    // Keeps the input order and repeats.
    std::vector<std::string> stalled;
    for (const auto& identity : identities) {
        if (isStalled(identity, now)) {
            stalled.push_back(identity);
        }
    }
    return stalled;
}

}  // namespace lumetra
