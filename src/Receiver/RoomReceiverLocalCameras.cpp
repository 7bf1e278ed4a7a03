/*
 * Finds the cameras attached to this computer, keeps one source object per camera, and turns their
 * status reports and frames into the receiver's connection, program and picture state. A scan or
 * an added device lists the nodes on a background queue, then goes back to the main queue, where
 * the listing is judged for access and its devices are registered or torn down. localVideoSources
 * is the central map: registration fills it, teardown erases from it, and late callbacks are
 * checked against it. Collaborators have to be attached first, since a scan without them works on
 * an empty listing.
 */
#include "Diagnostics/EventLog.h"
#include "Media/DemoSource.h"
#include "Platform/Camera/CaptureDeviceEvents.h"
#include "Platform/Camera/CaptureDeviceLister.h"
#include "Platform/GPU/Texture.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Receiver/RoomReceiver.h"
#include "USBCameras/USBCameraControlsStore.h"

#include <algorithm>
#include <cerrno>

namespace lumetra {

namespace Policy = USBCaptureFormatPolicy;

namespace {

constexpr const char* deviceDisconnected = "Device disconnected";

// Gives "1 camera" for 1 and the plural for other counts, so 3 becomes "3 cameras".
std::string countedCameras(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " camera" : " cameras");
}

}  // namespace

// MARK: Set-up

RoomReceiver::LocalCameraCollaborators RoomReceiver::systemLocalCameraCollaborators() {
    return {USBCameraSource::systemCollaborators(), CaptureDeviceEventSource::system(), {}};
}

// Fills in the receiver's main queue when the collaborators bring none; this happens before the
// move because localCameras_ is read from then on. The discovery queue is made only when there is
// a lister, and its absence is what later tells runLocalCameraPass to finish at once with no
// devices.
void RoomReceiver::attachLocalCameras(LocalCameraCollaborators collaborators) {
    if (!collaborators.source.mainQueue) {
        collaborators.source.mainQueue = mainQueue_.get();
    }
    localCameras_ = std::move(collaborators);
    if (localCameras_->source.lister) {
        localCameraDiscovery_ = std::make_unique<SerialQueue>("lumetra.local-camera.discovery");
    }
    installDeviceObservers();
}

// The watch is stored in a member, so its callback holds the receiver weakly and does not keep it
// alive. weak_from_this needs a receiver already owned by a shared_ptr: from a constructor the
// pointer would be empty and hot-plug events would be ignored. Without an event source, cameras
// are found by scans alone.
void RoomReceiver::installDeviceObservers() {
    if (!localCameras_->events) {
        return;
    }
    hotPlugWatch_ =
        mainQueue_->watchReadable(localCameras_->events->descriptor(), [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->readHotPlug();
            }
        });
}

void RoomReceiver::drainLocalCameraDiscovery() {
    if (localCameraDiscovery_) {
        localCameraDiscovery_->drain();
    }
}

// MARK: Access and passes

RoomReceiver::CameraAuthorization RoomReceiver::authorizationFromListing(
    const std::vector<CaptureDevice>& listed) {
    // One device that opens is enough for authorized, even after refusals. With none open, a
    // single EACCES or EPERM gives denied, while other errors do not count as refusal: {EACCES,
    // EBUSY} is denied, {EBUSY} is authorized, and so is an empty listing.
    bool refused = false;
    for (const auto& device : listed) {
        if (!device.openError) {
            return CameraAuthorization::authorized;
        }
        refused = refused || device.openErrorCode == EACCES || device.openErrorCode == EPERM;
    }
    return refused ? CameraAuthorization::denied : CameraAuthorization::authorized;
}

