/*
 * Gives the show's interface its view of the shared LocalCameraReceiver by forwarding calls, and
 * adds one thing of its own, a frame rate. A repeating one-second timer on the main queue compares
 * the receiver's running frame count with the count at the previous tick. The rate is 0 until the
 * first tick has run.
 */
#include "Room/LocalShowReceiver.h"

#include "Recording/PlaybackTimeline.h"
#include "Room/LocalCameraReceiver.h"

namespace lumetra {

// The count starts at the receiver's present total, so the first tick does not report earlier
// frames as one second's worth.
LocalShowReceiver::LocalShowReceiver(std::shared_ptr<LocalCameraReceiver> receiver,
                                     MainQueue& mainQueue)
    : receiver_(std::move(receiver)), countedAtTick_(receiver_->framesReceived()) {
    // The callback holds a raw this, so it first checks the token, which expires together with
    // this object.
    ticker_ = mainQueue.scheduleRepeating(1.0, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) {
            tick();
        }
    });
}

void LocalShowReceiver::tick() {
    const std::uint64_t count = receiver_->framesReceived();
    // The timer's period is one second, so the difference is already frames per second: 120 at the
    // last tick and 150 now give 30.
    fps_ = static_cast<double>(count - countedAtTick_);
    countedAtTick_ = count;
}

ShowReceiver::Mode LocalShowReceiver::mode() const {
    return receiver_->mode() == LocalCameraReceiver::Mode::paused ? Mode::paused : Mode::running;
}

void LocalShowReceiver::pause() {
    receiver_->pause();
}

void LocalShowReceiver::resume() {
    receiver_->resume();
}

std::uint64_t LocalShowReceiver::framesReceived() const {
    return receiver_->framesReceived();
}

std::vector<std::string> LocalShowReceiver::orderedCameraIDs(bool includePlayback) const {
    auto identities = receiver_->orderedCameraIDs();
    // Recordings played back as cameras are offered to no picker, command or director.
    return includePlayback ? identities
                           : PlaybackTimeline::withoutPlaybackIdentities(std::move(identities));
}

std::optional<std::string> LocalShowReceiver::playbackDisplayName(
    const std::string& identity) const {
    return receiver_->displayName(identity);
}

std::optional<Size> LocalShowReceiver::recordingCanvasHint(const std::string& identity) const {
    return receiver_->latestFrameSize(identity);
}

std::optional<std::string> LocalShowReceiver::activeCameraIdentity() const {
    return receiver_->activeIdentity();
}

bool LocalShowReceiver::canReceiveFrames(std::string_view identity) const {
    return receiver_->canReceiveFrames(identity);
}

void LocalShowReceiver::setCameraProgram(std::vector<std::string> identities, std::string primary,
                                         CameraTransition) {
    // Local cameras switch by cut.
    receiver_->setCameraProgram(std::move(identities), std::move(primary));
}

void LocalShowReceiver::clearActiveCameraState() {
    receiver_->clearActiveCameraState();
}

}  // namespace lumetra
