/*
 * Turns a command identifier into calls on the live objects, and tells for the same identifiers
 * whether they can run and whether they are switched on. perform matches the identifier; a toggle
 * reads the present state from the object itself and asks for the opposite, so no state is kept
 * here. Camera commands pick from the receiver's ordered list and end in makeProgramCamera, while
 * the panic is handled, logged and then saved through the hub. Unknown identifiers have no effect.
 */
#include "UI/Show/ShowCommandPerformer.h"

#include "LiveStack/StylePipeline.h"
#include "Platform/Runtime/NotificationCenter.h"
#include "Platform/Text/UUID.h"
#include "UI/Show/ShowCommandTable.h"

#include <charconv>

namespace lumetra {

void ShowCommandPerformer::postOpenSettings() {
    NotificationCenter::shared().post(openSettingsNotification);
}

void ShowCommandPerformer::perform(std::string_view id) const {
    if (id == "show.blackout") {
        if (styles)
            styles->setBlackout(!styles->isBlackout());
    } else if (id == "show.freeze") {
        // Unfreezing drops the held image.
        if (styles)
            styles->setFrozen(!styles->isFrozen());
    } else if (id == "show.pause") {
        if (receiver) {
            if (receiver->mode() == ShowReceiver::Mode::paused) {
                receiver->resume();
            } else {
                receiver->pause();
            }
        }
    } else if (id == "show.record") {
        toggleRecording();
    } else if (id == "show.panic") {
        panic();
    } else if (id == "show.camera.previous") {
        stepCamera(-1);
    } else if (id == "show.camera.next") {
        stepCamera(1);
    } else if (id == "show.testPattern") {
        if (output)
            output->setTestPattern(!output->testPattern());
    } else if (id == "show.output") {
        // Closing needs both callbacks and an open window; in any other case the command opens, so
        // a caller that sets only openOutputWindow gets a plain "open" command.
        if (isOutputWindowOpen && closeOutputWindow && isOutputWindowOpen())
            closeOutputWindow();
        else if (openOutputWindow)
            openOutputWindow();
    } else if (id == "show.settings") {
        if (openSettings)
            openSettings();
    } else if (id.starts_with(ShowCommandTable::cutPrefix)) {
        // All of the rest must be a number: "show.cut.3" cuts to camera 3, while "show.cut.",
        // "show.cut.3x" and a number too large for long long do nothing. "show.cut.-1" does parse
        // and is turned away by the range check in cut.
        const std::string_view digits = id.substr(ShowCommandTable::cutPrefix.size());
        long long n = 0;
        const char* end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars(digits.data(), end, n);
        if (!digits.empty() && error == std::errc() && stop == end) {
            cut(n);
        }
    }
}

void ShowCommandPerformer::toggleRecording() const {
    if (!recordings) {
        return;
    }
    // isOn reads this same state for "show.record", so the check mark and the choice between
    // stopping and starting agree.
    if (recordings->hasActiveTargets()) {
        recordings->stopAll();
    } else {
        // A refused start is the store's to report.
        (void)recordings->startSession({}, true, {});
    }
}

// The receiver is used without a test, so callers must have checked it. For a camera that can't
// receive frames the active camera state is cleared and no program is set.
void ShowCommandPerformer::makeProgramCamera(const std::string& identity) const {
    if (receiver->canReceiveFrames(identity)) {
        receiver->setCameraProgram({identity}, identity, ShowReceiver::CameraTransition::cut);
    } else {
        receiver->clearActiveCameraState();
    }
}

void ShowCommandPerformer::stepCamera(int step) const {
    if (!receiver) {
        return;
    }
    const auto cameras = receiver->orderedCameraIDs(false);
    if (cameras.empty()) {
        return;
    }
    const auto count = static_cast<long long>(cameras.size());
    // The start when no camera is active, or the active one is no longer listed: previous begins
    // at the last camera, next at the first.
    std::size_t target = step < 0 ? cameras.size() - 1 : 0;
    if (const auto active = receiver->activeCameraIdentity()) {
        for (long long i = 0; i < count; ++i) {
            if (cameras[static_cast<std::size_t>(i)] == *active) {
                // The remainder keeps the sign of its left side, so count is added before taking
                // it again. With 3 cameras, stepping -1 from index 0 gives -1 % 3 = -1, then (-1 +
                // 3) % 3 = 2, the last camera.
                target = static_cast<std::size_t>(((i + step) % count + count) % count);
                break;
            }
        }
    }
    makeProgramCamera(cameras[target]);
}

void ShowCommandPerformer::cut(long long toCameraNumber) const {
    if (!receiver) {
        return;
    }
    const auto cameras = receiver->orderedCameraIDs(false);
    // Camera numbers count from 1: with 3 cameras, 3 picks index 2, while 0 and 4 leave the
    // program as it is.
    if (toCameraNumber >= 1 && toCameraNumber <= static_cast<long long>(cameras.size())) {
        makeProgramCamera(cameras[static_cast<std::size_t>(toCameraNumber - 1)]);
    }
}

void ShowCommandPerformer::panic() const {
    if (!hub) {
        return;
    }
    ControlCommand::Panic panic;
    panic.id = "menu-panic-" + UUID::random().string();
    const ControlOutcome outcome = hub->handlePanic(panic);
    const ControlCommand command{panic};
    if (const ControlError* error = outcome.error()) {
        // A refused panic is logged under its error code and returns before the save, so only an
        // accepted one reaches the stored state.
        hub->log(command, std::string(rawValue(error->code)), error->message);
        return;
    }
    hub->log(command, "ack", std::nullopt);
    hub->saveControlState();
}

// A toggle whose object is absent answers false, not none: none is kept for identifiers that
// aren't toggles.
std::optional<bool> ShowCommandPerformer::isOn(std::string_view id) const {
    if (id == "show.blackout")
        return styles != nullptr && styles->isBlackout();
    if (id == "show.freeze")
        return styles != nullptr && styles->isFrozen();
    if (id == "show.pause")
        return receiver != nullptr && receiver->mode() == ShowReceiver::Mode::paused;
    if (id == "show.record")
        return recordings != nullptr && recordings->hasActiveTargets();
    if (id == "show.testPattern")
        return output != nullptr && output->testPattern();
    if (id == "show.output")
        return isOutputWindowOpen && isOutputWindowOpen();
    return std::nullopt;
}

bool ShowCommandPerformer::isAvailable(std::string_view id) const {
    if (id == "show.blackout" || id == "show.freeze")
        return styles != nullptr;
    if (id == "show.pause")
        return receiver != nullptr;
    if (id == "show.record")
        return recordings != nullptr;
    if (id == "show.panic")
        return hub != nullptr;
    if (id == "show.testPattern")
        return output != nullptr;
    if (id == "show.output")
        return static_cast<bool>(openOutputWindow);
    if (id == "show.settings")
        return static_cast<bool>(openSettings);
    // Both families match by prefix alone, and the camera list is not consulted: with a receiver
    // but no cameras these commands are available and do nothing.
    if (id.starts_with(ShowCommandTable::cutPrefix) || id.starts_with("show.camera.")) {
        return receiver != nullptr;
    }
    return false;
}

}  // namespace lumetra
