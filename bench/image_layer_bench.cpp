// The image layer's cost at 1920 × 1080 against the bare cost of a pass:
//   BareCopyPass: one full-target pass that copies an RGBA16F texture (the floor);
//   TenCompositeFrame: ten layers composited over a picture through the image layer, each
//     composite cropped to the frame as the pipeline does;
//   TenCompositeFrameUnfused: the same with crops that shrink by a pixel per layer, so that
//     every composite is a pass of its own (the cost per pass of the layer);
//   ReadBackRGBA8: one frame rendered into the CPU's RGBA8 buffer, rows top-down.
// Each iteration waits for the GPU. Compare the medians: TenCompositeFrame / (10 × BareCopyPass).

#include "GPUBench.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/Image/Image.h"
#include "Platform/Image/ImageRenderer.h"
#include "Render/GLRenderContext.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace lumetra {
namespace {

using bench::frame;
using bench::height;
using bench::waitForGPU;
using bench::width;

struct Scene : bench::NoiseScene {
    Scene() : NoiseScene(10) {}

    // With shrink, each composite is cropped a pixel tighter than the next, so that none can
    // share a pass with another.
    Image picture(bool shrink) const {
        Image p = Image::fromTexture(background);
        for (std::size_t i = 0; i < layers.size(); ++i) {
            CompositeMode mode = allCompositeModes[i % allCompositeModes.size()];
            double inset = shrink ? double(layers.size() - i) : 0;
            p = Image::fromTexture(layers[i]).composited(mode, p).cropped(
                frame.insetBy(inset, inset));
        }
        return p;
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void BareCopyPass(benchmark::State& state) {
    bench::runBareCopyPass(state, scene());
}

// The image layer's own copy: one input, one pass; its overhead over the bare pass.
void ImageLayerCopyPass(benchmark::State& state) {
    Scene& s = scene();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    auto target = Texture::make(width, height, TextureFormat::rgba16f);
    Image source = Image::fromTexture(s.background);
    for (auto _ : state) {
        CommandBuffer& buffer = s.device->commandQueue().makeCommandBuffer("bench-copy");
        s.renderer->render(source, *target, frame);
        waitForGPU(*s.device, buffer);
    }
}

void compositeFrame(benchmark::State& state, bool shrink) {
    Scene& s = scene();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    auto target = Texture::make(width, height, TextureFormat::rgba16f);
    auto passesBefore = s.renderer->statistics().passes;
    // One frame to fill the pool; steady frames after it must make no texture.
    s.renderer->render(s.picture(shrink), *target, frame);
    auto madeBefore = Texture::madeCount();
    for (auto _ : state) {
        CommandBuffer& buffer = s.device->commandQueue().makeCommandBuffer("shared-composite");
        s.renderer->render(s.picture(shrink), *target, frame);
        waitForGPU(*s.device, buffer);
    }
    state.counters["texturesMadeInSteadyFrames"] = double(Texture::madeCount() - madeBefore);
    state.counters["passesPerFrame"] =
        double(s.renderer->statistics().passes - passesBefore) / double(state.iterations() + 1);
}

void TenCompositeFrame(benchmark::State& state) {
    compositeFrame(state, false);
}

void TenCompositeFrameUnfused(benchmark::State& state) {
    compositeFrame(state, true);
}

void GaussianBlur34(benchmark::State& state) {
    bench::runGaussianBlur34(state, scene());
}

void ReadBackRGBA8(benchmark::State& state) {
    Scene& s = scene();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    std::vector<std::uint8_t> out(std::size_t(width) * height * 4);
    Image program = Image::fromTexture(s.background);
    for (auto _ : state) {
        CommandBuffer& buffer = s.device->commandQueue().makeCommandBuffer("stream-snapshot");
        s.renderer->renderToRGBA8(program, frame, out);
        waitForGPU(*s.device, buffer);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BareCopyPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2)->Repetitions(5);
BENCHMARK(ImageLayerCopyPass)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2)
    ->Repetitions(5);
BENCHMARK(TenCompositeFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2)
    ->Repetitions(5);
BENCHMARK(TenCompositeFrameUnfused)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2)
    ->Repetitions(5);
BENCHMARK(GaussianBlur34)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2)->Repetitions(5);
BENCHMARK(ReadBackRGBA8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2)->Repetitions(5);

}  // namespace
}  // namespace lumetra