// Lists the devices, works out the access they imply and hands both to the callback. With a
// discovery queue the callback runs later on the main queue; without one it runs before this
// method returns, with an empty listing. If the receiver is gone by then, the callback is never
// called.
void RoomReceiver::runLocalCameraPass(std::function<void(LocalCameraPass)> then) {
    auto finish = [weak = weak_from_this(),
                   then = std::move(then)](std::vector<CaptureDevice> devices) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        LocalCameraPass pass;
        // A provider, when set, decides access in place of the open errors. It is also the one way
        // to reach notDetermined or restricted, since authorizationFromListing yields just
        // authorized or denied.
        pass.access = self->cameraAuthorizationProvider ? self->cameraAuthorizationProvider(devices)
                                                        : authorizationFromListing(devices);
        // Stored before the callback runs, because discoverUSBCamerasIfAuthorized reads this field
        // for its return value.
        self->lastCameraAccess_ = pass.access;
        pass.devices = std::move(devices);
        then(std::move(pass));
    };
    if (!localCameraDiscovery_) {
        finish({});
        return;
    }
    // Listing opens every node: never on the main thread.
    localCameraDiscovery_->async([lister = localCameras_->source.lister,
                                  queue = std::weak_ptr(mainQueue_),
                                  finish = std::move(finish)]() mutable {
        // Runs on the discovery queue, so it uses the captured lister and leaves the receiver's
        // members alone; they are touched again only in finish, on the main queue.
        auto devices = lister->devices();
        // The queue is held weakly, so a listing that outlasts it is dropped instead of being
        // posted.
        if (auto main = queue.lock()) {
            main->post([finish = std::move(finish), devices = std::move(devices)]() mutable {
                finish(std::move(devices));
            });
        }
    });
}

// Runs a pass and reduces its access to a yes or no for the callback. Only notDetermined leads to
// a request, and only when a requester is set; restricted and denied answer false straight away.
// The listing is passed along in each case, so the caller need not list again.
void RoomReceiver::requestLocalCameraAccessIfNeeded(
    std::function<void(bool granted, LocalCameraPass)> then) {
    runLocalCameraPass([weak = weak_from_this(), then = std::move(then)](LocalCameraPass pass) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        switch (pass.access) {
            case CameraAuthorization::authorized:
                then(true, std::move(pass));
                return;
            case CameraAuthorization::notDetermined:
                if (self->cameraAccessRequester) {
                    // The answer may come later, so the listing waits in a shared holder. The
                    // holder also lets the non-mutable lambda move the listing out, which leaves
                    // it good for one answer.
                    auto shared = std::make_shared<LocalCameraPass>(std::move(pass));
                    self->cameraAccessRequester([weak, then, shared](bool granted) {
                        if (weak.lock()) {
                            then(granted, std::move(*shared));
                        }
                    });
                    return;
                }
                then(false, std::move(pass));
                return;
            case CameraAuthorization::restricted:
            case CameraAuthorization::denied:
                then(false, std::move(pass));
                return;
        }
    });
}

// Registers USB cameras without ever asking for permission; without it, the pass just logs how to
// get it. The return value is the access known when this method returns: with a discovery queue
// the new pass normally has not reported yet, so the answer comes from an earlier one.
bool RoomReceiver::discoverUSBCamerasIfAuthorized() {
    // Without this computer's cameras attached there is nothing to discover.
    if (!localCameras_) {
        return lastCameraAccess_ == CameraAuthorization::authorized;
    }
    runLocalCameraPass([weak = weak_from_this()](LocalCameraPass pass) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (pass.access != CameraAuthorization::authorized) {
            const std::string text =
                "usb: camera permission not granted \u2014 Scan USB requests it";
            Log::livekit.info("{}", text);
            self->eventLog_->record("receiver", text);
            return;
        }
        if (self->usbDiscoveryOverride) {
            self->usbDiscoveryOverride();
        } else {
            self->applyLocalDiscovery(CameraSourceKind::usb, pass.devices);
        }
        // Counts the registered USB sources, not the devices in the listing, so the figure also
        // holds when the override did the discovery.
        const auto count = std::count_if(
            self->localVideoSources.begin(), self->localVideoSources.end(),
            [](const auto& entry) { return entry.second->sourceKind() == CameraSourceKind::usb; });
        Log::livekit.info("usb: discovered {} cameras at launch", count);
        self->eventLog_->record("receiver",
                                "usb: discovered " + std::to_string(count) + " cameras at launch");
    });
    return lastCameraAccess_ == CameraAuthorization::authorized;
}

