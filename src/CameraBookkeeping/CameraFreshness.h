#pragma once

#include <map>
#include <string>
#include <vector>

namespace lumetra {

// When each camera's newest frame arrived and which cameras are muted, on the receiver's
// monotonic clock (seconds). A frame more than 2.0 s old is stalled. Main thread only.
struct CameraFreshness {
    static constexpr double staleLimit = 2.0;

    std::map<std::string, double> lastFrameAt;
    std::map<std::string, double> mutedAt;

    // Keeps the first mute time while the camera stays muted.
    void setMuted(const std::string& identity, bool muted, double at);
    // Needs a frame; a muted camera is never fresh.
    bool isFresh(const std::string& identity, double now) const;
    // A camera without a frame is not stalled, unless muted.
    bool isStalled(const std::string& identity, double now) const;
    std::vector<std::string> stalledProgram(const std::vector<std::string>& identities,
                                            double now) const;

    bool operator==(const CameraFreshness&) const = default;
};

}  // namespace lumetra
