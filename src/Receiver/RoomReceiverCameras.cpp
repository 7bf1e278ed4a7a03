#include "Diagnostics/EventLog.h"
#include "Receiver/RoomReceiver.h"

#include <algorithm>

namespace lumetra {

// MARK: The program picture

std::optional<Image> RoomReceiver::latestImage() const {
    return picture_.picture();
}

void RoomReceiver::setCompositionProgramIdentities(IdentitySet identities) {
    compositor_.setShownIdentities(std::move(identities));
}

bool RoomReceiver::hasProgramSignal() const {
    return picture_.hasSignal();
}

void RoomReceiver::setProgramFrameTap(const void* owner, std::function<void()> tap) {
    picture_.setFrameTap(owner, std::move(tap));
}

void RoomReceiver::removeProgramFrameTap(const void* owner) {
    picture_.removeFrameTap(owner);
}

// MARK: Playback identities

std::int64_t RoomReceiver::registerPlaybackIdentity(std::string_view identity,
                                                    std::string_view displayName,
                                                    bool promoteToActive) {
    const std::int64_t generation = playback_.beginRegistration(identity);
    const std::string key(identity);
    publishChange();
    if (playback_.add(identity)) {
        connectedIdentities_.insert(key);
        sourceStatusByIdentity[key] = SourceStatus::online();
        // The cameras of this computer register here until they have local sources of their
        // own: the recordings' telemetry hears of them joining.
        if (onCameraEvent && !key.starts_with("clip:")) {
            onCameraEvent({CameraEvent::Kind::join, key, "usb"});
        }
    }
    playback_.setDisplayName(key, displayName);
    if (promoteToActive) {
        if (canReceiveFrames(identity)) {
            setCameraProgram({key}, key, CameraTransition::dissolve);
        } else {
            clearActiveCameraState();
        }
    }
    return generation;
}

void RoomReceiver::unregisterPlaybackIdentity(std::string_view identity,
                                              std::optional<std::int64_t> generation) {
    // Registered again since the caller's registration: that newer one owns the identity.
    if (!playback_.retire(identity, generation)) {
        return;
    }
    publishChange();
    const auto removed = playback_.remove(identity);
    if (!removed) {
        return;
    }
    const std::string& key = *removed;
    connectedIdentities_.erase(key);
    sourceStatusByIdentity.erase(key);
    frames_.forget(key);
    compositor_.forgetCompositionPicture();
    // A primary kept named while the receiver is paused goes too.
    if (contains(program_, key) || active_ == key) {
        promoteNextAvailable(std::nullopt);
    }
}

std::optional<std::string> RoomReceiver::displayName(std::string_view identity) const {
    if (const auto local = localVideoSources.find(identity); local != localVideoSources.end()) {
        return local->second->displayName;
    }
    return playback_.displayName(identity);
}

void RoomReceiver::setDisplayName(std::string_view identity, std::string_view name) {
    const auto current = playback_.displayName(identity);
    if (!current || *current == name) {
        return;
    }
    publishChange();
    playback_.setDisplayName(identity, name);
    if (active_ == identity) {
        activeName_ = std::string(name);
    }
}

// MARK: Frame intake

void RoomReceiver::receiveFrame(const Image& image, std::string_view identity) {
    if (mode_ == Mode::paused) {
        return;
    }
    if (identity.starts_with("camera-") && store &&
        store->blockedIdentities().contains(std::string(identity))) {
        return;
    }
    // Paused cameras are not filtered here: a paused remote camera's track is gone already.
    if (!playback_.contains(identity) && !subscribedVideoTrackIdentities.contains(identity) &&
        !localVideoSources.contains(identity)) {
        return;
    }
    frames_.store(identity, image);
    const std::string& key = *frames_.storedIdentity(identity);
    if (const auto local = localVideoSources.find(key); local != localVideoSources.end()) {
        // The capture stamp is CLOCK_MONOTONIC seconds, as the uptime is.
        if (const auto captured = local->second->lastCapturePTS()) {
            local->second->latencyMeter().record(*captured, systemUptime());
        }
    }
    countFrame(key);
    if (recordingTap) {
        recordingTap(identity, image);
    }
    const double at = now();
    freshness.lastFrameAt[key] = at;
    const auto onProgram = [&] { return contains(program_, key); };
    bool refresh = onProgram();
    // A muted camera's frames do not lift its silence; its unmute lets the next one do so.
    if (!freshness.mutedAt.contains(key) && failover_.liftSilence(key)) {
        eventLog_->record("receiver", "camera frames resumed: " + key);
        if (refresh) {
            failover_.setProgramBlacked(false);
        }
    }
    if (freshness.isFresh(key, at) && failoverReturnApplies(key, at)) {
        eventLog_->record("receiver", "auto return to " + key);
        // The key lives in the image map, which the program change leaves alone.
        takeProgramForReturn(key);
        refresh = onProgram();
    }
    if (refresh) {
        refreshProgramImage(at);
    }
}

std::uint64_t RoomReceiver::frameVersion(std::string_view identity) const {
    return frames_.version(identity);
}

std::vector<RoomReceiver::LatestFrame> RoomReceiver::latestFrames() const {
    std::vector<LatestFrame> frames;
    for (const auto& identity : orderedCameraIDs(true)) {
        if (const Image* image = frames_.image(identity)) {
            frames.push_back({identity, *image, frames_.version(identity)});
        }
    }
    return frames;
}

std::optional<Size> RoomReceiver::latestFrameSize(std::string_view identity) const {
    return frames_.size(identity);
}

}  // namespace lumetra
