#pragma once

#include "Platform/Camera/CaptureDevice.h"
#include "Platform/Camera/CaptureDeviceEvents.h"
#include "Platform/Image/Image.h"
#include "Platform/Runtime/Cancellable.h"
#include "Room/USBCameraSource.h"
#include "Room/USBIdentityMerge.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

class LiveKitReceiver;
class USBCameraControlsStore;
class SerialQueue;
class Texture;

// Until the program camera's own local sources take over, this keeps a USBCameraSource for each
// camera of this computer and hands its frames to the camera receiver as playback identities: it
// discovers at start and on every hot-plug event (and on scan), registers and starts each camera,
// writes the cameras sharing a USB 2.0 hub, runs the identity merge, and takes a camera away when
// it is unplugged so that the program moves on. Discovery opens the nodes, so it runs on a queue of
// its own. Main thread.
class USBCameraOwner : public std::enable_shared_from_this<USBCameraOwner> {
public:
    // A frame as an image for the receiver; the default uploads it into the camera's texture on
    // the main thread's GL context.
    using MakeImage =
        std::function<std::optional<Image>(const std::string& identity, const PixelBuffer& frame)>;

    struct Collaborators {
        USBCameraSource::Collaborators source;
        std::unique_ptr<CaptureDeviceEventSource> events;  // none: no hot-plug
        MakeImage makeImage;
    };
    static Collaborators systemCollaborators();

    static std::shared_ptr<USBCameraOwner> make(std::shared_ptr<LiveKitReceiver> receiver,
                                                Collaborators collaborators);
    ~USBCameraOwner();

    void start();
    // A USB camera that comes online gets its stored image controls written through this store.
    void setCameraControls(std::shared_ptr<USBCameraControlsStore> controls);
    // Discovers again ("camera.scan").
    void scan();

    std::shared_ptr<USBCameraSource> source(const std::string& identity) const;
    std::vector<std::string> identities() const;
    // The warning shown beside a camera that shares a USB 2.0 hub.
    std::optional<std::string> hubWarning(const std::string& identity) const;
    const USBIdentityMergeTracker& mergeTracker() const { return merge_; }

    // Waits for the discovery queue (tests).
    void drainDiscovery();

private:
    explicit USBCameraOwner(std::shared_ptr<LiveKitReceiver> receiver, Collaborators collaborators);
    MainQueue& mainQueue() const;
    void readHotPlug();
    void adopt(std::vector<CaptureDevice> devices);
    // By value: callers pass keys of the maps it erases from.
    void remove(std::string identity, const std::string& reason);
    void statusChanged(const std::string& identity, const SourceStatus& status);
    void frameArrived(const std::string& identity, const USBCameraSource::Frame& frame);
    std::optional<Image> uploadFrame(const std::string& identity, const PixelBuffer& frame);

    std::weak_ptr<LiveKitReceiver> receiver_;
    Collaborators collaborators_;
    std::map<std::string, std::shared_ptr<USBCameraSource>> sources_;
    std::map<std::string, std::string> devicePaths_;  // identity → node
    std::map<std::string, std::shared_ptr<Texture>> textures_;
    USBIdentityMergeTracker merge_;
    std::shared_ptr<USBCameraControlsStore> controls_;
    Cancellable hotPlugWatch_;
    bool watchingHotPlug_ = false;
    std::unique_ptr<SerialQueue> discovery_;
};

}  // namespace lumetra
