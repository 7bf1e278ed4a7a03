/*
 * Holds the output window's last published state and turns a state into the top bar's chip. update
 * announces before it assigns, so listeners called during the emit read the old state.
 */
#include "UI/Output/OutputPresence.h"

namespace lumetra {

void OutputPresence::update(State state) {
    // Parked counts as opened too, and nothing here resets the flag.
    const bool opens = state.kind != State::Kind::closed && !wasOpenedThisSession_;
    if (state == state_ && !opens) {
        return;
    }
    objectWillChange().emit();
    state_ = std::move(state);
    if (opens) {
        wasOpenedThisSession_ = true;
    }
}

std::optional<OutputPresence::Chip> OutputPresence::chip(const State& state, int camerasLive,
                                                         bool wasOpenedThisSession) {
    if (state.kind == State::Kind::parked) {
        return Chip{Chip::Kind::parked, "PARKED", ShowStateChip::Tone::warn,
                    "The stage display was lost, so the output moved to a small window on this "
                    "screen. It returns to the stage display when that display comes back. Click "
                    "to show it."};
    }
    // With two cameras live, a window not yet opened this session gives no chip; once opened and
    // closed, it gives this one.
    if (state.kind == State::Kind::closed && wasOpenedThisSession && camerasLive > 0) {
        return Chip{Chip::Kind::outputOff, "OUTPUT OFF", ShowStateChip::Tone::danger,
                    "The output window is closed while cameras are live. Click to open it."};
    }
    return std::nullopt;
}

}  // namespace lumetra
