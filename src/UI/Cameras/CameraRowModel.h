/*
 * Holds a snapshot of one camera together with the rules that derive its row's visible parts.
 * CamerasCardModel::rows() builds one per slot from the panel source, and comparing an old
 * snapshot with a new one tells whether the row needs a refresh. Nothing here calls back into the
 * source, so a snapshot stays as it was until it is replaced.
 */
#pragma once

#include "CameraBookkeeping/CameraBatteryInfo.h"
#include "CameraBookkeeping/CameraHealth.h"
#include "CameraBookkeeping/CameraRoleCoordinator.h"
#include "CameraBookkeeping/CameraStreamHealth.h"
#include "CameraBookkeeping/SourceStatus.h"
#include "Pairing/PairedDevicesStore.h"
#include "UI/Cameras/CameraSelection.h"
#include "UI/Cameras/CameraStatusPresenter.h"

#include <optional>
#include <string>

namespace lumetra {

class CameraThumbnailStore;

// The facts one camera row shows; rows are refreshed only when these differ.
struct CameraRowModel {
    PairedDevicesStore::Slot slot;
    bool isSelected = false;
    const CameraThumbnailStore* thumbnailStore = nullptr;  // compared by identity
    bool isOnline = false;
    // rows() also sets this for an offline camera that can receive frames, so it can be true while
    // isOnline is false.
    bool isAvailable = false;
    bool isActive = false;
    bool isInMix = false;
    bool isPaused = false;
    bool compositionsEnabled = false;
    // Empty when the source has no entry for this identity; the battery and stream health follow
    // the same rule.
    std::optional<SourceStatus> sourceStatus;
    std::optional<CameraBatteryInfo> battery;
    std::optional<CameraStreamHealth> streamHealth;
    CameraRoleCoordinator::CameraRole role = CameraRoleCoordinator::CameraRole::fixed;
    bool isPinned = false;
    std::optional<std::string> hubWarning;
    CameraHealth health = CameraHealth::ok;
    // The source offers USB exposure controls (the entry's store is there).
    bool hasExposureControls = false;

    // Memberwise, so a new field joins the comparison by itself but its type must support
    // equality. The thumbnail store is compared as a pointer, so a change inside the store does
    // not make two rows differ.
    bool operator==(const CameraRowModel&) const = default;

    CameraStatusPresenter::Presentation presentation() const;

    // The state dot's palette entry; faint (a plain grey circle) while offline.
    enum class DotColor { faint, accent, warn, live, brandBlue };
    DotColor dotColor() const;
    std::string dotTooltip() const;
    enum class Border { pinned, active, selected, none };
    Border border() const;

    // What a click does, from the modifiers held at the click.
    enum class ClickEffect { toggle, extend, cut, nothing };
    ClickEffect click(bool ctrlHeld, bool shiftHeld) const;

    bool showsHealthIcon() const { return isOnline && streamHealth.has_value(); }
    bool showsBattery() const { return isOnline && battery.has_value(); }
    bool showsWeak() const { return isOnline && health == CameraHealth::weak; }
    // Visibility and enabling are separate: an online, unpaused camera already on program still
    // shows its actions, but quickActionsEnabled() is false for it.
    bool showsQuickActions() const { return isOnline && !isPaused; }
    bool showsPause() const { return isOnline; }
    bool showsExposure() const {
        return isOnline && slot.sourceKind == CameraSourceKind::usb && hasExposureControls;
    }
    bool quickActionsEnabled() const { return isAvailable && !isActive && !compositionsEnabled; }
    std::optional<std::string> quickActionsDisabledReason() const;

    std::string nameTooltip() const;
    std::string renameHelp() const { return "Rename and tag " + slot.displayName; }
    std::string pauseHelp() const { return (isPaused ? "Resume " : "Pause ") + slot.displayName; }
    std::string exposureHelp() const { return "Exposure controls for " + slot.displayName; }
    std::string forgetMessage() const;

    static constexpr const char* weakHelp =
        "This camera cannot keep up: LUMETRA sees a low frame rate, dropouts or reconnects. The "
        "phone or its Wi-Fi is too slow. Move it closer to the access point, or use another "
        "phone.";
};

}  // namespace lumetra
