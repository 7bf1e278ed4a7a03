/*
 * Keeps a receiver's list of local cameras, takes in their frames and decides which cameras make
 * up the program. A camera has to be registered before its frames count, since frames from an
 * unknown identity are dropped. Mixing, stepping and toggling each build a new list and hand it to
 * setCameraProgram, which filters it; removal and failover build theirs and go straight to
 * publishProgram. Both ways end in publishProgram, which writes program_, active_ and activeName_
 * together and then signals the change.
 */
#include "Room/LiveKitReceiver.h"

#include "Recording/PlaybackTimeline.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

// Added or subtracted once per zoom call, so 1.0 goes to 1.15 and then to about 1.3.
constexpr double zoomStep = 0.15;
constexpr double zoomMax = 3.0;

}  // namespace

// The pointer aims into the cameras_ vector, so adding or erasing a camera can leave it dangling;
// look the camera up again after such a change. An unknown identity gives null.
LiveKitReceiver::LocalCamera* LiveKitReceiver::findCamera(std::string_view identity) {
    auto found = std::find_if(cameras_.begin(), cameras_.end(), [&](const LocalCamera& camera) {
        return camera.identity == identity;
    });
    return found == cameras_.end() ? nullptr : &*found;
}

// The cast selects the non-const overload, which only searches, and the result is const again for
// the caller.
const LiveKitReceiver::LocalCamera* LiveKitReceiver::findCamera(std::string_view identity) const {
    return const_cast<LiveKitReceiver*>(this)->findCamera(identity);
}

// MARK: The program picture

std::optional<Image> LiveKitReceiver::latestImage() const {
    // No active camera, or an active one without an entry in cameras_, means no picture.
    const LocalCamera* camera = active_ ? findCamera(*active_) : nullptr;
    return camera ? camera->latest : std::nullopt;
}

// Slots count from 1 in cameras_ order, paused cameras included, so slot 1 reads index 0. Slot 0
// has to be refused before the subtraction, which would wrap to a huge index.
std::optional<Image> LiveKitReceiver::latestImage(int slot) const {
    if (slot < 1 || static_cast<std::size_t>(slot) > cameras_.size()) {
        return std::nullopt;
    }
    return cameras_[static_cast<std::size_t>(slot) - 1].latest;
}

std::optional<Image> LiveKitReceiver::renderComposition(const CameraComposition&,
                                                        const SlotSelections&, Effect*) {
    return std::nullopt;
}

void LiveKitReceiver::setCompositionProgramIdentities(IdentitySet identities) {
    compositionIDs_ = std::move(identities);
}

bool LiveKitReceiver::hasProgramSignal() const {
    return latestImage().has_value();
}

// There is one tap per owner, so setting a second one replaces the first. The pointer serves only
// as a map key and is not dereferenced.
void LiveKitReceiver::setProgramFrameTap(const void* owner, std::function<void()> tap) {
    programFrameTaps_[owner] = std::move(tap);
}

void LiveKitReceiver::removeProgramFrameTap(const void* owner) {
    programFrameTaps_.erase(owner);
}

// MARK: Playback identities

std::int64_t LiveKitReceiver::registerPlaybackIdentity(std::string_view identity,
                                                       std::string_view displayName,
                                                       bool promoteToActive) {
    // A known identity gets a new number too. The caller can pass it to
    // unregisterPlaybackIdentity, so that a late unregister does not remove a newer registration.
    const std::int64_t registration = ++nextPlaybackGeneration_;
    std::erase(retiredPlaybackIdentities_, identity);
    publishChange();
    playbackIdentities_.emplace(identity);
    connectedIdentities_.emplace(identity);
    // A known camera keeps its place in the list, its last picture and its frame version, and
    // raises no join event.
    if (LocalCamera* camera = findCamera(identity)) {
        camera->displayName = displayName;
        camera->registration = registration;
    } else {
        cameras_.push_back({std::string(identity), std::string(displayName), registration, {}});
        if (onCameraEvent) {
            onCameraEvent({CameraEvent::Kind::join, std::string(identity), "usb"});
        }
    }
    if (promoteToActive) {
        // Promotion skips setCameraProgram and replaces the whole program, a mix included, with
        // this one camera.
        publishProgram({std::string(identity)}, std::string(identity));
    }
    return registration;
}

