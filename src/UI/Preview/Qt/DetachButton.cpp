/*
 * Sets up a PreviewCapsule as the detach button: detachLook() adds the symbol to the shared
 * outlined look, and the base class receives the action.
 */
#include "UI/Preview/Qt/DetachButton.h"

#include "UI/Preview/Qt/PreviewChipLooks.h"

namespace lumetra {

namespace {

PreviewCapsule::Look detachLook() {
    auto look = PreviewChipLooks::outlined(11);
    look.icon = "rectangle.on.rectangle";
    return look;
}

}  // namespace

DetachButton::DetachButton(std::function<void()> action, QWidget* parent)
    : PreviewCapsule("DETACH", detachLook(), std::move(action), parent) {
    setToolTip("Open output in a separate window \u2014 drag to a second display and fullscreen.");
}

}  // namespace lumetra
