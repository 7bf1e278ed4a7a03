/*
 * Formats recording data into the panel's strings and works out the dot's pulse and the active
 * clip. The functions keep no state and work from their arguments. durationText is the shared base
 * of elapsedText, subtitle and metaText, so a change to its rounding or form shows in all of them.
 * sizeText feeds subtitle, and the joined texts share one separator.
 */
#include "UI/Recordings/RecordingTexts.h"

#include "Platform/Text/TextLocale.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace lumetra {

namespace {

constexpr const char* separator = " \u00B7 ";

// format must take exactly one double; snprintf cuts anything beyond 63 characters.
std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string RecordingTexts::durationText(double seconds) {
    // std::round rounds halves away from zero; a value without a whole form reads 0s.
    const double rounded = std::round(seconds);
    std::int64_t n = 0;
    if (std::isfinite(rounded) && rounded > 0) {
        // A double cannot hold the int64 maximum and rounds it up to 2^63, so >= is needed:
        // casting 2^63 would be undefined.
        n = rounded >= double(std::numeric_limits<std::int64_t>::max())
                ? std::numeric_limits<std::int64_t>::max()
                : static_cast<std::int64_t>(rounded);
    }
    // The test follows the rounding: 59.5 becomes 60 and reads 1:00, and 125.4 reads 2:05.
    if (n <= 59) {
        return std::to_string(n) + "s";
    }
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(n / 60),
                  static_cast<long long>(n % 60));
    return text;
}

std::string RecordingTexts::elapsedText(WallClockTime startedAt, WallClockTime now) {
    // A start later than now gives a negative span, which durationText shows as 0s.
    return durationText(std::chrono::duration<double>(now - startedAt).count());
}

std::string RecordingTexts::sizeText(std::int64_t bytes) {
    // 5767168 bytes reads 5.5 MB; 524288 bytes is 0.5 here and reads 512 KB.
    const double mb = static_cast<double>(bytes) / 1048576.0;
    if (mb < 1) {
        return formatted("%.0f KB", mb * 1024);
    }
    if (mb < 1024) {
        return formatted("%.1f MB", mb);
    }
    return formatted("%.1f GB", mb / 1024);
}

std::string RecordingTexts::title(const Recording& recording) {
    // Both tests matter: a camera labelled Output keeps its label, as does a program output with
    // another label.
    if (recording.target.isOutput() && recording.displayLabel == "Output") {
        return "Main Output";
    }
    return recording.displayLabel;
}

std::string RecordingTexts::subtitle(const Recording& recording, const TextLocale& locale) {
    return locale.shortDateTime(recording.startedAt) + separator +
           durationText(recording.durationSeconds) + separator + std::to_string(recording.width) +
           "x" + std::to_string(recording.height) + separator + sizeText(recording.sizeBytes);
}

std::string RecordingTexts::metaText(const Recording& recording) {
    return durationText(recording.durationSeconds) + separator + std::to_string(recording.width) +
           "x" + std::to_string(recording.height);
}

std::string RecordingTexts::sessionHeader(std::size_t clips) {
    return std::string("SESSION") + separator + std::to_string(clips) +
           (clips == 1 ? " CLIP" : " CLIPS");
}

std::string RecordingTexts::sessionBannerTitle(std::size_t sources) {
    return std::string("PLAYBACK SESSION") + separator + std::to_string(sources) +
           (sources == 1 ? " SOURCE" : " SOURCES");
}

std::string RecordingTexts::clipDisplayName(const std::string& displayLabel) {
    return std::string("CLIP") + separator + displayLabel;
}

std::string RecordingTexts::deleteRecordingMessage(const std::optional<Recording>& candidate) {
    if (!candidate) {
        return "Removes the file from disk. This can't be undone.";
    }
    return "Removes " + candidate->fileName + " from disk. This can't be undone.";
}

std::string RecordingTexts::deleteSessionMessage(
    const std::optional<RecordingSessionGroup>& candidate) {
    if (!candidate) {
        return "Removes every clip in the session from disk. This can't be undone.";
    }
    const auto clips = candidate->recordings.size();
    // One clip has its own sentence; other counts, zero included, take the number and the plural.
    if (clips == 1) {
        return "Removes the one clip of " + candidate->label + " from disk. This can't be undone.";
    }
    return "Removes all " + std::to_string(clips) + " clips of " + candidate->label +
           " from disk. This can't be undone.";
}

std::string RecordingTexts::chipKind(const RecordingTarget& target) {
    return target.isOutput() ? "OUTPUT" : "CAMERA";
}

std::string RecordingTexts::chipLabel(const RecordingTarget& target,
                                      const std::string& displayLabel) {
    return target.isOutput() ? std::string() : displayLabel;
}

double RecordingTexts::dotOpacity(double elapsed, bool reduceMotion) {
    // Also keeps NaN and infinity out of the integer cast below.
    if (reduceMotion || !std::isfinite(elapsed) || elapsed <= 0) {
        return 1;
    }
    const double cycles = elapsed / dotPulsePeriod;
    const double whole = std::floor(cycles);
    double t = cycles - whole;
    // Odd passes run back from 0.35 to 1.
    if (static_cast<std::int64_t>(whole) % 2 == 1) {
        t = 1 - t;
    }
    // Smoothstep, level at both ends so the dot turns without a jolt. At 1.125 s, cycles is 1.25,
    // the odd pass turns t from 0.25 into 0.75, eased is about 0.844 and the opacity about 0.45.
    const double eased = t * t * (3 - 2 * t);
    return 1 - 0.65 * eased;
}

std::optional<UUID> RecordingTexts::activeClipID(
    const std::vector<std::pair<UUID, std::string>>& members,
    const std::optional<std::string>& activeCameraIdentity) {
    if (!activeCameraIdentity) {
        return std::nullopt;
    }
    for (const auto& [id, identity] : members) {
        // With repeated identities the earliest member wins, so the order of members matters.
        if (identity == *activeCameraIdentity) {
            return id;
        }
    }
    return std::nullopt;
}

}  // namespace lumetra
