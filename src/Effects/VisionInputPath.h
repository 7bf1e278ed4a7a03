#pragma once

#include "Platform/GPU/ReadbackRing.h"
#include "Platform/Image/Image.h"
#include "Platform/Vision/VisionPixels.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumetra {

class GPUDevice;
class ImageRenderer;
class SerialQueue;
class Texture;

// How a frame reaches an effect's detector without the main thread waiting: on the main thread
// the frame is rendered, shrunk so that its longer side is at most the effect's largest vision
// input, into a pooled texture (RGBA8, or R8 of the picture's luma) and read back into a
// pixel-pack buffer inside a command buffer labelled with the queue's name; when that buffer
// completes (the main queue polls the fences) the pixels go to the effect's own serial queue.
// One submission at a time: the owner submits again only after the last one has been handed
// over or has failed. Destroying the path calls nothing more: a read-back in flight is dropped,
// and the queue finishes its work and is joined on a thread of its own. Main thread, except
// where said.
class VisionInputPath {
public:
    enum class Format { rgba, grey };

    // The detector's input: rows top row first. Valid during the job.
    using Job = std::function<void(const VisionPixels& pixels)>;

    // The command buffers carry commandBufferLabel, or the queue's label when it is empty.
    VisionInputPath(std::string queueLabel, Format format, double maxDimension,
                    std::string commandBufferLabel = {});
    ~VisionInputPath();
    VisionInputPath(const VisionInputPath&) = delete;
    VisionInputPath& operator=(const VisionInputPath&) = delete;

    // The size the image is handed over at: its extent shrunk to the largest input, in whole
    // pixels (at least 1).
    static std::pair<int, int> inputSize(const Rect& extent, double maxDimension);

    // Renders and reads back the image; job then runs on the queue with its pixels. failed runs
    // instead, on the main thread (at once or when the read-back completes), when there is no
    // GPU, the image has no usable size, a submission is still in flight, or the read-back is
    // refused or fails.
    void submit(const Image& image, Job job, std::function<void()> failed);

    // Runs work on the queue after what is already queued. Any thread.
    void perform(std::function<void()> work);
    // Waits until the queue has run what was queued before the call. For tests and benchmarks.
    void drainQueue();

    const std::string& label() const { return label_; }

private:
    struct Pending;

    void completed(const Readback& readback);

    std::string label_;
    std::string commandBufferLabel_;
    Format format_;
    double maxDimension_;
    std::unique_ptr<ImageRenderer> renderer_;
    std::unique_ptr<ReadbackRing> ring_;
    std::unique_ptr<SerialQueue> queue_;
    std::unique_ptr<Pending> pending_;
    // The read-back's bytes, copied for the queue; one submission at a time uses it.
    std::shared_ptr<std::vector<std::uint8_t>> buffer_;
};

}  // namespace lumetra
