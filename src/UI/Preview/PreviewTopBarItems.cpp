/*
 * Lists the top bar's items for one snapshot and words its small chips. Items are appended in bar
 * order, leading group first; priority is a separate rank, so moving a line here changes where an
 * item stands but not its rank. The other functions turn single facts into texts, a count, a form
 * or a meter width and keep nothing between calls.
 */
#include "UI/Preview/PreviewTopBarItems.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

std::vector<PreviewTopBarItems::Item> PreviewTopBarItems::items(const Snapshot& snapshot) {
    std::vector<Item> items;
    if (snapshot.recordingShown) {
        // The last two values are leading and shrinksTo: a limit of 0.0 lets the item shrink,
        // while nullopt marks one that does not.
        items.push_back({Kind::recording, {}, 90, true, 0.0});
    }
    if (snapshot.serverShown) {
        items.push_back({Kind::server, {}, 60, true, std::nullopt});
    }
    if (snapshot.persistenceShown) {
        items.push_back({Kind::persistence, {}, 30, true, std::nullopt});
    }
    for (const auto& chip : snapshot.showStates) {
        // Several chips can share this kind, so the id tells them apart.
        items.push_back({Kind::showState, std::string(chip.id()), 80, false, std::nullopt});
    }
    if (snapshot.output) {
        items.push_back({Kind::output, {}, 70, false, std::nullopt});
    }
    if (snapshot.copied) {
        items.push_back({Kind::copied, {}, 75, false, std::nullopt});
    }
    if (snapshot.testPattern) {
        items.push_back({Kind::testPattern, {}, 40, false, std::nullopt});
    }
    if (snapshot.syphonEnabled) {
        items.push_back({Kind::syphon, {}, 45, false, std::nullopt});
    }
    if (snapshot.streamShown) {
        items.push_back({Kind::stream, {}, 47, false, std::nullopt});
    }
    if (snapshot.cameraName) {
        items.push_back({Kind::camera, {}, 50, false, cameraShrinksTo});
    }
    for (const auto& chip : snapshot.operatorChips) {
        // Operator chips bring their own priority, from 54 to 68 as built by OperatorStatusChips,
        // which ranks them among the fixed numbers here: a camera-left chip at 68 stands below
        // output at 70 and above the server at 60.
        items.push_back({Kind::operatorChip, chip.id(), chip.priority, false, std::nullopt});
    }
    // Added without a condition, so an empty snapshot still gives these two items.
    items.push_back({Kind::detach, {}, 100, false, std::nullopt});
    items.push_back({Kind::settings, {}, 101, false, std::nullopt});
    return items;
}

int PreviewTopBarItems::camerasLive(const std::set<std::string, std::less<>>& connected) {
    // With the demo camera and one other camera connected the count is 1.
    return static_cast<int>(connected.size()) - (connected.contains(demoIdentity) ? 1 : 0);
}

std::string PreviewTopBarItems::sharingHelp(bool serverRunning, bool isReceiving) {
    if (!serverRunning) {
        return "PipeWire out is on \u00b7 it could not start (see Copy Diagnostics)";
    }
    return isReceiving ? "PipeWire out is on \u00b7 an app is receiving"
                       : "PipeWire out is on \u00b7 no app receiving yet";
}

std::string PreviewTopBarItems::sharingAccessibilityValue(bool isReceiving) {
    return isReceiving ? "an app is receiving" : "no app receiving yet";
}

std::string PreviewTopBarItems::persistenceLine(const PersistenceHealth::Issue& issue) {
    return issue.store + ": " + issue.detail;
}

std::optional<std::string> PreviewTopBarItems::persistenceSummary(
    const std::vector<PersistenceHealth::Issue>& issues) {
    if (issues.empty()) {
        return std::nullopt;
    }
    return persistenceLine(issues.front());
}

PreviewTopBarItems::AudioForm PreviewTopBarItems::audioForm(bool hasAudioTrack, bool isRunning) {
    // Tested first: without a track, isRunning makes no difference.
    if (!hasAudioTrack) {
        return AudioForm::videoOnly;
    }
    return isRunning ? AudioForm::live : AudioForm::silenced;
}

std::string_view PreviewTopBarItems::audioHelp(AudioForm form) {
    switch (form) {
    case AudioForm::videoOnly:
        return "This recording is video-only \u2014 it was started with Audio out off, and an "
               "audio track can't be added to a recording already running. With Audio out on "
               "(Settings, Ctrl+,) the NEXT recording will include audio.";
    case AudioForm::silenced:
        return "This clip's audio track is recording SILENCE \u2014 Audio out is off. Turn it "
               "back on in Settings (Ctrl+,) to resume sound in this recording.";
    case AudioForm::live:
        return "Audio out is live \u2014 level meter reflects the actual signal being written to "
               "this recording's audio track.";
    }
    return {};
}

double PreviewTopBarItems::levelWidth(double level, double fullWidth) {
    // NaN and infinities count as level 0. At a width of 40, a level of 0.05 gives 2, which is
    // raised to 3.
    const double clamped = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    return std::max(clamped * fullWidth, 3.0);
}

}  // namespace lumetra
