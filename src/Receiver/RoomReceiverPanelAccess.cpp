/*
 * Collects what a camera panel shows from the paired-device store, clip playback, local video
 * sources and the admitted remote publications. The reads return fresh copies, so callers can keep
 * them while the receiver changes. Unblocking a camera is the one operation here that alters
 * state.
 */
#include "Receiver/RoomReceiver.h"

#include "WebCamera/WebCameraServer.h"

#include <algorithm>

namespace lumetra {

namespace {

// The kind a registered identity without a slot shows; the prefixes are the receiver's own.
CameraSourceKind unpairedKind(const std::string& identity) {
    // Prefixes are matched at the start of the identity, so "usb-2" is usb, "mac-desk" is macHost
    // and "camera-7" is unknown.
    if (identity.starts_with("usb-")) {
        return CameraSourceKind::usb;
    }
    if (identity.starts_with("mac-")) {
        return CameraSourceKind::macHost;
    }
    return CameraSourceKind::unknown;
}

}  // namespace

// Paired slots come first in the store's order, followed by temporary slots for playback and local
// identities the store has no slot for.
std::vector<PairedDevicesStore::Slot> RoomReceiver::cameraPanelSlots() const {
    std::vector<PairedDevicesStore::Slot> slots;
    if (store) {
        slots = store->slots();
    }
    std::vector<std::string> unpaired;
    for (const auto& identity : playback_.identities()) {
        // Without a store, every playing identity counts as unpaired.
        if (!store || !store->slot(identity)) {
            unpaired.push_back(identity);
        }
    }
    for (const auto& [identity, source] : localVideoSources) {
        // Identities that are also in playback were collected by the loop above; the extra test
        // keeps them from appearing twice.
        if ((!store || !store->slot(identity)) && !playback_.contains(identity)) {
            unpaired.push_back(identity);
        }
    }
    // Sorting gives one alphabetical order across playback and local sources, whichever list a
    // name came from.
    std::ranges::sort(unpaired);
    for (auto& identity : unpaired) {
        PairedDevicesStore::Slot slot;
        slot.displayName = displayName(identity).value_or(identity);
        slot.sourceKind = unpairedKind(identity);
        // Moved last, since the display name and the kind above are still read from this string.
        slot.identity = std::move(identity);
        slots.push_back(std::move(slot));
    }
    return slots;
}

std::map<std::string, SourceStatus> RoomReceiver::cameraSourceStatuses() const {
    auto statuses = sourceStatusByIdentity;
    for (const auto& [identity, source] : localVideoSources) {
        // A local source's own status replaces one recorded under the same identity.
        statuses.insert_or_assign(identity, source->status());
    }
    return statuses;
}

std::set<std::string> RoomReceiver::admittedCameraIdentities() const {
    std::set<std::string> admitted;
    for (const auto& [identity, sid] : admittedRemotePublicationSIDs) {
        admitted.insert(identity);
    }
    // An identity present in several of the three groups is kept once, because the result is a
    // set.
    admitted.insert(playback_.identities().begin(), playback_.identities().end());
    for (const auto& [identity, source] : localVideoSources) {
        admitted.insert(identity);
    }
    return admitted;
}

std::optional<CaptureLatencyMeter::Summary> RoomReceiver::captureLatency(
    const std::string& identity) const {
    const auto local = localVideoSources.find(identity);
    // Only local sources have a latency meter here; another identity gives nullopt.
    return local == localVideoSources.end() ? std::nullopt
                                            : local->second->latencyMeter().summary();
}

std::map<std::string, std::int64_t> RoomReceiver::usbCaptureDroppedFrames() const {
    std::map<std::string, std::int64_t> dropped;
    for (const auto& [identity, source] : localVideoSources) {
        dropped.emplace(identity, source->captureDroppedFrames());
    }
    return dropped;
}

bool RoomReceiver::webCameraTLSActive() const {
    // Needs a running server that holds an identity, so a server on plain HTTP reports false.
    return webCameraServer && webCameraServer->isRunning() && webCameraServer->hasTLSIdentity();
}

void RoomReceiver::unblockCamera(const std::string& identity) {
    // An identity that is not blocked leaves early, without publishing a change.
    if (!store || !store->blockedIdentities().contains(identity)) {
        return;
    }
    // A copy: the store's set loses the identity while it is handed over.
    const std::string unblocked = identity;
    store->unblockCamera(unblocked);
    publishChange();
}

}  // namespace lumetra
