#pragma once

#include "Persistence/PersistenceHealth.h"
#include "UI/Header/ShowStateChip.h"
#include "UI/Output/OutputPresence.h"
#include "UI/Preview/OperatorStatusChips.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// The items of the preview's top bar, what each says, and the texts of the small chips. Pure.
struct PreviewTopBarItems {
    enum class Kind {
        recording,
        server,
        persistence,
        showState,
        output,
        copied,
        testPattern,
        syphon,
        stream,
        camera,
        operatorChip,
        detach,
        settings
    };

    // One snapshot of what the bar shows, read on each redraw.
    struct Snapshot {
        bool recordingShown = false;
        bool serverShown = false;
        bool persistenceShown = false;
        std::vector<ShowStateChip> showStates;
        std::optional<OutputPresence::Chip> output;
        bool copied = false;
        bool testPattern = false;
        bool syphonEnabled = false;
        bool streamShown = false;
        std::optional<std::string> cameraName;
        std::vector<OperatorStatusChip> operatorChips;
    };

    struct Item {
        Kind kind;
        // "blackout", an operator chip's id; empty for the single items.
        std::string id;
        int priority = 0;
        bool leading = false;
        std::optional<double> shrinksTo;
        bool operator==(const Item&) const = default;
    };

    static constexpr double spacing = 10;
    static constexpr double cameraShrinksTo = 96;
    // The identity of the built-in demo camera, which is no live camera.
    static constexpr std::string_view demoIdentity = "demo-source";

    // In bar order: the leading group, then the trailing one.
    static std::vector<Item> items(const Snapshot& snapshot);
    static int camerasLive(const std::set<std::string, std::less<>>& connected);

    // The frame-sharing chip.
    static constexpr std::string_view sharingLabel = "PIPEWIRE";
    static std::string sharingHelp(bool serverRunning, bool isReceiving);
    static std::string sharingAccessibilityValue(bool isReceiving);

    // The save-issue chip's summary: the first issue's store and detail; none without issues.
    static std::optional<std::string> persistenceSummary(
        const std::vector<PersistenceHealth::Issue>& issues);
    static std::string persistenceLine(const PersistenceHealth::Issue& issue);

    // The program-audio chip of the bottom bar.
    enum class AudioForm { videoOnly, silenced, live };
    static AudioForm audioForm(bool hasAudioTrack, bool isRunning);
    static std::string_view audioHelp(AudioForm form);
    // The meter's bar: the level clamped to 0...1 of the width, at least 3 px.
    static double levelWidth(double level, double fullWidth);
};

}  // namespace lumetra
