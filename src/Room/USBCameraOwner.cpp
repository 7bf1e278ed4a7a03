/*
 * Turns the capture devices of this computer into playback cameras of the LiveKitReceiver. Listing
 * runs on the discovery queue and its result is posted back to the main queue, where adopt
 * creates, registers and starts the sources. From then on each source reports through two
 * callbacks: status changes steer the program, the stored controls and the identity merge, and
 * frames become images for the receiver. Hot-plug events enter the same path, an added device
 * through a new scan and any other event through remove. The sources, node paths and textures are
 * maps keyed by the same stable identity.
 */
#include "Room/USBCameraOwner.h"

#include "Diagnostics/EventLog.h"
#include "Platform/Camera/CaptureDeviceEvents.h"
#include "Platform/Camera/CaptureDeviceLister.h"
#include "Platform/GPU/Texture.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Room/LiveKitReceiver.h"
#include "Room/USBCameraControlsStore.h"

namespace lumetra {

namespace Policy = USBCaptureFormatPolicy;

USBCameraOwner::Collaborators USBCameraOwner::systemCollaborators() {
    // The empty last member leaves makeImage unset, so frameArrived falls back to uploadFrame.
    return {USBCameraSource::systemCollaborators(), CaptureDeviceEventSource::system(), {}};
}

std::shared_ptr<USBCameraOwner> USBCameraOwner::make(std::shared_ptr<LiveKitReceiver> receiver,
                                                     Collaborators collaborators) {
    // The constructor is private, which rules out make_shared. A shared_ptr has to own the object,
    // because start, scan and adopt take weak_from_this for their callbacks.
    return std::shared_ptr<USBCameraOwner>(
        new USBCameraOwner(std::move(receiver), std::move(collaborators)));
}

USBCameraOwner::USBCameraOwner(std::shared_ptr<LiveKitReceiver> receiver,
                               Collaborators collaborators)
    : receiver_(receiver),
      collaborators_(std::move(collaborators)),
      discovery_(std::make_unique<SerialQueue>("lumetra.usb-camera.discovery")) {}

USBCameraOwner::~USBCameraOwner() {
    // Done in the body, while the event source and the other members still exist; they are
    // destroyed after it.
    hotPlugWatch_.cancel();
    discovery_.reset();
}

MainQueue& USBCameraOwner::mainQueue() const {
    auto* queue = collaborators_.source.mainQueue;
    return queue ? *queue : MainQueue::shared();
}

void USBCameraOwner::start() {
    // A repeated start keeps the one watch and just scans again.
    if (collaborators_.events && !watchingHotPlug_) {
        watchingHotPlug_ = true;
        hotPlugWatch_ = mainQueue().watchReadable(collaborators_.events->descriptor(),
                                                  [weak = weak_from_this()] {
                                                      if (auto owner = weak.lock()) {
                                                          owner->readHotPlug();
                                                      }
                                                  });
    }
    scan();
}

void USBCameraOwner::scan() {
    auto lister = collaborators_.source.lister;
    if (!lister) {
        return;
    }
    // The job captures the lister and the main queue up front, so it does not touch the owner from
    // the discovery queue. If the owner is gone when the result is posted back, the list is
    // dropped.
    discovery_->async([weak = weak_from_this(), lister, queue = &mainQueue()] {
        auto devices = lister->devices();
        USBCameraSource::sortForDisplay(devices);
        queue->post([weak, devices = std::move(devices)]() mutable {
            if (auto owner = weak.lock()) {
                owner->adopt(std::move(devices));
            }
        });
    });
}

void USBCameraOwner::drainDiscovery() {
    // This covers the listing and the posting of its result; adopt still has to get its turn on
    // the main queue.
    discovery_->drain();
}

void USBCameraOwner::readHotPlug() {
    bool added = false;
    // Additions are gathered into one scan after the loop, so three cameras arriving in one batch
    // are listed once. Removals are handled in turn.
    for (const auto& event : collaborators_.events->readEvents()) {
        if (event.action == CaptureDeviceEvent::Action::added) {
            added = true;
            continue;
        }
        // The event names a device node while the maps are keyed by identity, hence the search by
        // path.
        for (const auto& [identity, path] : devicePaths_) {
            if (path == event.devicePath) {
                remove(identity, "Device disconnected");
                // The loop has to end here, since remove erases the entry it stands on.
                break;
            }
        }
    }
    if (added) {
        scan();
    }
}

// Runs for each finished scan, with known and new devices alike. A known camera missing from the
// list is left alone; cameras are taken away through readHotPlug.
void USBCameraOwner::adopt(std::vector<CaptureDevice> devices) {
    auto receiver = receiver_.lock();
    if (!receiver) {
        return;
    }
    std::map<std::string, Policy::HubMember> members;
    for (auto& device : devices) {
        auto kind = USBCameraSource::kind(device);
        auto identity = USBCameraSource::stableIdentity(device, kind);
        // Written for known cameras too: a camera may come back under another node, and a later
        // removal event is matched against this path.
        devicePaths_[identity] = device.devicePath;
        // The lookup inserts an empty pointer for an unknown identity, which is how a new camera
        // is recognised.
        auto& source = sources_[identity];
        bool isNew = !source;
        if (isNew) {
            source =
                USBCameraSource::make(identity, device, device.name, kind, collaborators_.source);
            // The source is owned by this object and holds the callbacks, so a strong pointer in
            // them would be a cycle that keeps both alive.
            std::weak_ptr<USBCameraOwner> weak = weak_from_this();
            source->onStatusChange = [weak, identity](const SourceStatus& status) {
                if (auto owner = weak.lock()) {
                    owner->statusChanged(identity, status);
                }
            };
            source->onFrame = [weak, identity](USBCameraSource::Frame frame) {
                if (auto owner = weak.lock()) {
                    owner->frameArrived(identity, frame);
                }
            };
            // Registration does not put the camera on program; statusChanged does that once it is
            // online.
            receiver->registerPlaybackIdentity(identity, device.name, false);
        }
        // A camera without a USB location is left out of the hub count and gets 1 below.
        if (auto location = source->usbLocationID()) {
            members[identity] = {*location, source->usbSpeed()};
        }
    }
    auto sharing = Policy::camerasSharingUSB2Hub(members);
    for (auto& [identity, source] : sources_) {
        auto it = sharing.find(identity);
        source->setCamerasOnSameHub(it == sharing.end() ? 1 : it->second);
    }
    // A separate pass, so that each source knows its hub count before any of them starts. Sources
    // that were already known are started again on every scan.
    for (auto& [identity, source] : sources_) {
        source->start();
    }
}

void USBCameraOwner::remove(std::string identity, const std::string& reason) {
    auto it = sources_.find(identity);
    if (it == sources_.end()) {
        return;
    }
    // The entry is erased last, because the steps before it still read the source through the
    // iterator.
    it->second->markOffline(reason);
    merge_.noteOffline(identity, mainQueue().now());
    Log::media.notice("[USBCameraOwner] {} ({}): {}", it->second->displayName, identity, reason);
    // Offline cameras leave the program: the receiver moves it to another camera.
    if (auto receiver = receiver_.lock()) {
        receiver->unregisterPlaybackIdentity(identity, std::nullopt);
        // Steps in when unregistering left no active camera: the first camera in the receiver's
        // order becomes the whole program.
        if (!receiver->activeCameraIdentity()) {
            auto others = receiver->orderedCameraIDs();
            if (!others.empty()) {
                receiver->setCameraProgram({others.front()}, others.front());
            }
        }
    }
    sources_.erase(it);
    devicePaths_.erase(identity);
    textures_.erase(identity);
}

void USBCameraOwner::setCameraControls(std::shared_ptr<USBCameraControlsStore> controls) {
    controls_ = std::move(controls);
}

void USBCameraOwner::statusChanged(const std::string& identity, const SourceStatus& status) {
    auto it = sources_.find(identity);
    if (it == sources_.end()) {
        return;
    }
    if (status.is(SourceStatus::Case::offline)) {
        // The time is kept so that an identity coming online later can be matched with this one.
        merge_.noteOffline(identity, mainQueue().now());
        return;
    }
    if (!status.is(SourceStatus::Case::online)) {
        return;
    }
    // A camera that comes online takes the program from the demo camera, as a person plugging
    // it in expects; it leaves another camera of this computer on program.
    if (auto receiver = receiver_.lock()) {
        auto active = receiver->activeCameraIdentity();
        if (!active || !sources_.contains(*active)) {
            receiver->setCameraProgram({identity}, identity);
        }
    }
    // Stored controls and the identity merge apply to USB cameras; other kinds are finished here.
    if (it->second->sourceKind() != CameraSourceKind::usb) {
        return;
    }
    if (controls_) {
        if (auto stored = controls_->settings().find(identity);
            stored != controls_->settings().end()) {
            controls_->applyNow(identity, stored->second);
        }
    }
    auto forget = merge_.identityToForget(identity, uniqueIDTail(it->second->deviceUniqueID()),
                                          mainQueue().now());
    // An earlier identity that still has a source is another connected camera, not this one moved,
    // so nothing is recorded.
    if (forget && !sources_.contains(*forget)) {
        EventLog::shared().record("usb", "camera moved " + *forget + "→" + identity);
    }
}

void USBCameraOwner::frameArrived(const std::string& identity,
                                  const USBCameraSource::Frame& frame) {
    auto receiver = receiver_.lock();
    auto it = sources_.find(identity);
    // The lookup also stops a frame that arrives after remove, which would otherwise give the
    // camera a new texture entry.
    if (!receiver || it == sources_.end() || !frame) {
        return;
    }
    // Measured before the image is made, so the upload is not part of the latency.
    if (auto pts = it->second->lastCapturePTS()) {
        it->second->latencyMeter().record(*pts, collaborators_.source.now());
    }
    auto image = collaborators_.makeImage ? collaborators_.makeImage(identity, *frame)
                                          : uploadFrame(identity, *frame);
    if (image) {
        // The captured pixels travel with the image, so a recording of the camera reads them
        // without a read-back.
        receiver->receiveFrame(image->withCPUPixels(frame->pixels(), frame), identity);
    }
}

std::optional<Image> USBCameraOwner::uploadFrame(const std::string& identity,
                                                 const PixelBuffer& frame) {
    // One texture per camera: GL orders the upload after the draws that read the last frame.
    auto& texture = textures_[identity];
    // The texture is reused while the size holds; a change from 1280x720 to 1920x1080 makes a new
    // one. If that fails the entry stays empty and the next frame tries again.
    if (!texture || texture->width() != frame.width() || texture->height() != frame.height()) {
        texture = Texture::make(frame.width(), frame.height(), TextureFormat::rgba8);
        if (!texture) {
            return std::nullopt;
        }
    }
    // The span covers whole rows with their padding: a stride of 5120 bytes and 720 rows make
    // 3,686,400 bytes. The factors are widened before multiplying, so the product is not computed
    // in int.
    texture->uploadRGBA8(
        std::span<const std::uint8_t>(frame.data(),
                                      std::size_t(frame.stride()) * std::size_t(frame.height())),
        frame.stride());
    return Image::fromTopDownTexture(texture);
}

std::shared_ptr<USBCameraSource> USBCameraOwner::source(const std::string& identity) const {
    auto it = sources_.find(identity);
    return it == sources_.end() ? nullptr : it->second;
}

std::vector<std::string> USBCameraOwner::identities() const {
    std::vector<std::string> result;
    // The result is sorted by identity, as the map is, and not by registration.
    for (const auto& [identity, source] : sources_) {
        result.push_back(identity);
    }
    return result;
}

std::optional<std::string> USBCameraOwner::hubWarning(const std::string& identity) const {
    auto source = this->source(identity);
    // A count of 1 means the camera shares its hub with no other, so the warning begins at 2.
    if (!source || source->camerasOnSameHub() < 2) {
        return std::nullopt;
    }
    return Policy::sharedHubWarning(source->camerasOnSameHub());
}

}  // namespace lumetra
