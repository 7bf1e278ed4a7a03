#pragma once

#include "Platform/Image/Image.h"
#include "Platform/Media/PixelBufferPool.h"
#include "Platform/Text/UUID.h"
#include "Render/OffscreenRenderThread.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace lumetra {

class RecordingSession;
class SerialQueue;

// The GPU half of a camera recording: a camera image that exists only on the GPU is rendered
// at its own size into RGBA8 and read back on the snapshot thread (an OffscreenRenderThread).
// The pixels come back to the main thread and reach the writer with the frame's original time,
// and the work is reported to the GPU error monitor as "recording-snapshot". At
// most three snapshots per writer are in flight; a frame beyond that is skipped. The main thread
// never waits for the GPU: it sets the fence, flushes and hands the job over. Main thread.
class RecordingSnapshotter {
public:
    using DeviceProvider = OffscreenRenderThread::DeviceProvider;
    using RenderHop = OffscreenRenderThread::RenderHop;
    static constexpr int maxInFlightPerTarget = 3;

    // GLRenderContext's device when device is empty; the queue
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
    struct Result;
    Target& target(const std::shared_ptr<RecordingSession>& writer);
    void deliver(const Result& result);

    std::map<UUID, std::unique_ptr<Target>> targets_;
    // Lets results that arrive after the snapshotter has gone find nothing.
    std::shared_ptr<RecordingSnapshotter*> self_;
    std::uint64_t queued_ = 0;
    std::uint64_t skipped_ = 0;
    std::uint64_t delivered_ = 0;
    // The render thread's queue when no hop was given: at a lower priority, and ended after the
    // render thread has queued its last job.
    std::unique_ptr<SerialQueue> queue_;
    // Last, so that it finishes its jobs (which hold the targets' buffers) before the rest goes.
    OffscreenRenderThread thread_;
};

}  // namespace lumetra
