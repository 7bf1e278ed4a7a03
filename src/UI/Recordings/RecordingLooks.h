#pragma once

#include "UI/Kit/CapsuleLook.h"

#include <string>

namespace lumetra {

// A rounded panel behind a row or a group: its fill and its inner border.
struct PanelLook {
    Color fill;
    Color border;
    friend bool operator==(const PanelLook&, const PanelLook&) = default;
};

// A button of the recordings rows: its look, text, symbol and tooltip.
struct RowButtonLook {
    CapsuleLook capsule;
    std::string text;
    std::string symbol;
    std::string help;
    friend bool operator==(const RowButtonLook&, const RowButtonLook&) = default;
};

// The colours and button texts of the session groups, their clip rows and the standalone
// recording rows, by state. Values only; any thread.
struct RecordingLooks {
    static Color faded(Color color, float opacity) {
        color.alpha *= opacity;
        return color;
    }

    static PanelLook sessionGroup(bool isPlaying);
    static PanelLook sessionClip(bool isActive);
    static PanelLook recordingRow(bool isPlaying);

    static RowButtonLook sessionPlay(bool isPlaying);
    static RowButtonLook take(bool isActive);
    static RowButtonLook clipPlay(bool isPlaying);
    // The session's delete button, "trash" on the plain capsule.
    static RowButtonLook sessionDelete();
    // The panel's folder button, "folder" on the plain capsule.
    static RowButtonLook revealFolder();
};

}  // namespace lumetra
