#pragma once

#include "Platform/Image/Geometry.h"
#include "Platform/Image/Image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace lumetra {

class GPUDevice;
class SerialQueue;

// Draws images into RGBA8 and reads them back on a thread of its own, so that the main thread
// never waits for the GPU (llvmpipe holds back a context's draws while its rasteriser is behind).
// The thread has a GL context shared with the device's, its own texture pool and ImageRenderer;
// a job waits there for a fence the main thread set after the work the image may read. Each job
// is reported to the GPU error monitor under the thread's label, with its GPU time. Main thread,
// except the jobs' callbacks.
class OffscreenRenderThread {
public:
    using DeviceProvider = std::function<GPUDevice*()>;
    // Runs a job on the render thread, in order. Jobs hold what they need; the last one runs
    // when the thread's owner is destroyed and lets the thread's context go.
    using RenderHop = std::function<void(std::function<void()>)>;
    // On the render thread: the drawn rows (top row first, width * 4 bytes each), or null when
    // the image could not be drawn; valid during the call.
    using Drawn = std::function<void(const std::uint8_t* rows, int width, int height,
                                     std::optional<double> gpuTimeMs)>;

    // GLRenderContext's device when device is empty; the serial queue `label` when hop is
    // empty. The GPU error monitor's label is `monitorLabel`.
    OffscreenRenderThread(std::string label, std::string monitorLabel, DeviceProvider device = {},
                          RenderHop hop = {});
    ~OffscreenRenderThread();
    OffscreenRenderThread(const OffscreenRenderThread&) = delete;
    OffscreenRenderThread& operator=(const OffscreenRenderThread&) = delete;

    // The device now, or none.
    GPUDevice* device() const { return device_(); }

    // Draws the image's bounds (whole pixels, a finite and non-empty area) on the render
    // thread and hands the rows to drawn there. False, and nothing queued, without a device.
    bool render(const Image& image, const Rect& bounds, Drawn drawn);
    // The same, read back straight into `into` (bounds' width × 4 bytes a row, top row first,
    // at least bounds' height rows), which the caller keeps alive and untouched until drawn has
    // run; drawn gets into's bytes as its rows. Smaller than that, the thread's own rows are
    // used.
    bool render(const Image& image, const Rect& bounds, std::span<std::uint8_t> into,
                Drawn drawn);

    // Waits until the jobs queued so far have run (own queue only). Tests and benchmarks.
    void drain();

private:
    struct Renderer;

    std::string monitorLabel_;
    DeviceProvider device_;
    std::unique_ptr<SerialQueue> queue_;
    RenderHop hop_;
    // Used only on the render thread.
    std::shared_ptr<Renderer> renderer_;
};

}  // namespace lumetra
