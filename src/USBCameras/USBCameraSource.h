#pragma once

#include "CameraBookkeeping/CameraCaptureOption.h"
#include "CameraBookkeeping/CameraSourceKind.h"
#include "CameraBookkeeping/CaptureLatencyMeter.h"
#include "CameraBookkeeping/SourceStatus.h"
#include "Concurrency/LatestFrameMailbox.h"
#include "Concurrency/LockedState.h"
#include "Platform/Camera/CaptureDevice.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Clocks.h"
#include "USBCameras/CameraSourceError.h"
#include "USBCameras/USBCaptureFormatPolicy.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

class CaptureDeviceLister;
class CaptureFrameConverter;
class CaptureQueue;
class MainQueue;
class PixelBuffer;
class PixelBufferPool;
class V4L2Device;
class V4L2DeviceOpener;

// Captures one local camera (USB, or this computer's own) on a queue of its own over V4L2 and
// hands its newest frame, converted to top-down RGBA, to the owner on the main thread. The
// capture format comes from USBCaptureFormatPolicy. The owner (main thread) calls the
// operations, which return at once; the device is touched only on the camera's queue.
class USBCameraSource : public std::enable_shared_from_this<USBCameraSource> {
public:
    using Frame = std::shared_ptr<const PixelBuffer>;
    using ScheduleHop = std::function<void(std::function<void()>)>;

    struct Collaborators {
        std::shared_ptr<CaptureDeviceLister> lister;
        std::shared_ptr<V4L2DeviceOpener> opener;
        MainQueue* mainQueue = nullptr;  // the shared one when null
        MonotonicClock now = systemMonotonicClock();
    };
    static Collaborators systemCollaborators();

    static constexpr double noFrameTimeout = 2.5;
    static constexpr std::uint32_t bufferCount = 4;

    // scheduleHop runs frame deliveries on the main thread (posts to the main queue when empty).
    static std::shared_ptr<USBCameraSource> make(std::string id, CaptureDevice device,
                                                 std::string displayName,
                                                 CameraSourceKind sourceKind,
                                                 Collaborators collaborators,
                                                 ScheduleHop scheduleHop = {});
    ~USBCameraSource();
    USBCameraSource(const USBCameraSource&) = delete;
    USBCameraSource& operator=(const USBCameraSource&) = delete;

    // --- Discovery and identity (any thread) ---
    // USB cameras on removable ports, then this computer's own (fixed ports, capture cards).
    static std::vector<CaptureDevice> discoverExternalDevices(const CaptureDeviceLister& lister);
    static std::vector<CaptureDevice> discoverMacHostDevices(const CaptureDeviceLister& lister);
    static bool isExternalDevice(const CaptureDevice& device);
    static CameraSourceKind kind(const CaptureDevice& device);
    // Names equal: by unique ID; else case-insensitively by name, stable.
    static void sortForDisplay(std::vector<CaptureDevice>& devices);
    static std::string stableIdentity(const CaptureDevice& device, CameraSourceKind sourceKind);
    static std::string stableIdentity(const std::string& uniqueID, CameraSourceKind sourceKind);
    static std::vector<USBCaptureFormatPolicy::Descriptor> descriptors(const CaptureDevice& device);
    static std::vector<CameraCaptureOption> captureOptions(const CaptureDevice& device);
    static std::optional<USBCaptureFormatPolicy::USBSpeed> usbSpeed(
        std::uint32_t locationID, const CaptureDeviceLister& lister);
    // The policy's code for a V4L2 format: MJPG and JPEG 'jpeg', YUYV 'yuvs', UYVY '2vuy',
    // NV12 '420v'.
    static std::optional<std::uint32_t> subType(std::uint32_t v4l2PixelFormat);

    // --- Operations (main thread) ---
    void start();
    void stop();
    void markOffline(std::string reason);
    void applyCaptureOption(std::optional<CameraCaptureOption> option);

