/*
 * Translates between the show's current state and the chips that display it. chips() asks the
 * style pipeline and the receiver anew on each call and stores nothing, make() supplies the fixed
 * texts for a kind, and release() carries a click back to the same objects. The raw values are the
 * kinds' string form, used as chip identifiers.
 */
#include "UI/Header/ShowStateChip.h"

#include "LiveStack/StylePipeline.h"
#include "Receiver/ShowReceiver.h"
#include "Render/FlashGuardController.h"

namespace lumetra {

// The views point at string literals, so they stay valid for the whole run.
std::string_view ShowStateChip::rawValue(Kind kind) {
    switch (kind) {
        case Kind::blackout:
            return "blackout";
        case Kind::frozen:
            return "frozen";
        case Kind::paused:
            return "paused";
        case Kind::flashGuard:
            return "flashGuard";
    }
    return {};
}

// Searches through rawValue(), so the spellings live in one place. The match is exact: "frozen" is
// found, "Frozen" gives none. A new kind must also join allKinds to be found here.
std::optional<ShowStateChip::Kind> ShowStateChip::kindFromRawValue(std::string_view rawValue) {
    for (Kind kind : allKinds) {
        if (ShowStateChip::rawValue(kind) == rawValue)
            return kind;
    }
    return std::nullopt;
}

// Label and help are views of literals, so a chip can be copied and kept freely.
ShowStateChip ShowStateChip::make(Kind kind) {
    switch (kind) {
        case Kind::blackout:
            return {kind, "BLACK", Tone::danger,
                    "The output is cut to black on purpose. Click to bring it back."};
        case Kind::frozen:
            return {kind, "FROZEN", Tone::brandBlue,
                    "The output is holding one frame on purpose. Click to release it."};
        case Kind::paused:
            return {kind, "PAUSED", Tone::warn,
                    "All cameras are paused on purpose. Click to resume them."};
        case Kind::flashGuard:
            return {kind, "FLASH LIMIT", Tone::warn,
                    "Fast flashes are being held back to protect the audience. The look keeps "
                    "running; the output repeats the last safe frame between flashes. Allow fast "
                    "flashes in Settings to lift this."};
    }
    return {};
}

// States are tested independently, so several chips can show at once: black and frozen together
// give two. The order of the tests is the order of the chips and has to follow allKinds.
std::vector<ShowStateChip> ShowStateChip::chips(const StylePipeline& styles,
                                                const ShowReceiver* receiver) {
    std::vector<ShowStateChip> present;
    if (styles.isBlackout())
        present.push_back(make(Kind::blackout));
    if (styles.isFrozen())
        present.push_back(make(Kind::frozen));
    if (receiver && receiver->mode() == ShowReceiver::Mode::paused) {
        present.push_back(make(Kind::paused));
    }
    // Only the limiting mode shows a chip; a guard in another mode adds none.
    if (styles.flashGuard().mode() == FlashGuard::Mode::limiting) {
        present.push_back(make(Kind::flashGuard));
    }
    return present;
}

// Black and freeze are switched off outright, while the paused case toggles on the receiver's mode
// at the time of the call: a paused receiver resumes, another is paused. Call it for a chip that
// is present.
void ShowStateChip::release(Kind kind, StylePipeline& styles, ShowReceiver* receiver) {
    switch (kind) {
        case Kind::blackout:
            styles.setBlackout(false);
            return;
        case Kind::frozen:
            styles.setFrozen(false);
            return;
        case Kind::paused:
            if (!receiver)
                return;
            if (receiver->mode() == ShowReceiver::Mode::paused) {
                receiver->resume();
            } else {
                receiver->pause();
            }
            return;
        case Kind::flashGuard: {
            // The chip never allows fast flashes: the guard re-evaluates its mode, and the
            // operator lifts the limit in the settings.
            FlashGuard::Controller& guard = styles.flashGuard();
            // A disabled guard is left alone. Otherwise it gets its own clock's time for the new
            // evaluation.
            if (guard.isEnabled())
                guard.refreshMode(guard.now());
            return;
        }
    }
}

}  // namespace lumetra
