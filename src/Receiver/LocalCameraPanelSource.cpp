/*
 * Presents the receiver's cameras to a panel as numbered slots and passes the panel's commands
 * back to the receiver. Program, pause and status are asked of the receiver on each call, while
 * name and tag edits and camera roles are held here and laid over its answers. Changes in the
 * receiver, its active cameras or the demo source are published again as this object's own. The
 * thumbnail store, which may be null, pulls its frames through callbacks set in the constructor.
 */
#include "Receiver/LocalCameraPanelSource.h"

#include "CameraBookkeeping/CameraThumbnailStore.h"
#include "Diagnostics/CameraClientRegistry.h"
#include "Media/DemoSource.h"
#include "Platform/Text/UnicodeText.h"
#include "Receiver/RoomReceiver.h"
#include "USBCameras/USBCameraSource.h"

#include <algorithm>

namespace lumetra {

LocalCameraPanelSource::LocalCameraPanelSource(std::shared_ptr<RoomReceiver> receiver,
                                               DemoSource& demo,
                                               std::shared_ptr<CameraThumbnailStore> thumbnails,
                                               MainQueue* /*queue*/)
    : receiver_(std::move(receiver)), demo_(demo), thumbnails_(std::move(thumbnails)) {
    receiverChanges_ = receiver_->objectWillChange().connect([this] { publishChange(); });
    programChanges_ = receiver_->activeCameraChanges().connect([this] { publishChange(); });
    demoChanges_ = demo_.objectWillChange().connect([this] { publishChange(); });
    if (thumbnails_) {
        // The callbacks live in the thumbnail store, which is shared and can outlast this object.
        // A weak pointer keeps them from holding the receiver alive; once it is gone they answer
        // with empty sets.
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
                program.insert(receiver->activeCameraIdentities().begin(),
                               receiver->activeCameraIdentities().end());
            }
            return program;
        };
    }
}

LocalCameraPanelSource::~LocalCameraPanelSource() = default;

void LocalCameraPanelSource::start() {
    if (thumbnails_) {
        thumbnails_->start();
    }
}

// The identity's prefix alone decides the kind. An identity with neither prefix has none, and
// slots() leaves it out.
std::optional<CameraSourceKind> LocalCameraPanelSource::slotKind(const std::string& identity) {
    if (identity.starts_with("usb-")) {
        return CameraSourceKind::usb;
    }
    if (identity.starts_with("mac-")) {
        return CameraSourceKind::macHost;
    }
    return std::nullopt;
}

std::vector<CameraPanelSource::Slot> LocalCameraPanelSource::slots() const {
    std::vector<Slot> slots;
    for (const auto& identity : receiver_->orderedCameraIDsIncludingPaused()) {
        auto kind = slotKind(identity);
        if (!kind) {
            continue;
        }
        Slot slot;
        slot.identity = identity;
        // Counts the slots kept so far, not the place in the receiver's order, so skipped cameras
        // leave no gap: "usb-a", "x", "mac-b" get 1, none and 2.
        slot.index = std::int64_t(slots.size() + 1);
        slot.sourceKind = *kind;
        // An edit supplies both name and tags. Without one the name comes from the receiver, or is
        // the identity itself when the receiver has no name, and the tags stay at their default.
        if (auto edit = edits_.find(identity); edit != edits_.end()) {
            slot.displayName = edit->second.displayName;
            slot.tags = edit->second.tags;
        } else {
            slot.displayName = receiver_->displayName(identity).value_or(identity);
        }
        slots.push_back(std::move(slot));
    }
    return slots;
}

std::optional<CameraPanelSource::Slot> LocalCameraPanelSource::slot(
    const std::string& identity) const {
    // Builds the whole list for each lookup, so the answer carries the same index and edits as
    // slots() and is the caller's own copy.
    for (auto& slot : slots()) {
        if (slot.identity == identity) {
            return slot;
        }
    }
    return std::nullopt;
}

std::vector<std::string> LocalCameraPanelSource::allTags() const {
    return PairedDevicesStore::allTags(slots());
}

std::set<std::string> LocalCameraPanelSource::connectedIdentities() const {
    return {receiver_->connectedIdentities().begin(), receiver_->connectedIdentities().end()};
}

std::optional<std::string> LocalCameraPanelSource::activeCameraIdentity() const {
    return receiver_->activeIdentity();
}

std::vector<std::string> LocalCameraPanelSource::activeCameraIdentities() const {
    return receiver_->activeCameraIdentities();
}

std::set<std::string> LocalCameraPanelSource::pausedIdentities() const {
    return {receiver_->pausedIdentities().begin(), receiver_->pausedIdentities().end()};
}

bool LocalCameraPanelSource::canReceiveFrames(const std::string& identity) const {
    return receiver_->canReceiveFrames(identity);
}

