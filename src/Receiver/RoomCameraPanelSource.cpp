/*
 * Presents the room receiver, the paired-device store, the demo camera and the thumbnails to the
 * camera panel as one source. Queries and operator actions are passed on, mainly to the receiver,
 * while change signals from the receiver, the store and the demo all end in publishChange. The
 * choices made here concern cameras without a paired slot, which are looked up, renamed and
 * forgotten by a path of their own.
 */
#include "Receiver/RoomCameraPanelSource.h"

#include "CameraBookkeeping/CameraThumbnailStore.h"
#include "Diagnostics/CameraClientRegistry.h"
#include "Media/DemoSource.h"
#include "Platform/Text/UnicodeText.h"
#include "Receiver/RoomReceiver.h"

namespace lumetra {

// The receiver must not be null, and the demo, held by reference, must outlive this object. The
// thumbnail store may be null; when present, its two callbacks are replaced by the ones set here.
RoomCameraPanelSource::RoomCameraPanelSource(std::shared_ptr<RoomReceiver> receiver,
                                             DemoSource& demo,
                                             std::shared_ptr<CameraThumbnailStore> thumbnails)
    : receiver_(std::move(receiver)), demo_(demo), thumbnails_(std::move(thumbnails)) {
    // The handlers capture this, so no connection may outlive the panel source.
    receiverChanges_ = receiver_->objectWillChange().connect([this] { publishChange(); });
    programChanges_ = receiver_->activeCameraChanges().connect([this] { publishChange(); });
    if (const auto& store = receiver_->pairedDevices()) {
        storeChanges_ = store->objectWillChange().connect([this] { publishChange(); });
    }
    demoChanges_ = demo_.objectWillChange().connect([this] { publishChange(); });
    if (thumbnails_) {
        // Held weakly because the thumbnail store is shared and may outlive this object; a strong
        // pointer in its callbacks would keep the receiver alive as well. Once the receiver is
        // gone, both callbacks answer with nothing.
        std::weak_ptr<RoomReceiver> weak = receiver_;
        thumbnails_->provider = [weak] {
            std::vector<CameraThumbnailStore::Frame> frames;
            if (auto receiver = weak.lock()) {
                for (auto& frame : receiver->latestFrames()) {
                    frames.push_back({frame.identity, frame.image, frame.version});
                }
            }
            return frames;
        };
        thumbnails_->programIdentities = [weak] {
            std::set<std::string> program;
            if (auto receiver = weak.lock()) {
                // The set drops the order of the program and any duplicates; the thumbnails get
                // membership only.
                program.insert(receiver->activeCameraIdentities().begin(),
                               receiver->activeCameraIdentities().end());
            }
            return program;
        };
    }
}

RoomCameraPanelSource::~RoomCameraPanelSource() = default;

// The constructor only wires the callbacks, and thumbnails are set going here, so the owner must
// call this once the panel is wanted.
void RoomCameraPanelSource::start() {
    if (thumbnails_) {
        thumbnails_->start();
    }
}

std::vector<CameraPanelSource::Slot> RoomCameraPanelSource::slots() const {
    return receiver_->cameraPanelSlots();
}

std::optional<CameraPanelSource::Slot> RoomCameraPanelSource::slot(
    const std::string& identity) const {
    // The paired store answers first. The search below finds cameras that have no paired slot, but
    // it builds the whole panel list to do so, which makes it the dearer path.
    if (const auto& store = receiver_->pairedDevices()) {
        if (const auto* paired = store->slot(identity)) {
            return *paired;
        }
    }
    for (auto& slot : slots()) {
        if (slot.identity == identity) {
            return slot;
        }
    }
    return std::nullopt;
}

std::set<std::string> RoomCameraPanelSource::blockedIdentities() const {
    const auto& store = receiver_->pairedDevices();
    return store ? store->blockedIdentities() : std::set<std::string>{};
}

std::vector<std::string> RoomCameraPanelSource::allTags() const {
    // Gathered from the slots the panel lists rather than from the store directly, so this also
    // works without a store.
    return PairedDevicesStore::allTags(slots());
}

std::set<std::string> RoomCameraPanelSource::connectedIdentities() const {
    // Begin and end come from two separate calls, so the receiver must hand out a reference to one
    // container; two copies would not form a range. The same holds for the paused and the weak
    // cameras below.
    return {receiver_->connectedIdentities().begin(), receiver_->connectedIdentities().end()};
}

std::optional<std::string> RoomCameraPanelSource::activeCameraIdentity() const {
    return receiver_->activeIdentity();
}

std::vector<std::string> RoomCameraPanelSource::activeCameraIdentities() const {
    return receiver_->activeCameraIdentities();
}

std::set<std::string> RoomCameraPanelSource::pausedIdentities() const {
    return {receiver_->pausedIdentities().begin(), receiver_->pausedIdentities().end()};
}

bool RoomCameraPanelSource::canReceiveFrames(const std::string& identity) const {
    return receiver_->canReceiveFrames(identity);
}

std::map<std::string, SourceStatus> RoomCameraPanelSource::sourceStatusByIdentity() const {
    return receiver_->cameraSourceStatuses();
}

// Returned by value, like the other maps and sets here: the panel holds a snapshot and has to ask
// again after a published change.
std::map<std::string, CameraBatteryInfo> RoomCameraPanelSource::batteryByIdentity() const {
    return receiver_->batteryByIdentity;
}

std::map<std::string, CameraStreamHealth> RoomCameraPanelSource::streamHealthByIdentity() const {
    return receiver_->streamHealthByIdentity;
}

std::set<std::string> RoomCameraPanelSource::weakCameraIdentities() const {
    return {receiver_->weakCameras().begin(), receiver_->weakCameras().end()};
}

CameraRoleCoordinator::CameraRole RoomCameraPanelSource::cameraRole(
    const std::string& identity) const {
    return receiver_->cameraRole(identity);
}

std::optional<std::string> RoomCameraPanelSource::pinnedIdentity() const {
    return receiver_->cameraRoleCoordinator.pinnedIdentity;
}

std::optional<std::string> RoomCameraPanelSource::sharedHubWarning(
    const std::string& identity) const {
    return receiver_->sharedHubWarning(identity);
}

std::optional<std::string> RoomCameraPanelSource::clientVersion(const std::string& identity) const {
    // The version comes from a shared registry rather than from the receiver; no entry there means
    // no version.
    auto info = CameraClientRegistry::shared().info(identity);
    return info ? std::optional(info->version) : std::nullopt;
}

void RoomCameraPanelSource::setCameraProgram(const std::vector<std::string>& identities,
                                             const std::optional<std::string>& primary,
                                             CameraTransition transition) {
    receiver_->setCameraProgram(identities, primary, transition);
}

void RoomCameraPanelSource::clearActiveCameraState() {
    receiver_->clearActiveCameraState();
}

void RoomCameraPanelSource::toggleCameraInMix(const std::string& identity) {
    receiver_->toggleCameraInMix(identity);
}

void RoomCameraPanelSource::togglePauseCamera(const std::string& identity) {
    receiver_->togglePauseCamera(identity);
}

void RoomCameraPanelSource::deleteCamera(const std::string& identity) {
    const auto& store = receiver_->pairedDevices();
    // Any one of three signs sends the identity to the receiver's own deletion: a paired slot, a
    // local video source, or the prefix. The prefix alone is enough, so "camera-7" goes that way
    // even when neither the store nor the sources know it.
    const bool known = (store && store->slot(identity)) ||
                       receiver_->localVideoSources.contains(identity) ||
                       identity.starts_with("camera-");
    if (known) {
        receiver_->deleteCamera(identity);
        // A registration the receiver's forgetting leaves (a camera played in under a slot).
        if (receiver_->playbackIdentities().contains(identity)) {
            receiver_->unregisterPlaybackIdentity(identity, std::nullopt);
        }
    } else {
        // The demo camera and clips have no slot: forgetting ends their registration.
        const std::string name = receiver_->displayName(identity).value_or(identity);
        // Stopped before the registration is ended below, so the demo is no longer running under
        // an identity that has been forgotten.
        if (identity == DemoSource::identity && demo_.isRunning()) {
            demo_.stop();
        }
        // No generation is passed, as the panel did not make the registration and has no number to
        // compare.
        receiver_->unregisterPlaybackIdentity(identity, std::nullopt);
        // The name was looked up before the registration ended, while the receiver could still
        // know it; an identity without a name is shown as it is.
        setStatus("Forgot " + name);
    }
    // Done after either branch, so a forgotten camera's thumbnail goes however the camera was
    // registered.
    if (thumbnails_) {
        thumbnails_->remove(identity);
    }
}

void RoomCameraPanelSource::updateCameraMetadata(const std::string& identity,
                                                 const std::string& displayName,
                                                 const std::vector<std::string>& tags) {
    const auto& store = receiver_->pairedDevices();
    // Without a store, each camera takes the path below, where the tags are not used.
    if (store && store->slot(identity)) {
        receiver_->updateCameraMetadata(identity, displayName, tags);
        return;
    }
    // A camera without a slot keeps only its name, for as long as it is registered.
    const std::string name = UnicodeText::trimmedWhitespace(displayName);
    // A name made only of whitespace trims to nothing and leaves the present name in place.
    if (!name.empty()) {
        receiver_->setDisplayName(identity, name);
    }
}

void RoomCameraPanelSource::setCameraRole(CameraRoleCoordinator::CameraRole role,
                                          const std::string& identity) {
    receiver_->setCameraRole(role, identity);
    // Published here directly, so the panel refreshes even if the receiver signals nothing for a
    // role change; if it does signal, the panel just hears twice.
    publishChange();
}

void RoomCameraPanelSource::scanUSBCameras() {
    receiver_->scanUSBCameras();
}

void RoomCameraPanelSource::scanMacHostCameras() {
    receiver_->scanMacHostCameras();
}

void RoomCameraPanelSource::unblockCamera(const std::string& identity) {
    receiver_->unblockCamera(identity);
}

std::string RoomCameraPanelSource::status() const {
    return receiver_->status();
}

// No status is kept here: reading and writing both go to the receiver, so the message set by
// deleteCamera shares one status with the receiver's own.
void RoomCameraPanelSource::setStatus(std::string status) {
    receiver_->setStatus(std::move(status));
}

}  // namespace lumetra
