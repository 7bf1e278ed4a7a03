#pragma once

#include "Platform/Image/Image.h"
#include "Platform/Media/PixelBufferPool.h"
#include "Platform/Text/UUID.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace lumetra {

class GPUDevice;
class ImageRenderer;
class ReadbackRing;
class RecordingSession;
class Texture;

// The GPU half of a camera recording: a camera image that exists only on the GPU is rendered
// at its own size into RGBA8 in a command buffer labelled "recording-snapshot" and read back
// through a ReadbackRing; the pixels reach the writer in the buffer's completed handler, with
// the frame's original time. At most two read-backs per writer are in flight; a frame beyond
// that is skipped. The main thread never waits for the GPU. Main thread.
class RecordingSnapshotter {
public:
    using DeviceProvider = std::function<GPUDevice*()>;
    static constexpr int maxInFlightPerTarget = 2;

    // MetalRenderContext's device when empty.
    explicit RecordingSnapshotter(DeviceProvider device = {});
    ~RecordingSnapshotter();
    RecordingSnapshotter(const RecordingSnapshotter&) = delete;
    RecordingSnapshotter& operator=(const RecordingSnapshotter&) = delete;

    // False when nothing was queued: no device, an image without a finite area, or two
    // read-backs of this writer still in flight.
    bool snapshot(const std::shared_ptr<RecordingSession>& writer, const Image& image, double at);

    std::uint64_t snapshotsQueued() const { return queued_; }
    std::uint64_t snapshotsSkipped() const { return skipped_; }
    std::uint64_t snapshotsDelivered() const { return delivered_; }

private:
    struct Target;
    Target& target(const std::shared_ptr<RecordingSession>& writer);

    DeviceProvider device_;
    std::unique_ptr<ImageRenderer> renderer_;
    GPUDevice* rendererDevice_ = nullptr;
    std::map<UUID, std::unique_ptr<Target>> targets_;
    std::uint64_t queued_ = 0;
    std::uint64_t skipped_ = 0;
    std::uint64_t delivered_ = 0;
};

}  // namespace lumetra
