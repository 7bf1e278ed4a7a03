#pragma once

#include "Recording/Recording.h"

#include <span>
#include <string>
#include <vector>

namespace lumetra::PlaybackTimeline {

// The largest max(delay, 0) + max(duration, 0) over the members, pairing the two up to the
// shorter; 0 without members.
double sessionDuration(std::span<const double> delays, std::span<const double> durations);

// "clip:" and the first 8 characters of the recording's identifier, upper case.
std::string cameraIdentity(const Recording& recording);
// "CLIP · " and the recording's label.
std::string cameraDisplayName(const Recording& recording);
// Whether a camera identity is a recording played back.
bool isPlaybackIdentity(std::string_view identity);
// The identities without those of recordings played back.
std::vector<std::string> withoutPlaybackIdentities(std::vector<std::string> identities);

}  // namespace lumetra::PlaybackTimeline