void RoomReceiver::scanUSBCameras() {
    scanLocalCameras(CameraSourceKind::usb);
}

void RoomReceiver::scanMacHostCameras() {
    scanLocalCameras(CameraSourceKind::macHost);
}

void RoomReceiver::scanLocalCameras(CameraSourceKind sourceKind) {
    requestLocalCameraAccessIfNeeded(
        [weak = weak_from_this(), sourceKind](bool granted, LocalCameraPass pass) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            if (!granted) {
                self->setStatus(
                    "Camera access denied \u2014 give this user access to the camera device "
                    "(video group)");
            } else if (sourceKind == CameraSourceKind::usb && self->usbDiscoveryOverride) {
                // The override replaces USB discovery only; a built-in scan still goes through the
                // listing.
                self->usbDiscoveryOverride();
            } else {
                self->applyLocalDiscovery(sourceKind, pass.devices);
            }
        });
}

// One discovery pass of a kind over a listing: the devices gone are torn down, the others
// registered in name order.
void RoomReceiver::applyLocalDiscovery(CameraSourceKind sourceKind,
                                       const std::vector<CaptureDevice>& listed) {
    std::vector<CaptureDevice> devices;
    for (const auto& device : listed) {
        if (USBCameraSource::kind(device) == sourceKind) {
            devices.push_back(device);
        }
    }
    USBCameraSource::sortForDisplay(devices);
    std::set<std::string> hardwareIDs;
    for (const auto& device : devices) {
        hardwareIDs.insert(device.uniqueID);
    }
    // Removal is limited to the scanned kind, so a USB scan leaves built-in cameras alone. An
    // empty result removes each source of that kind. It runs before registration, so hub counts
    // made for the devices found no longer include those that left.
    removeMissingLocalSources(sourceKind, hardwareIDs);
    for (const auto& device : devices) {
        registerLocalCamera(device, sourceKind);
    }
    // Set last, so that the scan result replaces status text set while sources were removed or
    // registered.
    if (sourceKind == CameraSourceKind::usb) {
        setStatus(devices.empty() ? "No USB cameras found"
                                  : "USB scan found " + countedCameras(devices.size()));
    } else {
        setStatus(devices.empty() ? "No built-in camera found"
                                  : "Built-in scan found " + countedCameras(devices.size()));
    }
}

// MARK: Registration and removal

void RoomReceiver::registerLocalCamera(const CaptureDevice& device, CameraSourceKind sourceKind) {
    // Also serves a camera that is already registered: its source object is kept, its node path,
    // name and capture options are refreshed, and it is started again unless paused. With a store,
    // the name shown is the stored one, so a renamed camera keeps its name when the device is
    // found again.
    if (!localCameras_) {
        return;
    }
    const auto identity = USBCameraSource::stableIdentity(device, sourceKind);
    std::string name = device.name;
    if (store) {
        name =
            store->registerCamera(identity, sourceKind, device.uniqueID, device.name).displayName;
    }
    publishChange();
    localDevices_.setNode(identity, device.devicePath);
    auto& source = localVideoSources[identity];
    if (source) {
        source->displayName = name;
    } else {
        source = USBCameraSource::make(identity, device, name, sourceKind, localCameras_->source);
        std::weak_ptr<RoomReceiver> weak = weak_from_this();
        // The source owns the callbacks set below, so they hold it weakly; a strong pointer here
        // would be a cycle that keeps the source alive after teardown.
        std::weak_ptr<USBCameraSource> made = source;
        // A report of a source torn down since (and perhaps made anew) is not this source's.
        const auto current = [identity, made](RoomReceiver& self) {
            const auto found = self.localVideoSources.find(identity);
            return found != self.localVideoSources.end() && found->second == made.lock();
        };
        source->onFrame = [weak, identity, current](USBCameraSource::Frame frame) {
            if (auto self = weak.lock(); self && current(*self)) {
                self->localFrameArrived(identity, frame);
            }
        };
        source->onStatusChange = [weak, identity, current](const SourceStatus& status) {
            if (auto self = weak.lock(); self && current(*self)) {
                self->handleLocalSourceStatus(status, identity);
            }
        };
        // Sent only when a source was just made, so scanning again does not announce the same
        // camera twice.
        if (onCameraEvent) {
            onCameraEvent({CameraEvent::Kind::join, identity, "usb"});
        }
    }
    // The new source is in the map by now, so it is counted, and its neighbours on the hub get
    // their new count too. This comes before start, so the source knows its count when it begins
    // to capture.
    refreshUSBHubSharing();
    captureOptionsByIdentity[identity] = source->captureOptions();
    if (active_ == identity && selectedCapture_) {
        source->applyCaptureOption(selectedCapture_);
    }
    // A camera found during a pause is registered and counted as connected but not started. resume
    // starts it through restartLocalVideoSources, unless the camera itself is in
    // pausedIdentities_.
    if (mode_ == Mode::paused || pausedIdentities_.contains(identity)) {
        sourceStatusByIdentity[identity] = SourceStatus::paused();
        connectedIdentities_.insert(identity);
        return;
    }
    source->start();
}

