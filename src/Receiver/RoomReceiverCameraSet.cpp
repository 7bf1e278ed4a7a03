/*
 * Edits which cameras are mixed, paused, renamed or known at all, and brings the program into
 * line. The mix methods build a new list and hand it to setCameraProgram, while losing the last
 * mixed camera, the primary or a deleted program camera goes to promoteNextAvailable. Pause and
 * delete drop the camera's frame and the composition picture before that choice, so it is made
 * from the updated state.
 */
#include "Platform/Runtime/Log.h"
#include "Receiver/RoomReceiver.h"
#include "RoomFront/RoomServiceClient.h"

#include <algorithm>

namespace lumetra {

// MARK: The mix

void RoomReceiver::setCameraMix(std::vector<std::string> identities, CameraTransition transition) {
    // Cameras that cannot deliver frames are dropped first, so the primary is the first usable
    // one: for [A, B] with A unavailable it is B. If none is left, an empty program without a
    // primary is set.
    std::erase_if(identities, [&](const std::string& id) { return !canReceiveFrames(id); });
    std::optional<std::string> primary =
        identities.empty() ? std::nullopt : std::optional(identities.front());
    setCameraProgram(std::move(identities), std::move(primary), transition);
}

void RoomReceiver::toggleCameraInMix(std::string_view identity) {
    if (!canReceiveFrames(identity)) {
        return;
    }
    auto program = program_;
    if (contains(program, identity)) {
        std::erase(program, identity);
        if (program.empty()) {
            // No camera is excluded here, so switching off the last member can bring the same one
            // back if it heads the candidates.
            promoteNextAvailable(std::nullopt);
            return;
        }
    } else {
        // A primary can stay named while the program is empty. It joins first, so adding B beside
        // a named A gives [A, B].
        if (program.empty() && active_) {
            program.push_back(*active_);
        }
        program.emplace_back(identity);
    }
    // The primary stays while it is still in the mix. Taking A out of [A, B] makes B primary;
    // front() is valid because the empty case returned above.
    auto primary =
        active_ && contains(program, *active_) ? active_ : std::optional(program.front());
    setCameraProgram(std::move(program), std::move(primary), CameraTransition::dissolve);
}

// MARK: Pause of one camera

void RoomReceiver::togglePauseCamera(std::string_view identity) {
    const std::string key(identity);
    if (pausedIdentities_.contains(key)) {
        publishChange();
        pausedIdentities_.erase(key);
        compositor_.forgetCompositionPicture();
        if (mode_ == Mode::paused) {
            resume();
        } else if (playback_.contains(key)) {
            sourceStatusByIdentity[key] = SourceStatus::online();
        } else if (const auto local = localVideoSources.find(key);
                   local != localVideoSources.end()) {
            local->second->start();
        }
        // A remote camera's publications are subscribed again.
        subscribeRemotePublications(key);
        broadcastStageState();
        return;
    }
    // Only cameras the receiver knows can be paused.
    if (!canReceiveFrames(key) && !connectedIdentities_.contains(key)) {
        return;
    }
    publishChange();
    pausedIdentities_.insert(key);
    // A remote camera's publications are unsubscribed (the participant stays connected) and a
    // local source stops: either way its picture goes.
    if (subscribedTracks.contains(key)) {
        unsubscribeRemotePublications(key, true);
    }
    if (const auto local = localVideoSources.find(key); local != localVideoSources.end()) {
        local->second->stop();
    }
    // Without this entry, receiveFrame drops a late frame of a remote camera that is neither
    // playback nor a local source.
    subscribedVideoTrackIdentities.erase(key);
    frames_.forget(key);
    compositor_.forgetCompositionPicture();
    sourceStatusByIdentity[key] = SourceStatus::paused();
    if (active_ == key) {
        // Passing no failed camera means that no automatic return to the paused one is armed.
        promoteNextAvailable(std::nullopt);
        return;
    }
    broadcastStageState();
}

// MARK: Rename and forget

void RoomReceiver::updateCameraMetadata(const std::string& identity, const std::string& displayName,
                                        const std::vector<std::string>& tags) {
    if (store) {
        store->updateMetadata(identity, displayName, tags);
    }
    compositor_.forgetCompositionPicture();
    if (const auto local = localVideoSources.find(identity); local != localVideoSources.end()) {
        // The name is read back after the store update, so the source shows what the store holds;
        // without a store or slot it shows the identity.
        const auto* slot = store ? store->slot(identity) : nullptr;
        local->second->displayName = slot ? slot->displayName : identity;
    }
    if (active_ == identity) {
        const auto* slot = store ? store->slot(identity) : nullptr;
        publishChange();
        activeName_ = slot ? slot->displayName : identity;
    }
}

void RoomReceiver::deleteCamera(const std::string& identity) {
    noteCameraHealthForgotten(identity);
    const auto* slot = store ? store->slot(identity) : nullptr;
    // Copied now because the slot is removed below, while the closing status still needs the name.
    const std::string name = slot ? slot->displayName : identity;
    publishChange();
    usbMerge.rows.erase(identity);
    if (const auto local = localVideoSources.find(identity); local != localVideoSources.end()) {
        // The copied pointer stays usable after the map entry is erased, so the source stops once
        // it is no longer listed.
        const auto source = local->second;
        localVideoSources.erase(local);
        localDevices_.forget(identity);
        source->stop();
        refreshUSBHubSharing();
    }
    subscribedVideoTrackIdentities.erase(identity);
    streamHealthByIdentity.erase(identity);
    streamHealthAccumulatorsByIdentity.erase(identity);
    frames_.forget(identity);
    compositor_.forgetCompositionPicture();
    captureOptionsByIdentity.erase(identity);
    batteryByIdentity.erase(identity);
    connectedIdentities_.erase(identity);
    sourceStatusByIdentity.erase(identity);
    pausedIdentities_.erase(identity);
    if (store) {
        store->removeCamera(identity);
    }
    if (identity.starts_with("camera-")) {
        if (store) {
            store->blockCamera(identity);
        }
        removeFromRoom(identity);
        refreshPairingQR(true, true);
    }
    if (contains(program_, identity)) {
        // Deleting one member replaces the whole mix with a single candidate. Its slot,
        // subscription and local source are already gone, so they cannot offer it again.
        promoteNextAvailable(std::nullopt);
    } else {
        broadcastStageState();
    }
    // Set last, so it replaces the "Connected" status that promotion may have set.
    setStatus("Forgot " + name);
}

}  // namespace lumetra
