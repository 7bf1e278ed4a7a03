#pragma once

#include "Platform/Image/Image.h"
#include "Platform/Media/PixelBufferPool.h"
#include "Platform/Text/UUID.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace lumetra {

class GPUDevice;
class RecordingSession;
class SerialQueue;

// The GPU half of a camera recording: a camera image that exists only on the GPU is rendered
// at its own size into RGBA8 and read back on the snapshot thread, in a context of its own
// shared with the device's; it waits there for a fence the main thread set after the work the
// image may read. The pixels come back to the main thread and reach the writer with the frame's
// original time, and the work is reported to the GPU error monitor as "recording-snapshot". At
// most three snapshots per writer are in flight; a frame beyond that is skipped. The main thread
// never waits for the GPU: it sets the fence, flushes and hands the job over. Main thread.
class RecordingSnapshotter {
public:
    using DeviceProvider = std::function<GPUDevice*()>;
    // Runs a job on the snapshot thread, in order. Jobs hold what they need; the last one runs
    // when the snapshotter is destroyed and lets the thread's context go.
    using RenderHop = std::function<void(std::function<void()>)>;
    static constexpr int maxInFlightPerTarget = 3;

    // MetalRenderContext's device when device is empty; the queue
    // "com.korrin.lumetra.recording-snapshot" when renderHop is empty.
    explicit RecordingSnapshotter(DeviceProvider device = {}, RenderHop renderHop = {});
    ~RecordingSnapshotter();
    RecordingSnapshotter(const RecordingSnapshotter&) = delete;
    RecordingSnapshotter& operator=(const RecordingSnapshotter&) = delete;

    // False when nothing was queued: no device, an image without a finite area, or three
    // snapshots of this writer still in flight.
    bool snapshot(const std::shared_ptr<RecordingSession>& writer, const Image& image, double at);

    std::uint64_t snapshotsQueued() const { return queued_; }
    std::uint64_t snapshotsSkipped() const { return skipped_; }
    std::uint64_t snapshotsDelivered() const { return delivered_; }

private:
    struct Target;
    struct Renderer;
    struct Result;
    Target& target(const std::shared_ptr<RecordingSession>& writer);
    void deliver(const Result& result);

    DeviceProvider device_;
    std::unique_ptr<SerialQueue> queue_;
    RenderHop hop_;
    // Used only on the snapshot thread.
    std::shared_ptr<Renderer> renderer_;
    std::map<UUID, std::unique_ptr<Target>> targets_;
    // Lets results that arrive after the snapshotter has gone find nothing.
    std::shared_ptr<RecordingSnapshotter*> self_;
    std::uint64_t queued_ = 0;
    std::uint64_t skipped_ = 0;
    std::uint64_t delivered_ = 0;
};

}  // namespace lumetra