void RoomReceiver::removeMissingLocalSources(CameraSourceKind sourceKind,
                                             const std::set<std::string>& discoveredHardwareIDs) {
    // Collected first, because tearDownLocalSource erases from localVideoSources and would
    // invalidate the iterator of a loop over it.
    std::vector<std::pair<std::string, std::shared_ptr<USBCameraSource>>> gone;
    for (const auto& [identity, source] : localVideoSources) {
        if (source->sourceKind() == sourceKind &&
            !discoveredHardwareIDs.contains(source->deviceUniqueID())) {
            gone.emplace_back(identity, source);
        }
    }
    for (const auto& [identity, source] : gone) {
        tearDownLocalSource(identity, source, deviceDisconnected);
    }
}

void RoomReceiver::tearDownLocalSource(const std::string& identity,
                                       const std::shared_ptr<USBCameraSource>& source,
                                       const std::string& reason) {
    // The caller may pass the map's own entry: hold it while it is erased.
    const auto kept = source;
    // Copied for the same reason: the identity may refer to the key of the entry being erased, and
    // it is still needed afterwards.
    const std::string key = identity;
    kept->markOffline(reason);
    Log::media.notice("[RoomReceiver] {} ({}): {}", kept->displayName, key, reason);
    if (kept->sourceKind() == CameraSourceKind::usb) {
        // The time of leaving is noted so that noteUSBOnline can later ask whether a camera coming
        // online is this one under a new identity.
        usbMerge.noteOffline(key, now());
    }
    publishChange();
    localVideoSources.erase(key);
    localDevices_.forget(key);
    captureOptionsByIdentity.erase(key);
    frames_.forget(key);
    compositor_.forgetCompositionPicture();
    connectedIdentities_.erase(key);
    // The status outlives the source: the map entry goes, but the camera still reads as offline
    // with its reason.
    sourceStatusByIdentity[key] = SourceStatus::offline(reason);
    // A camera left alone on its hub loses its warning.
    refreshUSBHubSharing();
    // Done last, when the source, its frames and its connected mark are gone and the next camera
    // is chosen from what is left.
    if (contains(program_, key)) {
        promoteNextAvailable(std::nullopt);
    }
}