    // --- What the owner reads ---
    const std::string& id() const { return id_; }
    std::string displayName;  // main thread
    CameraSourceKind sourceKind() const { return sourceKind_; }
    const std::string& deviceUniqueID() const { return deviceUniqueID_; }
    SourceStatus status() const { return status_.get(); }
    std::optional<Frame> latestImage() const { return latestImage_.get(); }
    std::vector<CameraCaptureOption> captureOptions() const { return captureOptions_.get(); }
    // CLOCK_MONOTONIC seconds of the newest frame's capture.
    std::optional<double> lastCapturePTS() const { return lastCapturePTS_.get(); }
    std::optional<std::string> activeFormatText() const { return activeFormatText_.get(); }
    std::optional<std::pair<double, double>> activeFormatDimensions() const;
    std::optional<std::uint32_t> usbLocationID() const { return usbLocationID_; }
    std::optional<USBCaptureFormatPolicy::USBSpeed> usbSpeed();
    int camerasOnSameHub() const { return camerasOnSameHub_.get(); }
    // Main thread. A streaming camera whose hub gained cameras picks its format again, since
    // its share of the bus shrank; a hub that lost some leaves the running stream alone.
    void setCamerasOnSameHub(int count);
    int formatApplyCount() const { return formatApplyCount_.get(); }
    std::int64_t captureDroppedFrames() const { return captureDroppedFrames_.get(); }
    CaptureLatencyMeter& latencyMeter() { return latencyMeter_; }
    const std::string& sampleQueueLabel() const { return sampleQueueLabel_; }

    // Main thread; set by the owner.
    std::function<void(Frame)> onFrame;
    std::function<void(const SourceStatus&)> onStatusChange;

    // Waits until the camera's queue ran what was queued before (tests and benches).
    void drainQueue();

    // Frames converted since made (the queue's own count).
    std::uint64_t framesConverted() const { return framesConverted_.get(); }

private:
    USBCameraSource(std::string id, CaptureDevice device, std::string displayName,
                    CameraSourceKind sourceKind, Collaborators collaborators,
                    ScheduleHop scheduleHop);
    MainQueue& mainQueue() const;
    void publishStatus(SourceStatus status);
    template <typename F>
    void onQueue(F body);

    // On the camera's queue.
    void startOnQueue();
    std::optional<std::string> configureSession();
    void applyRequestedFormatOnQueue(bool streamAfterwards);
    void formatChangeFailed(const std::string& reason);
    bool startStreaming();
    void stopStreaming();
    void closeDevice();
    void readFrames();
    void deliverCapturedImage(Frame frame);
    void handleSessionRuntimeError(int errorCode);
    void scheduleNoFrameCheck(std::int64_t generation);
    void noFrameCheck(std::int64_t generation);

    const std::string id_;
    const CameraSourceKind sourceKind_;
    const std::string deviceUniqueID_;
    const std::optional<std::uint32_t> usbLocationID_;
    const std::string sampleQueueLabel_;
    Collaborators collaborators_;

    LockedState<SourceStatus> status_{SourceStatus::idle()};
    LockedState<std::optional<Frame>> latestImage_;
    LockedState<std::vector<CameraCaptureOption>> captureOptions_;
    LockedState<std::optional<double>> lastCapturePTS_;
    LockedState<std::optional<std::string>> activeFormatText_;
    LockedState<int> camerasOnSameHub_{1};
    LockedState<int> formatApplyCount_{0};
    LockedState<std::int64_t> captureDroppedFrames_{0};
    LockedState<std::uint64_t> framesConverted_{0};
    CaptureLatencyMeter latencyMeter_{120};
    std::mutex speedLock_;
    bool speedComputed_ = false;
    std::optional<USBCaptureFormatPolicy::USBSpeed> speed_;

    std::shared_ptr<LatestFrameMailbox<Frame>> frameMailbox_;
    // Main thread: the pending no-frame check.
    TimerHandle noFrameTimer_;

    // --- The camera's queue only ---
    CaptureDevice device_;
    std::unique_ptr<V4L2Device> v4l2_;
    std::vector<USBCaptureFormatPolicy::Descriptor> descriptors_;
    std::optional<CameraCaptureOption> requestedCaptureOption_;
    bool isConfigured_ = false;
    bool streaming_ = false;
    USBCaptureFormatPolicy::ApplyTracker applyTracker_;
    std::int64_t startGeneration_ = 0;
    std::uint32_t frameFormat_ = 0;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int bytesPerLine_ = 0;
    std::uint32_t mappedBuffers_ = 0;
    std::optional<std::uint32_t> lastSequence_;
    std::unique_ptr<CaptureFrameConverter> converter_;
    std::unique_ptr<PixelBufferPool> pool_;
    std::vector<std::uint32_t> readyScratch_;

    // Last, so that it is destroyed (and its thread joined) first.
    std::unique_ptr<CaptureQueue> sampleQueue_;
};

}  // namespace lumetra
