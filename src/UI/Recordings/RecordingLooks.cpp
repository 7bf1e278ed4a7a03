/*
 * Maps the states of the recordings rows to fixed colours and texts, holding no state of its own.
 * faded multiplies the alpha a colour already has, so 0.4 on an alpha of 0.5 gives 0.2. The
 * returned looks compare by value, which is how RowButton::setLook and RowPanel::setPanelLook skip
 * repeated ones.
 */
#include "UI/Recordings/RecordingLooks.h"

#include "UI/Kit/Theme.h"
#include "UI/Recordings/RecordingTexts.h"

namespace lumetra {

// A playing group is tinted brandBlue, while an active clip and a playing standalone row use live,
// so the active clip stands out inside its group.
PanelLook RecordingLooks::sessionGroup(bool isPlaying) {
    if (isPlaying) {
        return {faded(Theme::brandBlue, 0.1f), faded(Theme::brandBlue, 0.5f)};
    }
    return {faded(Theme::surface, 0.4f), Theme::border};
}

PanelLook RecordingLooks::sessionClip(bool isActive) {
    if (isActive) {
        return {faded(Theme::live, 0.16f), faded(Theme::live, 0.5f)};
    }
    return {faded(Theme::surface, 0.5f), faded(Theme::border, 0.6f)};
}

PanelLook RecordingLooks::recordingRow(bool isPlaying) {
    if (isPlaying) {
        return {faded(Theme::live, 0.1f), faded(Theme::live, 0.5f)};
    }
    return {faded(Theme::surface, 0.5f), Theme::border};
}

RowButtonLook RecordingLooks::sessionPlay(bool isPlaying) {
    if (isPlaying) {
        return {{Theme::live, faded(Theme::live, 0.55f), Theme::onLive},
                "STOP SESSION",
                "stop.fill",
                "Stop session playback"};
    }
    return {{faded(Theme::brandBlue, 0.18f), faded(Theme::brandBlue, 0.45f), Theme::text},
            "PLAY SESSION",
            "play.fill",
            "Play all clips in sync \u2014 switch between them with the camera shortcuts"};
}

// There is no symbol in either state, so the width follows the word alone and RowButton measures
// again when TAKE becomes LIVE.
RowButtonLook RecordingLooks::take(bool isActive) {
    if (isActive) {
        return {{Theme::live, faded(Theme::live, 0.55f), Theme::onLive},
                "LIVE",
                "",
                "This clip is on output"};
    }
    return {{Theme::surfaceHi, Theme::border, Theme::text}, "TAKE", "", "Send this clip to output"};
}

RowButtonLook RecordingLooks::clipPlay(bool isPlaying) {
    if (isPlaying) {
        return {{Theme::live, faded(Theme::live, 0.55f), Theme::onLive},
                "STOP CLIP",
                "stop.fill",
                "Stop clip playback"};
    }
    return {
        {Theme::surface, Theme::border, Theme::text}, "PLAY", "play.fill", "Play clip as source"};
}

RowButtonLook RecordingLooks::sessionDelete() {
    // With no text, RowButton takes the accessible name from the help string, so that must stay
    // filled in.
    return {{Theme::surface, Theme::border, Theme::textDim},
            "",
            "trash",
            "Delete this session and all its clips"};
}

RowButtonLook RecordingLooks::revealFolder() {
    return {{Theme::surface, Theme::border, Theme::textDim},
            "",
            "folder",
            RecordingTexts::revealFolderHelp};
}

}  // namespace lumetra