void RoomReceiver::handleLocalSourceStatus(const SourceStatus& status,
                                           const std::string& identity) {
    const auto found = localVideoSources.find(identity);
    if (found == localVideoSources.end()) {
        return;
    }
    // A strong reference, since noteUSBOnline below can delete a camera while this source is still
    // in use.
    const auto source = found->second;
    // Announced before the writes, as in setStatus. The status is recorded for each state, while
    // idle changes nothing else and leaves the connected set as it was.
    publishChange();
    sourceStatusByIdentity[identity] = status;
    switch (status.state) {
        case SourceStatus::Case::idle:
            return;
        case SourceStatus::Case::connecting:
        case SourceStatus::Case::paused:
            connectedIdentities_.insert(identity);
            return;
        case SourceStatus::Case::online:
            connectedIdentities_.insert(identity);
            if (store) {
                store->updateLastSeen(identity);
            }
            noteUSBOnline(identity);
            // Deleting a moved camera's old identity changes receiver state, so the registration
            // is checked again before controls and program are touched.
            if (!localVideoSources.contains(identity)) {
                return;
            }
            // Stored controls are applied each time the camera comes online, so they return after
            // a replug or restart as well as on first use.
            if (source->sourceKind() == CameraSourceKind::usb && usbCameraControls) {
                const auto& stored = usbCameraControls->settings();
                if (const auto settings = stored.find(identity); settings != stored.end()) {
                    usbCameraControls->applyNow(identity, settings->second);
                }
            }
            // The demo camera stands in for no camera: a camera of this computer that comes
            // online takes the program from it, as a person plugging one in expects.
            if (shouldPromoteArrivingCamera(identity) ||
                (program_.size() == 1 && program_.front() == DemoSource::identity)) {
                takeProgramForReturn(identity);
            } else if (contains(program_, identity)) {
                refreshProgramImage();
            }
            return;
        // Unlike teardown, the source stays in localVideoSources, so a later online report from
        // the same object is still accepted.
        case SourceStatus::Case::offline:
            if (source->sourceKind() == CameraSourceKind::usb) {
                usbMerge.noteOffline(identity, now());
            }
            connectedIdentities_.erase(identity);
            frames_.forget(identity);
            compositor_.forgetCompositionPicture();
            if (contains(program_, identity)) {
                promoteNextAvailable(identity);
            }
            return;
    }
}

// Handles a USB camera that comes back under another identity. usbMerge compares the end of the
// unique ID and the time with cameras noted offline, and may name an old identity to drop. It is
// deleted only if no local source uses it, so two similar cameras plugged in together both stay.
void RoomReceiver::noteUSBOnline(const std::string& identity) {
    const auto found = localVideoSources.find(identity);
    if (found == localVideoSources.end() || found->second->sourceKind() != CameraSourceKind::usb) {
        return;
    }
    const auto forget =
        usbMerge.identityToForget(identity, uniqueIDTail(found->second->deviceUniqueID()), now());
    if (forget && !localVideoSources.contains(*forget)) {
        eventLog_->record("usb", "camera moved " + *forget + "\u2192" + identity);
        deleteCamera(*forget);
    }
}

// MARK: Hot plug

void RoomReceiver::readHotPlug() {
    // Removals are handled at once, while additions wait for a fresh listing. If one batch holds a
    // removal and then an addition of the same path, the old source is torn down first and the
    // later pass registers the device again. A node added and gone before the listing is not in
    // it, so nothing is registered.
    std::vector<std::string> added;
    for (const auto& event : localCameras_->events->readEvents()) {
        if (event.action == CaptureDeviceEvent::Action::added) {
            added.push_back(event.devicePath);
        } else {
            handleCaptureDeviceDisconnected(event.devicePath);
        }
    }
    if (added.empty()) {
        return;
    }
    // A node that appeared is read like any other, off the main thread.
    runLocalCameraPass([weak = weak_from_this(), added](LocalCameraPass pass) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        for (const auto& device : pass.devices) {
            if (std::find(added.begin(), added.end(), device.devicePath) != added.end()) {
                self->handleCaptureDeviceConnected(device, pass.access);
            }
        }
    });
}

void RoomReceiver::handleCaptureDeviceConnected(const CaptureDevice& device,
                                                CameraAuthorization access) {
    // Built-in devices are ignored here and are registered by scanMacHostCameras.
    if (!USBCameraSource::isExternalDevice(device)) {
        return;
    }
    if (access != CameraAuthorization::authorized) {
        setStatus("USB camera connected \u2014 scan after granting camera access");
        return;
    }
    registerLocalCamera(device, CameraSourceKind::usb);
    setStatus("USB camera connected");
}