std::map<std::string, SourceStatus> LocalCameraPanelSource::sourceStatusByIdentity() const {
    std::map<std::string, SourceStatus> statuses;
    for (const auto& [identity, source] : receiver_->localVideoSources) {
        statuses.emplace(identity, source->status());
    }
    return statuses;
}

CameraRoleCoordinator::CameraRole LocalCameraPanelSource::cameraRole(
    const std::string& identity) const {
    return roles_.role(identity);
}

std::optional<std::string> LocalCameraPanelSource::sharedHubWarning(
    const std::string& identity) const {
    return receiver_->sharedHubWarning(identity);
}

std::optional<std::string> LocalCameraPanelSource::clientVersion(
    const std::string& identity) const {
    auto info = CameraClientRegistry::shared().info(identity);
    return info ? std::optional(info->version) : std::nullopt;
}

void LocalCameraPanelSource::setCameraProgram(const std::vector<std::string>& identities,
                                              const std::optional<std::string>& primary,
                                              CameraTransition /*transition*/) {
    // The receiver cuts: its dissolves and flashes come with the program camera's work.
    receiver_->setCameraProgram(identities, primary);
}

// Drops the pinned camera along with the receiver's program, so that no pin outlives the cleared
// state.
void LocalCameraPanelSource::clearActiveCameraState() {
    roles_.pinnedIdentity.reset();
    receiver_->clearActiveCameraState();
}

void LocalCameraPanelSource::toggleCameraInMix(const std::string& identity) {
    std::vector<std::string> program = receiver_->activeCameraIdentities();
    // Erasing answers how many entries it removed; 0 means the camera was not in the program, so
    // this toggle adds it at the end.
    if (std::erase(program, identity) == 0) {
        program.push_back(identity);
    }
    // Taking out the last camera clears the program rather than setting an empty one, which would
    // have no front() to serve as primary below.
    if (program.empty()) {
        receiver_->clearActiveCameraState();
        return;
    }
    auto primary = receiver_->activeIdentity();
    // The primary must be one of the program's cameras. With A and B on and A primary, toggling A
    // leaves B, which becomes primary; toggling C instead gives A, B, C and A stays primary.
    if (!primary || std::find(program.begin(), program.end(), *primary) == program.end()) {
        primary = program.front();
    }
    receiver_->setCameraProgram(program, primary);
}

void LocalCameraPanelSource::togglePauseCamera(const std::string& identity) {
    receiver_->togglePauseCamera(identity);
}

void LocalCameraPanelSource::deleteCamera(const std::string& identity) {
    // The name is read before anything is erased, because the edit that may hold it goes next. A
    // camera without a slot is reported by its identity.
    std::string name = identity;
    if (auto found = slot(identity)) {
        name = found->displayName;
    }
    edits_.erase(identity);
    roles_.rolesByIdentity.erase(identity);
    // A camera with a local video source is deleted through the receiver; for one without, only
    // its playback identity is unregistered.
    if (receiver_->localVideoSources.contains(identity)) {
        receiver_->deleteCamera(identity);
    } else {
        receiver_->unregisterPlaybackIdentity(identity, std::nullopt);
    }
    if (thumbnails_) {
        thumbnails_->remove(identity);
    }
    setStatus("Forgot " + name);
}

void LocalCameraPanelSource::updateCameraMetadata(const std::string& identity,
                                                  const std::string& displayName,
                                                  const std::vector<std::string>& tags) {
    auto current = slot(identity);
    if (!current) {
        return;
    }
    // A name of nothing but whitespace keeps the one now shown, so "  Desk  " becomes "Desk" and "
    // " changes only the tags. The tags given replace the old ones whole. From here on the stored
    // edit hides the receiver's own name for the camera, until deleteCamera() drops it.
    std::string name = UnicodeText::trimmedWhitespace(displayName);
    edits_[identity] = {name.empty() ? current->displayName : name, Slot::normalizedTags(tags)};
    publishChange();
}

void LocalCameraPanelSource::setCameraRole(CameraRoleCoordinator::CameraRole role,
                                           const std::string& identity) {
    // Roles are held here, not in the receiver, so its signals don't cover this change and it is
    // published by hand.
    roles_.setRole(role, identity);
    publishChange();
}

void LocalCameraPanelSource::scanUSBCameras() {
    receiver_->scanUSBCameras();
}

void LocalCameraPanelSource::scanMacHostCameras() {
    receiver_->scanMacHostCameras();
}

void LocalCameraPanelSource::unblockCamera(const std::string& /*identity*/) {}

std::string LocalCameraPanelSource::status() const {
    return receiver_->status();
}

void LocalCameraPanelSource::setStatus(std::string status) {
    // The text is kept by the receiver, the same place status() reads it from, so messages set
    // here, such as the one from deleteCamera(), and the receiver's own replace one another.
    receiver_->setStatus(std::move(status));
}

}  // namespace lumetra
