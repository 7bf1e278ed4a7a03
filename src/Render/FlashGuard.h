#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lumetra {

// The photosensitivity flash guard. Every shown program frame is measured on the GPU as a grid
// of 16 × 9 cells (mean luminance and the share of saturated red in each); the detector counts
// alternating brightening and darkening transitions within a one-second window and answers
// hold for a frame that would exceed the flash budget, so that the last accepted frame is shown
// again instead. The controller (FlashGuardController.h), the measurement slot
// (FlashGuardMeasurementSlot.h) and the GPU analyser (FlashGuardAnalyzer.h) live beside this.
namespace FlashGuard {

inline constexpr int gridColumns = 16;
inline constexpr int gridRows = 9;
inline constexpr int cellCount = gridColumns * gridRows;

// The measurement of an all-black frame.
inline constexpr std::array<float, cellCount> blackoutGrid{};

// active: guarding, nothing held lately; limiting: a frame was held within the last 1.5 s;
// overridden: not guarding.
enum class Mode { active, limiting, overridden };
inline constexpr std::array<Mode, 3> allModes{Mode::active, Mode::limiting, Mode::overridden};
std::string_view modeName(Mode mode);

enum class Verdict { accept, hold };

// up: brightening or red appearing; down: darkening or red disappearing.
enum class Direction { up, down };

// Why a composed frame is not measured: blackout on, or the picture frozen.
enum class Bypass { none, blackout, frozen };

struct Policy {
    // Seconds a transition counts.
    double window = 1.0;
    // Flashes that may begin within the window.
    int budget = 2;
    // Flashes, begun or completed, the window may hold at most.
    int ceiling = 3;
    friend bool operator==(const Policy&, const Policy&) = default;
};

// Counts transitions of the cells' luminance (against the darkest and brightest values each cell
// reached since the last transition) and of the frame's saturated red. A flash is a pair of
// opposite transitions. Main thread; allocates nothing once primed.
struct Detector {
    Policy policy;
    // Change of a cell's luminance that counts.
    float lumaStep = 0.1f;
    // Share of the cells that must change together.
    float areaFraction = 0.25f;
    // Frame-wide saturated-red share from which red counts as on.
    float redFraction = 0.25f;
    // Per cell, the darkest and brightest value since the last transition; empty until primed.
    std::vector<float> minLuma;
    std::vector<float> maxLuma;
    bool redOn = false;
    std::optional<Direction> lastDirection;
    // Times (controller clock seconds) of the transitions within the window, oldest first.
    std::vector<double> events;

    // enforcing: an over-budget transition is held instead of recorded. delayed: the
    // measurement belongs to a frame composed earlier (GPU results arrive frames late);
    // emitted: whether that frame was shown. Values that are not 144 finite numbers, or a time or
    // red share that is not finite, give hold and change nothing.
    Verdict observe(std::span<const float> frameLuma, float saturatedRedFraction, double at,
                    bool enforcing, bool delayed, bool emitted);
};

struct Gate {
    Detector detector;
    // Frames held this session; never reset.
    int heldFrames = 0;
    std::optional<double> lastHoldAt;
};

// One measurement taken from the slot.
struct Reading {
    std::int64_t frameIndex = -1;
    std::array<float, cellCount> luma{};
    float red = 0;
};

}  // namespace FlashGuard

}  // namespace lumetra