void RoomReceiver::handleCaptureDeviceDisconnected(const std::string& devicePath) {
    // An event names a node path, not a camera, so the path is mapped back to the identities set
    // on it by registerLocalCamera. They are collected first because teardown changes both
    // localVideoSources and localDevices_.
    std::vector<std::pair<std::string, std::shared_ptr<USBCameraSource>>> gone;
    bool builtIn = false;
    for (const auto& identity : localDevices_.identitiesOn(devicePath)) {
        if (const auto found = localVideoSources.find(identity); found != localVideoSources.end()) {
            // This computer's own cameras wait for the next built-in scan.
            if (found->second->sourceKind() == CameraSourceKind::macHost) {
                builtIn = true;
                continue;
            }
            gone.emplace_back(identity, found->second);
        }
    }
    if (builtIn) {
        return;
    }
    for (const auto& [identity, source] : gone) {
        tearDownLocalSource(identity, source, deviceDisconnected);
    }
    setStatus("USB camera disconnected");
}

// MARK: Pause, resume and hub sharing

void RoomReceiver::stopLocalVideoSources(bool markPaused) {
    for (const auto& [identity, source] : localVideoSources) {
        source->stop();
        if (markPaused) {
            publishChange();
            sourceStatusByIdentity[identity] = SourceStatus::paused();
        }
    }
}

void RoomReceiver::restartLocalVideoSources() {
    for (const auto& [identity, source] : localVideoSources) {
        // Cameras paused one by one stay stopped when the whole receiver resumes.
        if (!pausedIdentities_.contains(identity)) {
            source->start();
        }
    }
}

// Recounts for all sources, since one arrival or departure changes the figure for the others on
// its hub. Sources without a USB location are left out of the grouping and get 1, the value for a
// camera that shares with no other. If the policy reports 3 for a camera, it gets 3.
void RoomReceiver::refreshUSBHubSharing() {
    std::map<std::string, Policy::HubMember> members;
    for (const auto& [identity, source] : localVideoSources) {
        if (const auto location = source->usbLocationID()) {
            members[identity] = {*location, source->usbSpeed()};
        }
    }
    // The policy gives a count per identity; identities missing from its result fall back to 1
    // below.
    const auto sharing = Policy::camerasSharingUSB2Hub(members);
    for (const auto& [identity, source] : localVideoSources) {
        const auto found = sharing.find(identity);
        source->setCamerasOnSameHub(std::max(1, found == sharing.end() ? 1 : found->second));
    }
}

std::optional<std::string> RoomReceiver::captureFormatText(const std::string& identity) const {
    const auto found = localVideoSources.find(identity);
    return found == localVideoSources.end() ? std::nullopt : found->second->activeFormatText();
}

std::optional<std::string> RoomReceiver::sharedHubWarning(const std::string& identity) const {
    const auto found = localVideoSources.find(identity);
    // The count includes the camera itself, so 1 means it is alone and a warning starts at 2.
    if (found == localVideoSources.end() || found->second->camerasOnSameHub() < 2) {
        return std::nullopt;
    }
    return Policy::sharedHubWarning(found->second->camerasOnSameHub());
}

// MARK: Frames

void RoomReceiver::localFrameArrived(const std::string& identity,
                                     const USBCameraSource::Frame& frame) {
    if (!frame) {
        return;
    }
    // makeImage, when set, takes the place of the texture upload. If neither gives an image, the
    // frame is dropped and the last picture is left as it was.
    auto image = localCameras_->makeImage ? localCameras_->makeImage(identity, *frame)
                                          : localDevices_.upload(identity, *frame);
    if (image) {
        // The captured pixels travel with the image, so a recording of the camera reads them
        // without a read-back.
        receiveFrame(image->withCPUPixels(frame->pixels(), frame), identity);
    }
}

}  // namespace lumetra
