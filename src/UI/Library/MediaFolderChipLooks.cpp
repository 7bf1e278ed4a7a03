/*
 * Derives chip and pill colours from the theme and the accent passed in, and formats their texts,
 * without keeping state.
 */
#include "UI/Library/MediaFolderChipLooks.h"

#include "Platform/Text/UnicodeText.h"
#include "UI/Kit/Theme.h"

namespace lumetra::MediaFolderChipLooks {

namespace {

Color withOpacity(Color color, float opacity) {
    // Scales the alpha instead of replacing it: 0.5 at opacity 0.65 ends at 0.325.
    color.alpha *= opacity;
    return color;
}

}  // namespace

FolderChip folderChip(bool selected, Color accent) {
    // The values follow FolderChip's field order; two swapped colours would still compile.
    if (selected) {
        return {Theme::onAccent, accent, withOpacity(accent, 0.65f), Theme::onAccent,
                Color{1, 1, 1, 0.35f}};
    }
    return {Theme::textDim, Theme::surface, Theme::border, Theme::textFaint, Theme::surfaceHi};
}

std::string countText(long long count) {
    return std::to_string(count);
}

Color newFolderBorder(Color accent) {
    return withOpacity(accent, 0.5f);
}

std::string emptyStatePillText(std::string_view label) {
    return UnicodeText::uppercasedUTF8(label);
}

Color emptyStatePillFill() {
    return withOpacity(Theme::surface, 0.65f);
}

}  // namespace lumetra::MediaFolderChipLooks
