#include "Render/RecordingSnapshotter.h"

#include "Platform/GPU/CommandBuffer.h"
#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/ReadbackRing.h"
#include "Platform/GPU/Texture.h"
#include "Platform/Image/ImageRenderer.h"
#include "Recording/RecordingSession.h"
#include "Render/MetalRenderContext.h"

#include <cmath>
#include <cstring>

namespace lumetra {

struct RecordingSnapshotter::Target {
    std::weak_ptr<RecordingSession> writer;
    std::shared_ptr<Texture> texture;
    PixelBufferPool pool{4, PixelFormat::rgba};
    std::unique_ptr<ReadbackRing> ring;
    // The frame times of the read-backs in flight, by request number.
    std::array<double, 4> times{};
    std::int64_t requests = 0;
};

RecordingSnapshotter::RecordingSnapshotter(DeviceProvider device)
    : device_(device ? std::move(device)
                     : DeviceProvider([] { return MetalRenderContext::device(); })) {}

RecordingSnapshotter::~RecordingSnapshotter() = default;

RecordingSnapshotter::Target& RecordingSnapshotter::target(
    const std::shared_ptr<RecordingSession>& writer) {
    // Writers that have gone take their state with them.
    std::erase_if(targets_, [](const auto& entry) { return entry.second->writer.expired(); });
    auto& slot = targets_[writer->id()];
    if (!slot) {
        slot = std::make_unique<Target>();
        slot->writer = writer;
        Target* state = slot.get();
        slot->ring = std::make_unique<ReadbackRing>(
            maxInFlightPerTarget, [this, state](const Readback& readback) {
                auto owner = state->writer.lock();
                if (!readback.succeeded || !owner) {
                    return;
                }
                auto pixels = state->pool.acquire(readback.width, readback.height);
                if (!pixels) {
                    ++skipped_;
                    return;
                }
                // Rendered upside down, so the texture's rows, first to last, are the
                // picture's rows from the top.
                const auto* from = reinterpret_cast<const std::uint8_t*>(readback.bytes.data());
                for (int y = 0; y < readback.height; ++y) {
                    std::memcpy(pixels->data() + std::size_t(y) * std::size_t(pixels->stride()),
                                from + std::size_t(y) * readback.rowBytes,
                                std::size_t(readback.width) * 4);
                }
                const double at = state->times[std::size_t(readback.tag.index % 4)];
                owner->append(pixels->pixels(), pixels, std::nullopt, at);
                ++delivered_;
            });
    }
    return *slot;
}

bool RecordingSnapshotter::snapshot(const std::shared_ptr<RecordingSession>& writer,
                                    const Image& image, double at) {
    GPUDevice* device = device_();
    const Rect extent = image.extent();
    if (!device || !writer || !std::isfinite(extent.width) || !std::isfinite(extent.height)) {
        ++skipped_;
        return false;
    }
    const int width = int(std::lround(extent.width));
    const int height = int(std::lround(extent.height));
    if (width <= 0 || height <= 0) {
        ++skipped_;
        return false;
    }
    Target& state = target(writer);
    if (state.ring->inFlightCount() >= maxInFlightPerTarget) {
        ++skipped_;
        return false;
    }
    if (!state.texture || state.texture->width() != width || state.texture->height() != height) {
        state.texture = Texture::make(width, height, TextureFormat::rgba8);
        if (!state.texture) {
            ++skipped_;
            return false;
        }
    }
    if (!renderer_ || rendererDevice_ != device) {
        renderer_ = std::make_unique<ImageRenderer>(*device);
        rendererDevice_ = device;
    }
    CommandBuffer& buffer = device->commandQueue().makeCommandBuffer("recording-snapshot");
    const double h = height;
    const Image placed =
        image.transformed(AffineTransform::translation(-extent.minX(), -extent.minY())
                              .then(AffineTransform{1, 0, 0, -1, 0, h}));
    renderer_->render(placed, *state.texture, Rect{0, 0, double(width), h});
    const std::int64_t request = state.requests + 1;
    const bool read = state.ring->readTexture(buffer, *state.texture, 0, 0, width, height,
                                              ReadbackFormat::rgba8, {request, 0});
    buffer.commit();
    if (!read) {
        ++skipped_;
        return false;
    }
    state.requests = request;
    state.times[std::size_t(request % 4)] = at;
    ++queued_;
    return true;
}

}  // namespace lumetra
