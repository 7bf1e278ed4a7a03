/*
 * Manages a set of local cameras: their registration, latest pictures, pause state and the program
 * chosen from them. Registering gives a camera its place in cameras_; receiveFrame then updates
 * that entry and, for the active camera, runs the program taps. Selecting, pausing and
 * unregistering change program_ and active_, and these methods keep the active camera a member of
 * the program. Listeners hear of general changes through publishChange and of program changes
 * through activeCameraChanges_. Pausing the whole receiver is separate from pausing one camera.
 */
#include "Room/LocalCameraReceiver.h"

#include <algorithm>

namespace lumetra {

// Gives null for an unknown identity. The pointer is good only until cameras_ next grows or
// shrinks.
LocalCameraReceiver::Camera* LocalCameraReceiver::find(std::string_view identity) {
    auto found = std::find_if(cameras_.begin(), cameras_.end(),
                              [&](const Camera& camera) { return camera.identity == identity; });
    return found == cameras_.end() ? nullptr : &*found;
}

const LocalCameraReceiver::Camera* LocalCameraReceiver::find(std::string_view identity) const {
    return const_cast<LocalCameraReceiver*>(this)->find(identity);
}

std::optional<Image> LocalCameraReceiver::latestImage() const {
    const Camera* camera = active_ ? find(*active_) : nullptr;
    return camera ? camera->latest : std::nullopt;
}

// Slot numbers start at 1 and follow cameras_ order, so slot 2 reads index 1. A slot below 1 or
// past the last camera has no picture.
std::optional<Image> LocalCameraReceiver::latestImage(int slot) const {
    if (slot < 1 || static_cast<std::size_t>(slot) > cameras_.size()) {
        return std::nullopt;
    }
    return cameras_[static_cast<std::size_t>(slot) - 1].latest;
}

std::optional<Image> LocalCameraReceiver::renderComposition(const CameraComposition&,
                                                            const SlotSelections&, Effect*) {
    return std::nullopt;
}

void LocalCameraReceiver::setCompositionProgramIdentities(IdentitySet identities) {
    compositionIDs_ = std::move(identities);
}

bool LocalCameraReceiver::hasProgramSignal() const {
    return latestImage().has_value();
}

void LocalCameraReceiver::setProgramFrameTap(const void* owner, std::function<void()> tap) {
    // A second tap from the same owner replaces its first.
    taps_[owner] = std::move(tap);
}

void LocalCameraReceiver::removeProgramFrameTap(const void* owner) {
    taps_.erase(owner);
}

std::int64_t LocalCameraReceiver::registerPlaybackIdentity(std::string_view identity,
                                                           std::string_view displayName,
                                                           bool promoteToActive) {
    // Rises on a repeated registration as well, which lets unregisterPlaybackIdentity tell an old
    // caller from the current one.
    const std::int64_t registration = ++lastRegistration_;
    std::erase(retired_, identity);
    playback_.emplace(identity);
    // Registering again updates the entry in place: list position and last picture stay, and no
    // join event is raised.
    if (Camera* camera = find(identity)) {
        camera->displayName = displayName;
        camera->registration = registration;
    } else {
        cameras_.push_back({std::string(identity), std::string(displayName), registration, {}});
        if (onCameraEvent) {
            onCameraEvent({CameraEvent::Kind::join, std::string(identity), "usb"});
        }
    }
    publishChange();
    // A promoted camera becomes the entire program, and a mix that was running is dropped.
    if (promoteToActive) {
        active_ = std::string(identity);
        program_ = {std::string(identity)};
        activeCameraChanges_.emit();
    }
    return registration;
}

// A caller holding registration 1 cannot remove a camera that has since been registered as 2.
// Passing no generation removes it whatever its number.
void LocalCameraReceiver::unregisterPlaybackIdentity(std::string_view identity,
                                                     std::optional<std::int64_t> generation) {
    const Camera* camera = find(identity);
    // Registered again since the caller's registration: that newer one stays.
    if (generation && camera && camera->registration != *generation) {
        return;
    }
    // Taking out an earlier entry first avoids duplicates and moves the identity to the newest
    // position.
    std::erase(retired_, identity);
    retired_.emplace_back(identity);
    if (retired_.size() > retiredCapacity) {
        // Trims from the front, where the oldest identities are.
        retired_.erase(retired_.begin(), retired_.end() - retiredCapacity);
    }
    publishChange();
    playback_.erase(std::string(identity));
    paused_.erase(std::string(identity));
    std::erase_if(cameras_, [&](const Camera& c) { return c.identity == identity; });
    const bool wasProgram = std::erase(program_, identity) > 0;
    // The camera has already left program_, so front() is one of those remaining: {a, b} with a
    // active ends as {b} with b active, and {a} ends with none.
    if (active_ == identity) {
        active_ = program_.empty() ? std::nullopt : std::optional(program_.front());
    }
    if (wasProgram) {
        activeCameraChanges_.emit();
    }
}

void LocalCameraReceiver::receiveFrame(const Image& image, std::string_view identity) {
    Camera* camera = find(identity);
    // An unknown camera or a paused receiver drops the frame without counting it.
    if (camera == nullptr || mode_ == Mode::paused) {
        return;
    }
    ++framesReceived_;
    ++camera->frameVersion;
    // Must be set before the taps below run, or a tap that reads latestImage would get the
    // previous frame.
    camera->latest = image;
    if (recordingTap) {
        recordingTap(identity, image);
    }
    // Frames of the other cameras in a mix are stored and recorded but trigger no program tap.
    if (active_ != identity) {
        return;
    }
    // A tap may add or remove taps: walk the owners as they were, each looked up again. The
    // list keeps its capacity, so steady frames allocate nothing.
    tapOwners_.clear();
    for (const auto& entry : taps_) {
        tapOwners_.push_back(entry.first);
    }
    for (const void* owner : tapOwners_) {
        if (auto found = taps_.find(owner); found != taps_.end()) {
            found->second();
        }
    }
}

std::optional<std::string> LocalCameraReceiver::displayName(std::string_view identity) const {
    const Camera* camera = find(identity);
    return camera ? std::optional(camera->displayName) : std::nullopt;
}

void LocalCameraReceiver::setDisplayName(std::string_view identity, std::string_view name) {
    Camera* camera = find(identity);
    if (camera == nullptr || camera->displayName == name) {
        return;
    }
    publishChange();
    camera->displayName = name;
}

// Considers only the camera's own pause; pausing the whole receiver does not change the answer.
bool LocalCameraReceiver::canReceiveFrames(std::string_view identity) const {
    return find(identity) != nullptr && !paused_.contains(identity);
}

std::vector<std::string> LocalCameraReceiver::orderedCameraIDs() const {
    std::vector<std::string> ids;
    for (const auto& camera : cameras_) {
        if (!paused_.contains(camera.identity)) {
            ids.push_back(camera.identity);
        }
    }
    return ids;
}

std::vector<std::string> LocalCameraReceiver::orderedCameraIDsIncludingPaused() const {
    std::vector<std::string> ids;
    for (const auto& camera : cameras_) {
        ids.push_back(camera.identity);
    }
    return ids;
}

// Makes sure the primary is in the list: {b} with primary a becomes {a, b}, and {a, b} with no
// primary makes a active. An empty list without a primary leaves no program.
void LocalCameraReceiver::setCameraProgram(std::vector<std::string> identities,
                                           std::optional<std::string> primary) {
    publishChange();
    if (!primary && !identities.empty()) {
        primary = identities.front();
    }
    if (primary && std::find(identities.begin(), identities.end(), *primary) == identities.end()) {
        identities.insert(identities.begin(), *primary);
    }
    program_ = std::move(identities);
    active_ = std::move(primary);
    activeCameraChanges_.emit();
}

void LocalCameraReceiver::clearActiveCameraState() {
    publishChange();
    program_.clear();
    active_.reset();
    activeCameraChanges_.emit();
}

// An identity that is paused but no longer registered still passes this check, so its pause can be
// lifted.
void LocalCameraReceiver::togglePauseCamera(std::string_view identity) {
    if (find(identity) == nullptr && !paused_.contains(identity)) {
        return;
    }
    publishChange();
    // Unpausing ends here and leaves the program as it is.
    if (paused_.erase(std::string(identity)) > 0) {
        return;
    }
    paused_.emplace(identity);
    // The erase stands first so that it runs in each case. A camera outside the program needs no
    // new selection and no program signal.
    if (std::erase(program_, identity) == 0 && active_ != identity) {
        return;
    }
    if (active_ == identity) {
        active_.reset();
    }
    if (program_.empty()) {
        // The next camera that delivers frames takes over, if any.
        const auto next = orderedCameraIDs();
        // The paused camera is already in paused_, so it cannot be picked again: with cameras a
        // and b and program {a}, pausing a gives {b}. If none is left, the program stays empty.
        if (!next.empty()) {
            program_ = {next.front()};
        }
    }
    // Covers both a replacement camera and the rest of a mix whose active camera was paused.
    if (!active_ && !program_.empty()) {
        active_ = program_.front();
    }
    activeCameraChanges_.emit();
}

// Dropping the pictures leaves latestImage and hasProgramSignal empty-handed until a frame arrives
// after resume. The program and the frame versions are kept.
void LocalCameraReceiver::pause() {
    if (mode_ == Mode::paused) {
        return;
    }
    publishChange();
    mode_ = Mode::paused;
    for (auto& camera : cameras_) {
        camera.latest.reset();
    }
}

// Restores no pictures; each camera shows one again with its next frame.
void LocalCameraReceiver::resume() {
    if (mode_ == Mode::running) {
        return;
    }
    publishChange();
    mode_ = Mode::running;
}

// An unknown camera reads as 0.
std::uint64_t LocalCameraReceiver::frameVersion(std::string_view identity) const {
    const Camera* camera = find(identity);
    return camera ? camera->frameVersion : 0;
}

// Cameras without a picture are skipped, so the result can be shorter than cameras_ and its
// indexes do not match slots.
std::vector<LocalCameraReceiver::LatestFrame> LocalCameraReceiver::latestFrames() const {
    std::vector<LatestFrame> frames;
    for (const auto& camera : cameras_) {
        if (camera.latest) {
            frames.push_back({camera.identity, *camera.latest, camera.frameVersion});
        }
    }
    return frames;
}

// Gives no size for an unknown camera or one without a stored picture, which includes every camera
// right after pause().
std::optional<Size> LocalCameraReceiver::latestFrameSize(std::string_view identity) const {
    const Camera* camera = find(identity);
    if (camera == nullptr || !camera->latest) {
        return std::nullopt;
    }
    const auto extent = camera->latest->extent();
    return Size{extent.width, extent.height};
}

}  // namespace lumetra
