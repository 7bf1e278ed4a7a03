#include "Effects/VisionInputPath.h"

#include "Concurrency/ProcessWorkers.h"
#include "Effects/VisionInputDownscaling.h"
#include "Platform/GPU/CommandBuffer.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/Texture.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Render/GLRenderContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumetra {

namespace {

// Joins the worker threads of retired vision queues, so that an effect destroyed while its
// detector runs returns at once. Never destroyed: a queue may be handed over as the process ends.
SerialQueue& retiredQueueReaper() {
    static SerialQueue& reaper = ProcessWorkers::makeQueue("lumetra.vision.retired");
    return reaper;
}

}  // namespace

struct VisionInputPath::Pending {
    std::shared_ptr<Texture> texture;
    Job job;
    std::function<void()> failed;
};

VisionInputPath::VisionInputPath(std::string queueLabel, Format format, double maxDimension,
                                 std::string commandBufferLabel)
    : label_(std::move(queueLabel)),
      commandBufferLabel_(commandBufferLabel.empty() ? label_ : std::move(commandBufferLabel)),
      format_(format),
      maxDimension_(maxDimension),
      queue_(std::make_unique<SerialQueue>(label_)),
      buffer_(std::make_shared<std::vector<std::uint8_t>>()) {}

VisionInputPath::~VisionInputPath() {
    // The ring's completion handlers call nobody once it is gone.
    ring_.reset();
    retiredQueueReaper().async([queue = std::shared_ptr<SerialQueue>(std::move(queue_))] {});
}

std::pair<int, int> VisionInputPath::inputSize(const Rect& extent, double maxDimension) {
    const Rect shrunk =
        downscaleForVision(Image::constantColor({}).cropped(extent), maxDimension).extent();
    return {std::max(1, int(std::lround(std::min(shrunk.width, 16384.0)))),
            std::max(1, int(std::lround(std::min(shrunk.height, 16384.0))))};
}

void VisionInputPath::submit(const Image& image, Job job, std::function<void()> failed) {
    GPUDevice* device = GLRenderContext::device();
    const Rect extent = image.extent();
    if (!device || pending_ || !(extent.width >= 1) || !(extent.height >= 1) ||
        !std::isfinite(extent.width) || !std::isfinite(extent.height)) {
        failed();
        return;
    }
    if (!renderer_) {
        renderer_ = std::make_unique<ImageRenderer>(*device);
        ring_ = std::make_unique<ReadbackRing>(
            1, [this](const Readback& readback) { completed(readback); });
    }
    const auto [w, h] = inputSize(extent, maxDimension_);
    // Shrunk about the frame's origin, then flipped so that texel row 0 is the picture's top:
    // the read-back's first row is then the top row the detectors expect.
    const Image shrunk = downscaleForVision(
        image.transformed(AffineTransform::translation(-extent.x, -extent.y)), maxDimension_);
    const double sx = w / shrunk.extent().width, sy = h / shrunk.extent().height;
    Image picture = shrunk.transformed(
        AffineTransform::scale(sx, -sy).then(AffineTransform::translation(0, h)));
    if (format_ == Format::grey) {
        // The luma into the red channel that an R8 target keeps.
        ColorMatrix luma;
        luma.r = {0.299f, 0.587f, 0.114f, 0};
        picture = picture.colorMatrixed(luma);
    }
    const TextureFormat textureFormat =
        format_ == Format::grey ? TextureFormat::r8 : TextureFormat::rgba8;
    auto pending = std::make_unique<Pending>();
    pending->texture = device->texturePool().acquire(w, h, textureFormat);
    pending->job = std::move(job);
    pending->failed = std::move(failed);
    CommandBuffer& commandBuffer = device->commandQueue().makeCommandBuffer(commandBufferLabel_);
    const bool drawn = pending->texture &&
                       renderer_->render(picture, *pending->texture, {0, 0, double(w), double(h)});
    const bool reading =
        drawn && ring_->readTexture(
                     commandBuffer, *pending->texture, 0, 0, w, h,
                     format_ == Format::grey ? ReadbackFormat::r8 : ReadbackFormat::rgba8, {});
    commandBuffer.commit();
    if (!reading) {
        pending->failed();
        return;
    }
    pending_ = std::move(pending);
}

void VisionInputPath::completed(const Readback& readback) {
    std::unique_ptr<Pending> pending = std::move(pending_);
    if (!pending) {
        return;
    }
    if (!readback.succeeded) {
        pending->failed();
        return;
    }
    // One submission at a time, so the queue is done with the buffer by now.
    buffer_->resize(readback.bytes.size());
    std::memcpy(buffer_->data(), readback.bytes.data(), readback.bytes.size());
    const VisionPixels pixels{
        readback.width, readback.height, format_ == Format::grey ? 1 : 4, readback.rowBytes, {}};
    queue_->async([buffer = buffer_, pixels, job = std::move(pending->job)]() mutable {
        VisionPixels input = pixels;
        input.bytes = *buffer;
        job(input);
    });
}

void VisionInputPath::perform(std::function<void()> work) {
    queue_->async(std::move(work));
}

void VisionInputPath::drainQueue() {
    queue_->drain();
}

}  // namespace lumetra
