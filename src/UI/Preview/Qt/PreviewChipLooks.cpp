/*
 * Builds capsule looks from theme colours. Each look starts from the defaults of
 * PreviewCapsule::Look, so fields not set here, such as the padding, follow that struct.
 */
#include "UI/Preview/Qt/PreviewChipLooks.h"

#include "UI/Kit/Theme.h"

namespace lumetra {

Color PreviewChipLooks::toneColor(ShowStateChip::Tone tone) {
    switch (tone) {
    case ShowStateChip::Tone::danger:
        return Theme::danger;
    case ShowStateChip::Tone::brandBlue:
        return Theme::brandBlue;
    case ShowStateChip::Tone::warn:
        return Theme::warn;
    }
    // Reached just by a value outside the enumerators; without a default label, compilers can warn
    // about an unhandled new tone.
    return Theme::warn;
}

PreviewCapsule::Look PreviewChipLooks::toned(ShowStateChip::Tone tone) {
    PreviewCapsule::Look look;
    look.fill = toneColor(tone);
    look.content = Theme::onAccent;
    return look;
}

PreviewCapsule::Look PreviewChipLooks::outlined(int fontPixels) {
    PreviewCapsule::Look look;
    look.fontPixels = fontPixels;
    look.weight = QFont::Bold;
    look.fill = material;
    look.border = Theme::borderStrong;
    look.content = Theme::text;
    return look;
}

}  // namespace lumetra
