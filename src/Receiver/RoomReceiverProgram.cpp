/*
 * Decides which cameras are on program and keeps the picture, status text, frame sink roles and
 * remote zoom in line with that choice. Switches go through setCameraProgram, which filters the
 * request, publishes the new program and starts the transition, or through clearActiveCameraState
 * when nothing usable remains. Both end by broadcasting the stage state. canReceiveFrames is the
 * shared test for whether a camera may be put on program.
 */
#include "Receiver/RoomFrameSink.h"
#include "Receiver/RoomReceiver.h"

#include <algorithm>

namespace lumetra {

namespace {

// From 1.0 thirteen steps reach 2.95, and the fourteenth would give 3.10 and is held at zoomMax.
constexpr double zoomStep = 0.15;
constexpr double zoomMax = 3.0;

}  // namespace

// MARK: Receivability

bool RoomReceiver::canReceiveFrames(std::string_view identity) const {
    // The maps below take whole strings: one kept string serves, so no lookup allocates.
    identityScratch_.assign(identity);
    // Blocking and pausing are tested first, so they win over playback, a subscribed track or an
    // online status. The scratch string is a shared member, so calls must not overlap on different
    // threads.
    if (identity.starts_with("camera-") && store &&
        store->blockedIdentities().contains(identityScratch_)) {
        return false;
    }
    if (pausedIdentities_.contains(identity)) {
        return false;
    }
    if (playback_.contains(identity)) {
        return true;
    }
    if (subscribedVideoTrackIdentities.contains(identity)) {
        return true;
    }
    // The last resort: a camera with neither playback nor a subscribed track counts only while its
    // recorded status is online.
    const auto status = sourceStatusByIdentity.find(identityScratch_);
    return status != sourceStatusByIdentity.end() && status->second.is(SourceStatus::Case::online);
}

// MARK: Switching

std::string RoomReceiver::programDisplayName(const std::string& identity) const {
    // The live display name goes first, then the paired slot's name, then the bare identity, so
    // the result is never missing.
    if (auto name = displayName(identity)) {
        return *name;
    }
    if (const auto* slot = store ? store->slot(identity) : nullptr) {
        return slot->displayName;
    }
    return identity;
}

// Takes the list as given; filtering and the choice of a primary belong to setCameraProgram.
void RoomReceiver::publishProgram(std::vector<std::string> identities,
                                  std::optional<std::string> primary) {
    publishChange();
    program_ = std::move(identities);
    active_ = std::move(primary);
    // Must follow the assignment of program_, which the role sync reads.
    syncFrameSinkRoles();
    // A pin survives only if the pinned camera is the new primary.
    if (cameraRoleCoordinator.pinnedIdentity && cameraRoleCoordinator.pinnedIdentity != active_) {
        cameraRoleCoordinator.pinnedIdentity.reset();
    }
    activeName_ = active_ ? std::optional(programDisplayName(*active_)) : std::nullopt;
    activeCameraChanges_.emit();
}

void RoomReceiver::setCameraProgram(std::vector<std::string> identities,
                                    std::optional<std::string> primary,
                                    CameraTransition transition) {
    // An explicit choice of program replaces a return that failover still had pending.
    failover_.cancelReturn();
    std::vector<std::string> kept;
    for (auto& identity : identities) {
        // Keeps the order and drops repeats and cameras that cannot deliver: {A, B, A} with B
        // paused becomes {A}.
        if (canReceiveFrames(identity) && !contains(kept, identity)) {
            kept.push_back(std::move(identity));
        }
    }
    if (kept.empty()) {
        clearActiveCameraState();
        return;
    }
    // Taken before the program changes, so the transition starts from the old picture.
    std::optional<Image> shown = picture_.picture();
    // The primary must be one of the kept cameras; otherwise the first of them takes over.
    if (!primary || !contains(kept, *primary)) {
        primary = kept.front();
    }
    // Counted now because kept is moved away on the next line.
    const std::size_t count = kept.size();
    publishProgram(std::move(kept), std::move(primary));
    // activeName_ is set here, since publishProgram was given a primary.
    setStatus(count == 1 ? "Receiving " + *activeName_
                         : "Mixing " + std::to_string(count) + " cameras");
    picture_.beginTransition(transition, std::move(shown), [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->refreshProgramImage();
        }
    });
    refreshProgramImage();
    if (selectedCapture_) {
        const auto options = captureOptionsByIdentity.find(*active_);
        // The selected capture is cleared only when the active camera has a known option list
        // without it. A camera with no list yet leaves the selection alone.
        if (options != captureOptionsByIdentity.end() &&
            std::find(options->second.begin(), options->second.end(), *selectedCapture_) ==
                options->second.end()) {
            setSelectedCapture(std::nullopt);
        }
    }
    broadcastStageState();
}

void RoomReceiver::clearActiveCameraState() {
    publishProgram({}, std::nullopt);
    picture_.setPicture(std::nullopt);
    picture_.endTransition();
    broadcastStageState();
}