// With a generation given, only the matching registration is removed: if registering returned 4
// and then 5, a call with 4 does nothing and a call with 5 removes the camera. Without a
// generation the removal is unconditional.
void LiveKitReceiver::unregisterPlaybackIdentity(std::string_view identity,
                                                 std::optional<std::int64_t> generation) {
    const LocalCamera* camera = findCamera(identity);
    // Registered again since the caller's registration: that newer one stays.
    if (generation && camera && camera->registration != *generation) {
        return;
    }
    // Erasing before appending keeps the identity in the list once, at the end as the newest.
    std::erase(retiredPlaybackIdentities_, identity);
    retiredPlaybackIdentities_.emplace_back(identity);
    if (retiredPlaybackIdentities_.size() > retiredCapacity) {
        // Drops the oldest entries from the front until retiredCapacity of them remain.
        retiredPlaybackIdentities_.erase(retiredPlaybackIdentities_.begin(),
                                         retiredPlaybackIdentities_.end() - retiredCapacity);
    }
    publishChange();
    playbackIdentities_.erase(std::string(identity));
    connectedIdentities_.erase(std::string(identity));
    pausedIdentities_.erase(std::string(identity));
    std::erase_if(cameras_, [&](const LocalCamera& c) { return c.identity == identity; });
    // Edited as a copy, because publishProgram replaces the list and the active camera together.
    auto program = program_;
    const bool wasProgram = std::erase(program, identity) > 0;
    if (wasProgram || active_ == identity) {
        // Losing the active camera passes its role to the first one left: {a, b} with b active
        // becomes {a} with a active. Losing another member leaves the active camera as it is.
        auto primary = active_ == identity
                           ? (program.empty() ? std::nullopt : std::optional(program.front()))
                           : active_;
        publishProgram(std::move(program), std::move(primary));
    }
}

std::optional<std::string> LiveKitReceiver::displayName(std::string_view identity) const {
    const LocalCamera* camera = findCamera(identity);
    return camera ? std::optional(camera->displayName) : std::nullopt;
}

void LiveKitReceiver::setDisplayName(std::string_view identity, std::string_view name) {
    LocalCamera* camera = findCamera(identity);
    if (camera == nullptr || camera->displayName == name) {
        return;
    }
    publishChange();
    camera->displayName = name;
    // activeName_ is a stored copy, so a rename of the active camera has to reach it here too.
    if (active_ == identity) {
        activeName_ = std::string(name);
    }
}

// MARK: Frame intake

void LiveKitReceiver::receiveFrame(const Image& image, std::string_view identity) {
    LocalCamera* camera = findCamera(identity);
    // Frames from unknown cameras, and frames that arrive while the receiver is paused, are
    // dropped before a counter moves.
    if (camera == nullptr || mode_ == Mode::paused) {
        return;
    }
    ++framesReceived_;
    // Rises with each stored frame, so a reader can tell a new picture from one it has already
    // seen.
    ++camera->frameVersion;
    // Stored ahead of the taps, so a program tap that reads latestImage gets this frame.
    camera->latest = image;
    freshness.lastFrameAt[camera->identity] = now();
    countFrame(camera->identity);
    if (recordingTap) {
        recordingTap(identity, image);
    }
    // The recording tap has had the frame by now, whichever camera sent it. Program taps run for
    // the active camera alone, not for the other members of a mix.
    if (active_ != identity) {
        return;
    }
    // A tap may add or remove taps: walk the owners as they were, each looked up again. The
    // list keeps its capacity, so steady frames allocate nothing.
    tapOwners_.clear();
    for (const auto& entry : programFrameTaps_) {
        tapOwners_.push_back(entry.first);
    }
    for (const void* owner : tapOwners_) {
        if (auto found = programFrameTaps_.find(owner); found != programFrameTaps_.end()) {
            found->second();
        }
    }
}

