/*
 * Picks the single status chip of a row by testing the states from most to least serious and
 * returning at the first match. Offline results take their advice from offlineHint(), which
 * chooses it by the kind of source.
 */
#include "UI/Cameras/CameraStatusPresenter.h"

namespace lumetra::CameraStatusPresenter {

std::string offlineHint(CameraSourceKind sourceKind, const std::string& reason) {
    switch (sourceKind) {
        case CameraSourceKind::wifi:
        case CameraSourceKind::android:
        case CameraSourceKind::apple:
            return "Check the phone is on the same Wi-Fi as this computer and the camera app is "
                   "open. If it keeps failing, re-pair via QR.";
        case CameraSourceKind::usb:
            return "Check the USB cable, then rescan (cable button above).";
        case CameraSourceKind::rtsp:
            return "Check the RTSP source is reachable from this computer.";
        case CameraSourceKind::macHost:
            return "Rescan this computer's cameras (laptop button above).";
        case CameraSourceKind::unknown:
            // Only an unknown kind reaches the text below the switch; the other kinds ignore the
            // reason.
            break;
    }
    return reason.empty() ? "Reconnect the source, then rescan." : reason;
}

Presentation presentation(const std::optional<SourceStatus>& status, CameraSourceKind sourceKind,
                          bool isOnline, bool isPaused, bool isInMix, bool compositionsEnabled) {
    // Tested before isOnline because the status carries a reason. A camera that counts as
    // connected can therefore still show NO FRAMES or OFFLINE.
    if (status && status->is(SourceStatus::Case::offline)) {
        // An exact match on the text, so rewording the reason where it is set would turn this chip
        // into a plain OFFLINE.
        if (status->reason == "No frames") {
            return {"NO FRAMES", Tone::danger,
                    "Connected but not sending video. On the phone: check camera permission and "
                    "reopen the camera app."};
        }
        return {"OFFLINE", Tone::muted, offlineHint(sourceKind, status->reason)};
    }
    if (!isOnline) {
        // No reason is at hand here, so an unknown kind gets the general reconnect advice.
        return {"OFFLINE", Tone::muted, offlineHint(sourceKind, {})};
    }
    if (isPaused) {
        return {"PAUSED", Tone::warn,
                "Paused by the operator — press the play button on this row to resume."};
    }
    if (status && status->is(SourceStatus::Case::connecting)) {
        return {"STARTING", Tone::warn, std::nullopt};
    }
    if (status && status->is(SourceStatus::Case::idle)) {
        return {"WAITING", Tone::dim, std::nullopt};
    }
    // While compositions are enabled, membership of the mix gives no chip.
    if (isInMix && !compositionsEnabled) {
        return {"MIX", Tone::info, std::nullopt};
    }
    // Neither text nor hint, so the row has no chip; a connected camera without any status can end
    // here too.
    return {std::nullopt, Tone::live, std::nullopt};
}

}  // namespace lumetra::CameraStatusPresenter
