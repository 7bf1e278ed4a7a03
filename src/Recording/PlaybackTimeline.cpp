/*
 * Pure functions for the length of a session and the naming of played-back cameras.
 * cameraIdentity() writes the prefix that isPlaybackIdentity() looks for, so the two must change
 * together.
 */
#include "Recording/PlaybackTimeline.h"

#include <algorithm>

namespace lumetra::PlaybackTimeline {

double sessionDuration(std::span<const double> delays, std::span<const double> durations) {
    double longest = 0;
    const std::size_t count = std::min(delays.size(), durations.size());
    for (std::size_t i = 0; i < count; ++i) {
        // Delays of 0 and 2 with durations of 5 and 4 give 6: the clip that starts last can decide
        // the length.
        longest = std::max(longest, std::max(delays[i], 0.0) + std::max(durations[i], 0.0));
    }
    return longest;
}

std::string cameraIdentity(const Recording& recording) {
    return "clip:" + recording.id.string().substr(0, 8);
}

std::string cameraDisplayName(const Recording& recording) {
    return "CLIP \u00b7 " + recording.displayLabel;
}

bool isPlaybackIdentity(std::string_view identity) {
    return identity.starts_with("clip:");
}

std::vector<std::string> withoutPlaybackIdentities(std::vector<std::string> identities) {
    std::erase_if(identities,
                  [](const std::string& identity) { return isPlaybackIdentity(identity); });
    return identities;
}

}  // namespace lumetra::PlaybackTimeline