std::uint64_t LiveKitReceiver::frameVersion(std::string_view identity) const {
    const LocalCamera* camera = findCamera(identity);
    return camera ? camera->frameVersion : 0;
}

std::vector<LiveKitReceiver::LatestFrame> LiveKitReceiver::latestFrames() const {
    std::vector<LatestFrame> frames;
    for (const auto& camera : cameras_) {
        if (camera.latest) {
            frames.push_back({camera.identity, *camera.latest, camera.frameVersion});
        }
    }
    return frames;
}

std::optional<Size> LiveKitReceiver::latestFrameSize(std::string_view identity) const {
    const LocalCamera* camera = findCamera(identity);
    if (camera == nullptr || !camera->latest) {
        return std::nullopt;
    }
    const auto extent = camera->latest->extent();
    return Size{extent.width, extent.height};
}

// MARK: The program camera set

bool LiveKitReceiver::canReceiveFrames(std::string_view identity) const {
    // Refusals come first: a blocked or paused camera is turned down even if it is registered or
    // subscribed. The block list is consulted only for identities with this prefix, and only when
    // a store is set.
    if (identity.starts_with("camera-") && store &&
        store->blockedIdentities().contains(std::string(identity))) {
        return false;
    }
    if (pausedIdentities_.contains(identity)) {
        return false;
    }
    // From here one sign is enough: a playback registration, a subscribed video track or an online
    // status.
    if (playbackIdentities_.contains(identity)) {
        return true;
    }
    if (subscribedVideoTrackIdentities.contains(std::string(identity))) {
        return true;
    }
    const auto status = sourceStatusByIdentity.find(std::string(identity));
    return status != sourceStatusByIdentity.end() && status->second.is(SourceStatus::Case::online);
}

// Leaves out paused cameras and keeps cameras_ order, which decides who comes first in failover.
std::vector<std::string> LiveKitReceiver::orderedCameraIDs() const {
    std::vector<std::string> ids;
    for (const auto& camera : cameras_) {
        if (!pausedIdentities_.contains(camera.identity)) {
            ids.push_back(camera.identity);
        }
    }
    return ids;
}

std::vector<std::string> LiveKitReceiver::orderedCameraIDs(bool includePlayback) const {
    auto identities = orderedCameraIDs();
    return includePlayback ? identities
                           : PlaybackTimeline::withoutPlaybackIdentities(std::move(identities));
}

std::vector<std::string> LiveKitReceiver::orderedCameraIDsIncludingPaused() const {
    std::vector<std::string> ids;
    for (const auto& camera : cameras_) {
        ids.push_back(camera.identity);
    }
    return ids;
}

// Does no filtering, so callers must pass a primary that belongs to the list, or none with an
// empty list. The signal is emitted last, so that its listeners find all three fields already
// matching.
void LiveKitReceiver::publishProgram(std::vector<std::string> identities,
                                     std::optional<std::string> primary) {
    publishChange();
    program_ = std::move(identities);
    active_ = std::move(primary);
    // Reads active_ after its assignment. A camera without a local entry goes by its identity.
    activeName_ = active_ ? std::optional(displayName(*active_).value_or(*active_)) : std::nullopt;
    activeCameraChanges_.emit();
}

