#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumetra {

// A display's identifier: a 32-bit hash that survives relaunches (OutputDisplayIdentity).
using DisplayID = std::uint32_t;

// The pure decisions of the stage display coordinator, over plain values.
namespace OutputTopology {

// The display the operator wants the output on, and whether full screen there.
struct StageIntent {
    DisplayID displayID = 0;
    bool fullscreen = false;
    friend bool operator==(const StageIntent&, const StageIntent&) = default;
};

struct Display {
    DisplayID id = 0;
    std::optional<std::string> name;
    // Only the first screen of the list (the primary).
    bool isMain = false;
    friend bool operator==(const Display&, const Display&) = default;
};

struct Action {
    enum class Kind { reenterFullscreen, stay, park };
    Kind kind = Kind::stay;
    // The display to re-enter full screen on (reenterFullscreen only).
    DisplayID display = 0;
    friend bool operator==(const Action&, const Action&) = default;
};

struct AfterExit {
    bool intentFullscreen = false;
    Action action;
    friend bool operator==(const AfterExit&, const AfterExit&) = default;
};

// A single newly attached non-main display that stands in for a lost stage display; none when
// the stage display is present, or zero or several candidates.
std::optional<DisplayID> replacementDisplay(const std::optional<StageIntent>& intent,
                                            const std::set<DisplayID>& known,
                                            const std::vector<Display>& current);

// What follows a full-screen exit.
AfterExit afterExit(bool ownedTransitionPending, const std::optional<StageIntent>& intent,
                    const std::vector<DisplayID>& available);

}  // namespace OutputTopology

}  // namespace lumetra
