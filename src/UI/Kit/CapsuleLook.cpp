/*
 * Picks fill, border and content colours from the theme for each capsule style; an on look has no
 * border and puts onAccent content on its fill.
 */
#include "UI/Kit/CapsuleLook.h"

#include "UI/Kit/Theme.h"

namespace lumetra {

CapsuleLook CapsuleLook::headerAction(bool active, Color activeColor) {
    if (active)
        return {activeColor, std::nullopt, Theme::onAccent};
    return {Theme::surface, Theme::borderStrong, Theme::text};
}

CapsuleLook CapsuleLook::chip(bool selected) {
    if (selected)
        return {Theme::accent, std::nullopt, Theme::onAccent};
    return {Theme::surfaceHi, Theme::border, Theme::text};
}

}  // namespace lumetra