// Puts the request in order before publishing it. {a, b} with primary c becomes {c, a, b}; if c
// cannot receive frames, the result is {a, b} with a as primary. A repeated identity keeps its
// first position, and a request with no usable camera clears the program.
void LiveKitReceiver::setCameraProgram(std::vector<std::string> identities,
                                       std::optional<std::string> primary, CameraTransition) {
    failoverReturn.reset();
    if (!primary && !identities.empty()) {
        primary = identities.front();
    }
    if (primary && std::find(identities.begin(), identities.end(), *primary) == identities.end()) {
        identities.insert(identities.begin(), *primary);
    }
    std::vector<std::string> kept;
    for (auto& identity : identities) {
        if (canReceiveFrames(identity) &&
            std::find(kept.begin(), kept.end(), identity) == kept.end()) {
            kept.push_back(std::move(identity));
        }
    }
    if (kept.empty()) {
        clearActiveCameraState();
        return;
    }
    // The filter above may have dropped the primary, so its membership is checked again.
    if (!primary || std::find(kept.begin(), kept.end(), *primary) == kept.end()) {
        primary = kept.front();
    }
    // A pin lasts only as long as the pinned camera is also the primary.
    if (cameraRoleCoordinator.pinnedIdentity && cameraRoleCoordinator.pinnedIdentity != primary) {
        cameraRoleCoordinator.pinnedIdentity.reset();
    }
    // Every change is a cut until the program camera's issue runs dissolves and flashes.
    const std::size_t count = kept.size();
    // kept is moved away here, hence the count taken beforehand. The status text below needs the
    // activeName_ that this call sets.
    publishProgram(std::move(kept), std::move(primary));
    setStatus(count == 1 ? "Receiving " + *activeName_
                         : "Mixing " + std::to_string(count) + " cameras");
    syncFrameSinkRoles();
    broadcastStageState();
}

// Releases the pin along with the program. The signal and the broadcast go out even if no camera
// was active.
void LiveKitReceiver::clearActiveCameraState() {
    cameraRoleCoordinator.pinnedIdentity.reset();
    publishProgram({}, std::nullopt);
    syncFrameSinkRoles();
    broadcastStageState();
}

// The first usable camera becomes primary: {a, b} with a paused gives b. If none is usable, the
// empty list makes setCameraProgram clear the program.
void LiveKitReceiver::setCameraMix(std::vector<std::string> identities,
                                   CameraTransition transition) {
    std::erase_if(identities, [&](const std::string& id) { return !canReceiveFrames(id); });
    std::optional<std::string> primary =
        identities.empty() ? std::nullopt : std::optional(identities.front());
    setCameraProgram(std::move(identities), std::move(primary), transition);
}

void LiveKitReceiver::toggleCameraInMix(std::string_view identity) {
    auto program = program_;
    if (std::erase(program, identity) == 0) {
        program.emplace_back(identity);
    }
    auto primary = active_;
    // A removed primary must be replaced here, because setCameraProgram would insert a missing
    // primary at the front again and undo the removal.
    if (!primary || std::find(program.begin(), program.end(), *primary) == program.end()) {
        primary = program.empty() ? std::nullopt : std::optional(program.front());
    }
    setCameraProgram(std::move(program), std::move(primary));
}

// A paused identity is accepted even without a local entry, so it can still be resumed.
void LiveKitReceiver::togglePauseCamera(std::string_view identity) {
    if (findCamera(identity) == nullptr && !pausedIdentities_.contains(identity)) {
        return;
    }
    publishChange();
    const std::string id(identity);
    compositionRenderCache.reset();
    // Resuming subscribes the camera again but does not return it to the program.
    if (pausedIdentities_.erase(id) > 0) {
        subscribeRemotePublications(id);
        broadcastStageState();
        return;
    }
    // Has to come before promoteNextAvailable, whose candidates leave out paused cameras.
    pausedIdentities_.emplace(identity);
    if (subscribedTracks.contains(id)) {
        unsubscribeRemotePublications(id, true);
    }
    if (std::find(program_.begin(), program_.end(), identity) != program_.end() ||
        active_ == identity) {
        promoteNextAvailable(id);
    }
    broadcastStageState();
}

