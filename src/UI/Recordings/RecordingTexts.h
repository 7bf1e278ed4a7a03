#pragma once

#include "Platform/Runtime/Clocks.h"
#include "Platform/Text/UUID.h"
#include "Recording/Recording.h"
#include "Recording/RecordingSessionGroup.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumetra {

class TextLocale;

// The texts of the recordings panel, its rows, chips and banners, and the rules that pick them.
// Values only; any thread.
struct RecordingTexts {
    static constexpr const char* truncatedHelp =
        "Stopped by a writer failure; playable prefix kept";
    static constexpr const char* truncatedText = "TRUNCATED";
    static constexpr const char* clipBannerTitle = "PLAYBACK SOURCE";
    static constexpr const char* emptyTitle = "NO CLIPS YET";
    static constexpr const char* emptySubtitle = "Output and camera recordings will appear here";
    static constexpr const char* revealFolderHelp = "Show Recordings folder in the file manager";
    static constexpr const char* revealClip = "Show in File Manager";
    static constexpr const char* deleteRecordingTitle = "Delete recording?";
    static constexpr const char* deleteSessionTitle = "Delete session?";
    static constexpr const char* deleteButton = "Delete";
    static constexpr const char* cancelButton = "Cancel";

    // The confirmations' messages, naming the clip's file, or the session's clip count and
    // label ("clips" even for one); a general line with none.
    static std::string deleteRecordingMessage(const std::optional<Recording>& candidate);
    static std::string deleteSessionMessage(const std::optional<RecordingSessionGroup>& candidate);

    // Whole seconds, halves away from zero, never below 0: "59s" up to 59, then "%d:%02d"
    // minutes and seconds without an hour field ("75:03").
    static std::string durationText(double seconds);
    // The elapsed time of a recording in progress at now.
    static std::string elapsedText(WallClockTime startedAt, WallClockTime now);
    // In units of 1024: "%.0f KB" below 1 MiB, "%.1f MB" below 1 GiB, "%.1f GB" above.
    static std::string sizeText(std::int64_t bytes);
    // "Main Output" for the program output labelled "Output"; otherwise the label as it is.
    static std::string title(const Recording& recording);
    // date · duration · width x height · size, the date in the locale's short form.
    static std::string subtitle(const Recording& recording, const TextLocale& locale);
    // duration · widthxheight, for a clip of a session.
    static std::string metaText(const Recording& recording);

    // "SESSION · 2 CLIPS", "SESSION · 1 CLIP".
    static std::string sessionHeader(std::size_t clips);
    // "PLAYBACK SESSION · 2 SOURCES", "… · 1 SOURCE".
    static std::string sessionBannerTitle(std::size_t sources);
    // The playback camera's name of a clip played from the panel: "CLIP · <label>".
    static std::string clipDisplayName(const std::string& displayLabel);

    // A chip of the recordings-in-progress strip: "CAMERA" and the camera's label, or "OUTPUT"
    // and no label.
    static std::string chipKind(const RecordingTarget& target);
    static std::string chipLabel(const RecordingTarget& target, const std::string& displayLabel);
    // The opacity of a chip's dot, elapsed seconds after the strip appeared: easing in and out
    // from 1 to 0.35 over 0.9 s and back, for ever; still at 1 with reduced motion.
    static double dotOpacity(double elapsed, bool reduceMotion);
    static constexpr double dotPulsePeriod = 0.9;

    // The clip of a playing session whose playback identity is the program camera: the first
    // member (recording id, identity) whose identity is the active camera's.
    static std::optional<UUID> activeClipID(
        const std::vector<std::pair<UUID, std::string>>& members,
        const std::optional<std::string>& activeCameraIdentity);
};

}  // namespace lumetra
