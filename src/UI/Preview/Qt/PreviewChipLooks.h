#pragma once

#include "UI/Header/ShowStateChip.h"
#include "UI/Preview/Qt/PreviewCapsule.h"

namespace lumetra {

// The capsules of the top bar, by the roles they play. Main thread.
struct PreviewChipLooks {
    // The thin translucent material under the outlined items.
    static constexpr Color material{0, 0, 0, 0.45f};

    static Color toneColor(ShowStateChip::Tone tone);
    // A show-state, output or operator chip: black 12 px upper-case text on the tone's fill.
    static PreviewCapsule::Look toned(ShowStateChip::Tone tone);
    // The camera chip, the detach button: material, a 1 px strong border, the text colour.
    static PreviewCapsule::Look outlined(int fontPixels);
};

}  // namespace lumetra
