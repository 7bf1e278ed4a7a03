/*
 * Turns recording statuses and failures into the chip's texts, with the clock and the home folder
 * passed in, so equal arguments give equal texts. layout() folds all recordings into one elapsed
 * time and one total size, and the variant decides which elements are filled in. liveHelp()
 * describes each recording by itself, using the same duration and size texts. failureHelp() works
 * apart from these and lists failures in a fixed order.
 */
#include "UI/Preview/RecordingStatusChipModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace lumetra {

namespace {

// Results are cut at 63 characters. The values go straight to snprintf, so each must already have
// the type its pattern names: long long for %lld, double for %f.
std::string format(const char* pattern, auto... values) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, values...);
    return buffer;
}

bool isOutput(const RecordingTarget& target) { return target.isOutput(); }

}  // namespace

std::string RecordingStatusChipModel::durationText(WallClockTime start, WallClockTime now) {
    const double seconds = std::chrono::duration<double>(now - start).count();
    // Floor keeps 59.9 seconds at 00:59, and the clamp turns a negative span into 0. 3725 seconds
    // become 1:02:05.
    const long long s = std::max(0LL, static_cast<long long>(std::floor(seconds)));
    if (s < 3600) {
        return format("%02lld:%02lld", s / 60, s % 60);
    }
    return format("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

// A negative count reads as 0.0 MB. 15728640 bytes are 15 MiB and read "15 MB"; 1610612736 bytes
// are 1536 MiB and read "1.5 GB".
std::string RecordingStatusChipModel::sizeText(std::int64_t bytes) {
    if (bytes < 0) {
        return format("%.1f MB", 0.0);
    }
    const double m = static_cast<double>(bytes) / 1048576.0;
    if (m >= 1024) {
        return format("%.1f GB", m / 1024);
    }
    if (m >= 10) {
        return format("%.0f MB", std::round(m));
    }
    return format("%.1f MB", m);
}

std::string RecordingStatusChipModel::displayPath(const std::filesystem::path& file,
                                                  const std::string& home) {
    std::string path = file.string();
    // Every string starts with an empty one, so without the first test an empty home would put "~"
    // before each path.
    if (!home.empty() && path.starts_with(home)) {
        path.replace(0, home.size(), "~");
    }
    return path;
}

std::optional<std::string> RecordingStatusChipModel::cameraBadge(bool hasOutput, int cameras) {
    if (cameras < 1) {
        return std::nullopt;
    }
    return (hasOutput ? "+" : "") + std::to_string(cameras) + " IN";
}

RecordingStatusChipModel::LiveLayout RecordingStatusChipModel::layout(
    LiveVariant variant, const std::vector<Status>& statuses, bool lowDisk, WallClockTime now,
    const std::string& home) {
    LiveLayout layout;
    // Leaves every element empty, and guards the front() below.
    if (statuses.empty()) {
        return layout;
    }
    const auto output = std::find_if(statuses.begin(), statuses.end(),
                                     [](const Status& status) { return isOutput(status.target); });
    const bool hasOutput = output != statuses.end();
    // Every status but the first output counts as a camera: three statuses with one output among
    // them give 2, and the badge "+2 IN".
    const int cameras = static_cast<int>(statuses.size()) - (hasOutput ? 1 : 0);
    WallClockTime start = statuses.front().startedAt;
    std::int64_t total = 0;
    for (const auto& status : statuses) {
        // Time runs from the earliest start, so a recording that joins later doesn't set the clock
        // back.
        start = std::min(start, status.startedAt);
        total += status.sizeBytes;
    }
    layout.elapsed = durationText(start, now);
    if (variant != LiveVariant::minimal) {
        layout.size = sizeText(total);
        layout.badge = cameraBadge(hasOutput, cameras);
    }
    // hasOutput also guards the iterator, which points at no status when there is no output.
    if (variant == LiveVariant::full && hasOutput) {
        layout.path = displayPath(output->fileURL, home);
    }
    if (lowDisk) {
        layout.lowDisk = variant == LiveVariant::minimal ? LowDiskSign::icon : LowDiskSign::badge;
    }
    return layout;
}

std::string RecordingStatusChipModel::liveHelp(const std::vector<Status>& statuses,
                                               const std::optional<std::string>& lowDiskWarning,
                                               WallClockTime now) {
    std::string help;
    for (const auto& status : statuses) {
        if (!help.empty()) {
            help += "\n";
        }
        help += isOutput(status.target) ? std::string("Output") : status.displayLabel;
        // Each recording takes two lines, for example "Output · 01:05 · 15 MB" and below it the
        // whole path, not shortened with "~".
        help += " \u00b7 " + durationText(status.startedAt, now) + " \u00b7 " +
                sizeText(status.sizeBytes) + "\n" + status.fileURL.string();
    }
    if (lowDiskWarning) {
        help += "\n" + *lowDiskWarning;
    }
    return help;
}

std::string RecordingStatusChipModel::failureHelp(
    const std::map<RecordingTarget, std::string>& failures) {
    // Sorted by key() instead of the map's own order. The pointers stay valid because the map
    // isn't touched meanwhile, and the comparison looks at the keys alone, so addresses don't
    // affect the order.
    std::vector<std::pair<std::string, const std::pair<const RecordingTarget, std::string>*>> sorted;
    for (const auto& failure : failures) {
        sorted.emplace_back(failure.first.key(), &failure);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string help;
    for (const auto& [sortText, failure] : sorted) {
        help += failure->first.name() + ": " + failure->second + "\n";
    }
    return help + "Click to dismiss.";
}

}  // namespace lumetra
