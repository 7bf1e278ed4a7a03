// USB camera frames at 1080p30: the camera queue's decode or conversion into a pooled RGBA
// buffer, the main thread's upload and wrap per delivered frame, and the allocations of each
// steady frame.

#include "CountingAllocator.h"
#include "GPUBench.h"
#include "Platform/Camera/CaptureFrameConverter.h"
#include "Platform/Camera/V4L2Device.h"
#include "Platform/Media/PixelBufferPool.h"
#include "Receiver/RoomReceiver.h"
#include "TestSupport/FakeV4L2Device.h"
#include "TestSupport/TestReceiver.h"

#include <benchmark/benchmark.h>

namespace lumetra {
namespace {

constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;

void reportAllocations(benchmark::State& state, std::uint64_t before) {
    state.counters["allocs/frame"] =
        benchmark::Counter(double(bench::threadAllocations - before) /
                           double(std::max<std::int64_t>(1, state.iterations())));
}

// What the camera's queue does with a ready buffer: take a pooled picture and convert into it.
void cameraQueueFrame(benchmark::State& state, std::uint32_t format,
                      const std::vector<std::uint8_t>& bytes) {
    CaptureFrameConverter converter;
    PixelBufferPool pool(4, PixelFormat::rgba);
    CapturedFrameData frame{format, frameWidth, frameHeight, 0, bytes};
    // Warm up: the decoder's frame pool, the scaler and the packet buffer.
    for (int i = 0; i < 3; ++i) {
        auto picture = pool.acquire(frameWidth, frameHeight);
        (void)converter.convert(frame, *picture);
    }
    std::uint64_t before = bench::threadAllocations;
    for (auto _ : state) {
        auto picture = pool.acquire(frameWidth, frameHeight);
        auto converted = converter.convert(frame, *picture);
        if (!converted) {
            state.SkipWithError(converted.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(picture->data());
    }
    reportAllocations(state, before);
}

void BM_CameraQueueMJPEG1080(benchmark::State& state) {
    static const auto jpeg = testing::encodeMJPEG(testing::testCardRGBA(frameWidth, frameHeight),
                                                  frameWidth, frameHeight);
    cameraQueueFrame(state, v4l2PixelFormatMJPEG, jpeg);
}
BENCHMARK(BM_CameraQueueMJPEG1080)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CameraQueueYUYV1080(benchmark::State& state) {
    static const auto yuyv = testing::yuyvFrame(frameWidth, frameHeight);
    cameraQueueFrame(state, v4l2PixelFormatYUYV, yuyv);
}
BENCHMARK(BM_CameraQueueYUYV1080)->Unit(benchmark::kMillisecond)->UseRealTime();

// The main thread per delivered frame: upload into the camera's texture, wrap it and hand it
// to the receiver (the program camera's taps included).
void BM_MainThreadDeliver1080(benchmark::State& state) {
    GPUDevice* device = GLRenderContext::device();
    if (!device) {
        state.SkipWithError("no GPU device");
        return;
    }
    auto picture = PixelBuffer::make(frameWidth, frameHeight, PixelFormat::rgba);
    std::fill_n(picture->data(), std::size_t(picture->stride()) * frameHeight, 0x80);
    std::shared_ptr<Texture> texture = Texture::make(frameWidth, frameHeight, TextureFormat::rgba8);
    auto receiverPtr = testing::makeTestReceiver();
    RoomReceiver& receiver = *receiverPtr;
    receiver.registerPlaybackIdentity("usb-bench", "Bench", true);
    std::span<const std::uint8_t> pixels(picture->data(),
                                         std::size_t(picture->stride()) * frameHeight);
    for (int i = 0; i < 3; ++i) {
        texture->uploadRGBA8(pixels, picture->stride());
        receiver.receiveFrame(Image::fromTopDownTexture(texture), "usb-bench");
    }
    device->commandQueue().waitUntilAllCompleted();
    std::uint64_t before = bench::threadAllocations;
    for (auto _ : state) {
        texture->uploadRGBA8(pixels, picture->stride());
        receiver.receiveFrame(Image::fromTopDownTexture(texture), "usb-bench");
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_MainThreadDeliver1080)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lumetra
