#pragma once

// What the GPU benchmarks share: a 1920 × 1080 scene of noise textures and the floor every
// figure is read against, one full-target pass copying an RGBA16F texture.

#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/Texture.h"
#include "Platform/GPU/TextureCopyPass.h"
#include "Platform/Image/Image.h"
#include "Platform/Image/ImageRenderer.h"
#include "Render/GLRenderContext.h"
#include "Styles/ShaderPrewarmable.h"
#include "Visualizers/Visualizer.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <map>
#include <memory>
#include <vector>

namespace lumetra::bench {

inline constexpr int width = 1920;
inline constexpr int height = 1080;
inline const Rect frame{0, 0, width, height};

// The process device with a renderer, a noise picture and half-transparent noise layers, each
// shifted a little from the last, rendered once. Without a device everything stays empty.
struct NoiseScene {
    GPUDevice* device = GLRenderContext::device();
    std::unique_ptr<ImageRenderer> renderer;
    std::shared_ptr<Texture> background;
    std::vector<std::shared_ptr<Texture>> layers;

    explicit NoiseScene(int layerCount) {
        if (!device) {
            return;
        }
        renderer = std::make_unique<ImageRenderer>(*device);
        auto noise = Image::randomNoise().cropped(frame);
        background = renderer->renderToTexture(noise, frame);
        for (int i = 0; i < layerCount; ++i) {
            Image layer = noise.transformed(AffineTransform::translation(i * 3, i * 2))
                              .colorMatrixed(ColorMatrix::alphaScale(0.5f))
                              .cropped(frame);
            layers.push_back(renderer->renderToTexture(layer, frame));
        }
        device->commandQueue().waitUntilAllCompleted();
    }
};

// The process's CPU time in seconds: on llvmpipe the rendering work itself, which unlike the
// wall clock does not grow when other programs load the machine.
inline double processCPUSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The calling thread's CPU time in seconds. On llvmpipe a read-back also waits there for the
// rasterizer threads, which this leaves out.
inline double threadCPUSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Adds cpuMsPerFrame to whatever runs the benchmark's loop.
template <typename Run>
void withCPUTime(benchmark::State& state, Run run) {
    double before = processCPUSeconds();
    run();
    if (state.iterations() > 0) {
        state.counters["cpuMsPerFrame"] =
            (processCPUSeconds() - before) * 1000 / double(state.iterations());
    }
}

// The target of the benchmark's scale (its argument, in percent) for a look, once the look has
// compiled what it prewarms; none, the benchmark skipped, without a device or a look.
inline Texture* warmedLookTarget(benchmark::State& state, const GPUDevice* device, Visualizer* look,
                                 const std::map<int, std::unique_ptr<Texture>>& targets) {
    if (!device || !look) {
        state.SkipWithError(device ? "no such look" : "no GPU device");
        return nullptr;
    }
    Texture* target = targets.at(int(state.range(0))).get();
    if (auto* prewarmable = dynamic_cast<ShaderPrewarmable*>(look)) {
        prewarmable->prewarm();
    }
    return target;
}

inline void waitForGPU(GPUDevice& device, CommandBuffer& buffer) {
    buffer.waitUntilCompleted();
    device.texturePool().endFrame();
}

// Copies the scene's background; skips the benchmark without a device.
inline void runBareCopyPass(benchmark::State& state, const NoiseScene& scene) {
    if (!scene.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    TextureCopyPass copy;
    auto target = Texture::make(width, height, TextureFormat::rgba16f);
    for (auto _ : state) {
        CommandBuffer& buffer = scene.device->commandQueue().makeCommandBuffer("bench-copy");
        copy.copy(*scene.background, *target);
        waitForGPU(*scene.device, buffer);
    }
}

// A blur of the scene's background of the given radius in pixels, after one frame that builds
// its programs. Counter passesPerFrame.
inline void runGaussianBlur(benchmark::State& state, const NoiseScene& scene, double radius) {
    if (!scene.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    auto target = Texture::make(width, height, TextureFormat::rgba16f);
    Image blurred = Image::fromTexture(scene.background)
                        .clampedToExtent()
                        .gaussianBlurred(radius)
                        .cropped(frame);
    scene.renderer->render(blurred, *target, frame);
    scene.device->commandQueue().waitUntilAllCompleted();
    const auto passes = scene.renderer->statistics().passes;
    for (auto _ : state) {
        CommandBuffer& buffer = scene.device->commandQueue().makeCommandBuffer("bench-blur");
        scene.renderer->render(blurred, *target, frame);
        waitForGPU(*scene.device, buffer);
    }
    state.counters["passesPerFrame"] =
        double(scene.renderer->statistics().passes - passes) / double(state.iterations());
}

// A wide blur (radius 34 px, as the glow looks use at 1080p): the budget of the blurred looks.
inline void runGaussianBlur34(benchmark::State& state, const NoiseScene& scene) {
    runGaussianBlur(state, scene, 34);
}

}  // namespace lumetra::bench
