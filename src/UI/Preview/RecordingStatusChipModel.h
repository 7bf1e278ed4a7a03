#pragma once

#include "Recording/RecordingStore.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// What the preview's recording chip shows: the live chip's three layouts, their texts and
// tooltips, and the REC FAILED chip's. Pure.
struct RecordingStatusChipModel {
    using Status = RecordingStore::RecordingLiveStatus;
    enum class LiveVariant { full, compact, minimal };
    enum class LowDiskSign { none, badge, icon };

    // The elements of one layout, left to right.
    struct LiveLayout {
        std::string elapsed;
        std::optional<std::string> size;
        std::optional<std::string> path;
        std::optional<std::string> badge;
        LowDiskSign lowDisk = LowDiskSign::none;
        bool operator==(const LiveLayout&) const = default;
    };

    // "mm:ss" below an hour, else "h:mm:ss"; a start in the future reads 00:00.
    static std::string durationText(WallClockTime start, WallClockTime now);
    // MiB below 10 with one decimal, whole MiB below 1024, then GiB with one decimal.
    static std::string sizeText(std::int64_t bytes);
    // The path with the home folder's beginning replaced by "~".
    static std::string displayPath(const std::filesystem::path& file, const std::string& home);
    // "+n IN" beside an output recording, "n IN" without; none for no cameras.
    static std::optional<std::string> cameraBadge(bool hasOutput, int cameras);

    static LiveLayout layout(LiveVariant variant, const std::vector<Status>& statuses,
                             bool lowDisk, WallClockTime now, const std::string& home);
    static std::string liveHelp(const std::vector<Status>& statuses,
                                const std::optional<std::string>& lowDiskWarning,
                                WallClockTime now);
    // Camera failures first, then the output's, and "Click to dismiss.".
    static std::string failureHelp(const std::map<RecordingTarget, std::string>& failures);
};

}  // namespace lumetra
