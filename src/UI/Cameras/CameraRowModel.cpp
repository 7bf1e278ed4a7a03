/*
 * Turns the facts held in one row into what the row shows: status chip, dot colour, border, click
 * effect and help texts. The methods read only the struct's fields and change nothing, so equal
 * rows give equal results. Where several states can hold at once, the order of the early returns
 * is the priority between them.
 */
#include "UI/Cameras/CameraRowModel.h"

namespace lumetra {

CameraStatusPresenter::Presentation CameraRowModel::presentation() const {
    return CameraStatusPresenter::presentation(sourceStatus, slot.sourceKind, isOnline, isPaused,
                                               isInMix, compositionsEnabled);
}

CameraRowModel::DotColor CameraRowModel::dotColor() const {
    // Offline outranks the rest, so a pinned or paused camera that drops out turns faint and
    // dotTooltip() goes empty with it.
    if (!isOnline) {
        return DotColor::faint;
    }
    if (isPinned) {
        return DotColor::accent;
    }
    if (isPaused) {
        return DotColor::warn;
    }
    if (isActive) {
        return DotColor::live;
    }
    return isInMix ? DotColor::brandBlue : DotColor::live;
}

std::string CameraRowModel::dotTooltip() const {
    if (!isOnline || !isPinned) {
        return {};
    }
    return "Pinned — this camera activated itself and holds the program; switching to another "
           "camera manually overrides it.";
}

CameraRowModel::Border CameraRowModel::border() const {
    if (isPinned) {
        return Border::pinned;
    }
    if (isActive) {
        return Border::active;
    }
    return isSelected ? Border::selected : Border::none;
}

CameraRowModel::ClickEffect CameraRowModel::click(bool ctrlHeld, bool shiftHeld) const {
    // Ctrl is tested first, so Ctrl+Shift toggles.
    if (ctrlHeld) {
        return ClickEffect::toggle;
    }
    if (shiftHeld) {
        return ClickEffect::extend;
    }
    return isAvailable && !isActive ? ClickEffect::cut : ClickEffect::nothing;
}

std::optional<std::string> CameraRowModel::quickActionsDisabledReason() const {
    if (compositionsEnabled) {
        return "The composition controls the program";
    }
    if (isActive) {
        return "Already on program";
    }
    return std::nullopt;
}

std::string CameraRowModel::nameTooltip() const {
    return hubWarning ? slot.displayName + "\n" + *hubWarning : slot.displayName;
}

std::string CameraRowModel::forgetMessage() const {
    // CamerasCardModel::bulkForgetMessage() counts paired cameras by the same prefix, so both
    // tests must change together.
    return "This removes the saved name, tags, and source record for " + slot.displayName +
           (slot.identity.starts_with("camera-")
                ? ", disconnects it, and blocks it until you re-admit it."
                : ".");
}

}  // namespace lumetra