std::vector<std::string> LiveKitReceiver::failoverCandidates() const {
    return orderedCameraIDs();
}

// Takes out the failed camera and keeps the rest of the mix: {a, b} with a failing gives {b} with
// b active. Only an emptied program looks for a replacement, the first unpaused camera other than
// the failed one; without a candidate it stays empty.
void LiveKitReceiver::promoteNextAvailable(std::optional<std::string> failedCamera) {
    auto program = program_;
    if (failedCamera) {
        std::erase(program, *failedCamera);
    }
    std::optional<std::string> primary = active_;
    if (failedCamera && primary == failedCamera) {
        primary.reset();
    }
    if (program.empty()) {
        // The next camera that delivers frames takes over, if any.
        for (const auto& candidate : failoverCandidates()) {
            if (candidate != failedCamera) {
                program = {candidate};
                break;
            }
        }
    }
    if (!primary && !program.empty()) {
        primary = program.front();
    }
    // Read before the move in the next call, after which program can no longer be asked.
    const bool emptied = program.empty();
    publishProgram(std::move(program), std::move(primary));
    if (emptied) {
        if (isConnected_) {
            setStatus("Connected");
        }
        broadcastStageState();
    }
}

bool LiveKitReceiver::shouldPromoteArrivingCamera(std::string_view identity) const {
    // An arriving camera takes an empty program; the program camera's issue adds the roles.
    return !active_ && canReceiveFrames(identity);
}

void LiveKitReceiver::stepCamera(int direction) {
    const auto cameras = orderedCameraIDs(false);
    if (cameras.empty()) {
        return;
    }
    // An active camera outside this list counts as not found. Stepping then begins at the first
    // camera going forward, or at the last going back.
    auto at = active_ ? std::find(cameras.begin(), cameras.end(), *active_) : cameras.end();
    std::size_t index = 0;
    if (at != cameras.end()) {
        const auto count = static_cast<std::ptrdiff_t>(cameras.size());
        // Adding count keeps the remainder from going negative: with 3 cameras, one step back from
        // index 0 gives (0 - 1 + 3) % 3 = 2. That holds for directions down to -count; the callers
        // here pass 1 and -1.
        index = static_cast<std::size_t>(((at - cameras.begin()) + direction + count) % count);
    } else if (direction < 0) {
        index = cameras.size() - 1;
    }
    setCameraProgram({cameras[index]}, cameras[index]);
}

void LiveKitReceiver::activateNextCamera() {
    stepCamera(1);
}

void LiveKitReceiver::activatePreviousCamera() {
    stepCamera(-1);
}

// Clamps to the range 1.0 to zoomMax and publishes only a real change: a step up from 2.95 lands
// on 3.0, and a further one publishes nothing.
void LiveKitReceiver::setRemoteZoomScale(double scale) {
    scale = std::clamp(scale, 1.0, zoomMax);
    if (scale != remoteZoomScale_) {
        publishChange();
        remoteZoomScale_ = scale;
    }
}

// Broadcasts even at the limit, where the scale itself stays the same.
void LiveKitReceiver::zoomIn() {
    setRemoteZoomScale(remoteZoomScale_ + zoomStep);
    broadcastStageState();
}

void LiveKitReceiver::zoomOut() {
    setRemoteZoomScale(remoteZoomScale_ - zoomStep);
    broadcastStageState();
}

void LiveKitReceiver::deactivateCamera(std::string_view identity) {
    if (std::find(program_.begin(), program_.end(), identity) == program_.end()) {
        return;
    }
    auto program = program_;
    std::erase(program, identity);
    if (program.empty()) {
        clearActiveCameraState();
        return;
    }
    // With no primary given, setCameraProgram picks the first remaining camera. Passing the
    // removed identity instead would put it back in the program.
    setCameraProgram(std::move(program), active_ == identity ? std::nullopt : active_);
}

}  // namespace lumetra