void RoomReceiver::syncFrameSinkRoles() {
    const auto inProgramSet = [this](const std::string& identity) {
        return compositor_.onProgram(identity, program_);
    };
    // With an active composition the cameras it shows are marked as shown, otherwise the program
    // list. handleParticipantLeft uses these marks to decide whether a departure is worth noting.
    if (compositor_.isActive()) {
        for (const auto& identity : compositor_.shownIdentities()) {
            departureTracker().markShown(identity);
        }
    } else {
        for (const auto& identity : program_) {
            departureTracker().markShown(identity);
        }
    }
    const auto shown = [&](const std::string& identity) {
        // A camera being recorded keeps the program role even when it is off program.
        return inProgramSet(identity) || (isRecordingCamera && isRecordingCamera(identity));
    };
    // A remote camera's sink asks the room client for the program or the standby layer.
    for (const auto& [identity, sink] : frameSinksByIdentity) {
        sink->setRole(shown(identity) ? RoomFrameSink::Role::program
                                      : RoomFrameSink::Role::standby);
    }
}

// MARK: The program picture

void RoomReceiver::refreshProgramImage(std::optional<double> at) {
    picture_.show(composedProgramImage(at));
}

// MARK: Stepping, zoom, deactivation

void RoomReceiver::stepCamera(int direction) {
    const auto cameras = orderedCameraIDs(true);
    if (cameras.empty()) {
        return;
    }
    // With no active camera, or one no longer in the list, stepping in either direction lands on
    // the first camera.
    const auto at = active_ ? std::find(cameras.begin(), cameras.end(), *active_) : cameras.end();
    std::size_t index = 0;
    if (at != cameras.end()) {
        const auto count = static_cast<std::ptrdiff_t>(cameras.size());
        // Adding count before the remainder keeps a backward step from going negative: with 3
        // cameras at index 0 and direction -1, (0 - 1 + 3) % 3 = 2.
        index = static_cast<std::size_t>(((at - cameras.begin()) + direction + count) % count);
    }
    const std::string& target = cameras[index];
    // A target that cannot deliver frames clears the program; the step does not search further.
    if (canReceiveFrames(target)) {
        setCameraProgram({target}, target, CameraTransition::cut);
    } else {
        clearActiveCameraState();
    }
}

void RoomReceiver::activateNextCamera() {
    stepCamera(1);
}

void RoomReceiver::activatePreviousCamera() {
    stepCamera(-1);
}

void RoomReceiver::setRemoteZoomScale(double scale) {
    if (scale != remoteZoomScale_) {
        publishChange();
        remoteZoomScale_ = scale;
    }
    // Sent even when the scale did not change, for example on zoomIn at the maximum.
    broadcastStageState();
}

void RoomReceiver::zoomIn() {
    setRemoteZoomScale(std::min(remoteZoomScale_ + zoomStep, zoomMax));
}

void RoomReceiver::zoomOut() {
    setRemoteZoomScale(std::max(remoteZoomScale_ - zoomStep, 1.0));
}

void RoomReceiver::deactivateCamera(std::string_view identity) {
    if (cameraRoleCoordinator.pinnedIdentity == identity) {
        cameraRoleCoordinator.pinnedIdentity.reset();
    }
    // A camera that was not the primary needs no switch, but its pin may have gone, so the state
    // is still sent.
    if (active_ != identity) {
        broadcastStageState();
        return;
    }
    // Only the first candidate other than the leaving camera is tried. If it cannot deliver frames
    // the program is cleared, and the loop returns either way.
    for (const auto& candidate : cameraRoleCoordinator.promotionOrder(orderedCameraIDs(true))) {
        if (candidate == identity) {
            continue;
        }
        if (canReceiveFrames(candidate)) {
            setCameraProgram({candidate}, candidate, CameraTransition::cut);
        } else {
            clearActiveCameraState();
        }
        return;
    }
    // No other camera: it stays on program.
    broadcastStageState();
}

// MARK: Recording size and stream health

std::optional<Size> RoomReceiver::recordingCanvasHint(std::string_view identity) const {
    if (identity.starts_with("clip:")) {
        return std::nullopt;
    }
    std::optional<Size> size;
    if (publishedDimensionsForTesting) {
        if (const auto found = publishedDimensionsForTesting->find(identity);
            found != publishedDimensionsForTesting->end()) {
            size = found->second;
        }
    }
    // The room client's publications answer here with their published width and height.
    if (!size) {
        return std::nullopt;
    }
    std::optional<int> rotation;
    if (const auto sink = frameSinksByIdentity.find(std::string(identity));
        sink != frameSinksByIdentity.end()) {
        rotation = sink->second->lastRotation();
    }
    // Frames turned by a quarter swap sides: 1920 x 1080 at 90 becomes 1080 x 1920. An empty
    // rotation equals neither value and leaves the size as published.
    if (rotation == 90 || rotation == 270) {
        std::swap(size->width, size->height);
    }
    return size;
}

}  // namespace lumetra
