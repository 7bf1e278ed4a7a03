// The camera effects at 1920 × 1080 on this machine's GL (llvmpipe here), beside the references
// of image_layer_bench in the same run (Reference/BareCopyPass, Reference/GaussianBlur34) and
// the blur at the mask's default 25 px (Reference/GaussianBlur25):
//   Silhouette/MaskPostProcessing: one mask from the segmenter to the published texture (upload,
//     scale, the 25 px blur, the blend with the previous mask); goal: within GaussianBlur34 plus
//     2 × BareCopyPass. Counter passesPerRun.
//   Silhouette/VisionReadbackMainThread: the main thread's share of one vision input (the
//     768 px render and the read-back's encoding when a run starts, the copy in the completed
//     handler), with a segmenter held until both are measured; the wait for the GPU is counted
//     apart as gpuWaitMs. Goal: under 1 ms. On llvmpipe the read-back's encoding also waits for
//     the rasterizer to finish the 768 px render; the *CPUMs counters are the main thread's own
//     work.
//   Silhouette/Segmenter/768x432: one inference of the real model on the path's input;
//   Silhouette/Segmenter/1280x720: the same on a whole 1280 × 720 frame, resized by OpenCV.
//   Silhouette/WholeRun/1280x720, /1920x1080: one run of the effect with the real model, from the
//     admitted frame to the published mask; beside the cadence's 33 ms.
//   FaceZoom/CascadeDetection512: the frontal-face cascade on a 512 × 288 grey frame, on its
//     queue; goal: under 33 ms.
//   Key/TableRebuildWithUpload: the 40³ table computed and uploaded; goal: under 4 ms.
//   Grade/NonNeutral, Stutter/Capture: one frame each; goal: one pass (passesPerFrame).
// Real time per iteration; cpuMsPerFrame is the process's CPU time per iteration.

#include "Concurrency/VisionCadenceGate.h"
#include "Effects/CameraGradeEffect.h"
#include "Effects/FrameHistory.h"
#include "Effects/KeyEffect.h"
#include "Effects/SilhouetteEffect.h"
#include "GPUBench.h"
#include "Platform/GPU/CommandQueue.h"
#include "Platform/Image/BuiltinKernels.h"
#include "Platform/Image/ColorCubeTable.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Vision/CascadeFaceDetector.h"
#include "Platform/Vision/SelfieSegmenter.h"
#include "Styles/UnitScale.h"

#include "../tests/TestSupport/BuiltinStyleList.h"
#include "../tests/TestSupport/ThresholdSegmenter.h"

#include <chrono>
#include <semaphore>

#include <time.h>

namespace lumetra {
namespace {

using bench::frame;
using bench::height;
using bench::width;
using bench::withCPUTime;
using testing::ThresholdSegmenter;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Holds each run until the benchmark lets it go, so that the main queue runs the read-back's
// completed handler alone and not the post-processing of a run that finished meanwhile.
class HeldSegmenter final : public PersonSegmenter {
public:
    std::expected<void, std::string> segment(const VisionPixels&, int,
                                             SegmentationMask& mask) override {
        released_.acquire();
        mask.width = mask.height = 8;
        mask.pixels.assign(64, 0);
        return {};
    }
    void release() { released_.release(); }

private:
    std::counting_semaphore<> released_{0};
};

using bench::threadCPUSeconds;

struct Scene : bench::NoiseScene {
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<Texture> camera;
    std::unique_ptr<Texture> program;

    Scene() : NoiseScene(0) {
        MainQueue::setShared(main);
        if (!device) {
            return;
        }
        BuiltinKernels::prepareAll();
        camera = renderer->renderToTexture(testing::cameraLikePicture(width, height), frame,
                                           TextureFormat::rgba8);
        program = Texture::make(width, height, TextureFormat::rgba8);
        device->commandQueue().waitUntilAllCompleted();
    }

    // Lets the GPU finish and the fence poll deliver what has completed.
    void deliver() const {
        device->finish();
        main->advance(0.002);
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

std::vector<std::uint8_t> rgbaOf(const Scene& s, const Image& image, int w, int h) {
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    s.renderer->renderToRGBA8(image, {0, 0, double(w), double(h)}, out);
    return out;
}

struct Silhouette {
    double gateNow = 0;
    std::shared_ptr<SilhouetteEffect> effect;

    explicit Silhouette(std::shared_ptr<PersonSegmenter> segmenter) {
        effect = std::make_shared<SilhouetteEffect>(
            1, std::make_unique<VisionCadenceGate>(1.0 / 30, [this] { return gateNow; }),
            std::move(segmenter));
    }
    void admit(const Image& picture) {
        gateNow += 1;
        EffectFrame f{picture, std::nullopt};
        effect->apply(f, {});
    }
};

void MaskPostProcessing(benchmark::State& state) {
    Scene& s = scene();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    Silhouette silhouette(std::make_shared<ThresholdSegmenter>());
    const Image picture = Image::fromTexture(s.camera);
    auto runOnce = [&] {
        silhouette.admit(picture);
        s.deliver();
        silhouette.effect->waitForVisionQueue();
        // What is left is the post-processing task on the main queue and its GPU work.
        const auto start = Clock::now();
        s.main->runUntilIdle();
        s.device->finish();
        return seconds(start);
    };
    runOnce();
    runOnce();
    const auto passes = silhouette.effect->postProcessingPasses();
    const auto textures = Texture::madeCount();
    withCPUTime(state, [&] {
        for (auto _ : state) {
            state.SetIterationTime(runOnce());
            s.device->texturePool().endFrame();
        }
    });
    state.counters["passesPerRun"] =
        double(silhouette.effect->postProcessingPasses() - passes) / double(state.iterations());
    state.counters["texturesMade"] = double(Texture::madeCount() - textures);
}

void VisionReadbackMainThread(benchmark::State& state) {
    Scene& s = scene();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    auto segmenter = std::make_shared<HeldSegmenter>();
    Silhouette silhouette(segmenter);
    const Image picture = Image::fromTexture(s.camera);
    double gpuWait = 0, admitting = 0, completing = 0, admitCPU = 0, completeCPU = 0;
    auto runOnce = [&] {
        auto start = Clock::now();
        double cpu = threadCPUSeconds();
        silhouette.admit(picture);
        const double admit = seconds(start);
        admitCPU += threadCPUSeconds() - cpu;
        start = Clock::now();
        s.device->finish();
        gpuWait += seconds(start);
        start = Clock::now();
        cpu = threadCPUSeconds();
        s.main->advance(0.002);  // the completed handler: map, copy, hand to the queue
        const double complete = seconds(start);
        completeCPU += threadCPUSeconds() - cpu;
        admitting += admit;
        completing += complete;
        segmenter->release();
        silhouette.effect->waitForVisionQueue();
        s.main->runUntilIdle();
        s.device->finish();
        return admit + complete;
    };
    runOnce();
    gpuWait = admitting = completing = admitCPU = completeCPU = 0;
    for (auto _ : state) {
        state.SetIterationTime(runOnce());
        s.device->texturePool().endFrame();
    }
    const double runs = double(state.iterations());
    state.counters["gpuWaitMs"] = gpuWait * 1000 / runs;
    state.counters["admitMs"] = admitting * 1000 / runs;
    state.counters["completedHandlerMs"] = completing * 1000 / runs;
    state.counters["admitCPUMs"] = admitCPU * 1000 / runs;
    state.counters["completedHandlerCPUMs"] = completeCPU * 1000 / runs;
}

void Segmenter(benchmark::State& state, int w, int h) {
    Scene& s = scene();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    const auto rgba = rgbaOf(s, testing::cameraLikePicture(w, h), w, h);
    SelfieSegmenter segmenter;
    SegmentationMask mask;
    const VisionPixels pixels{w, h, 4, std::size_t(w) * 4, rgba};
    if (!segmenter.segment(pixels, 1, mask)) {
        state.SkipWithError("no segmentation model: run scripts/bootstrap.sh");
        return;
    }
    withCPUTime(state, [&] {
        for (auto _ : state) {
            segmenter.segment(pixels, 1, mask);
        }
    });
}

void WholeRun(benchmark::State& state, int w, int h) {
    Scene& s = scene();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    const Rect extent{0, 0, double(w), double(h)};
    const Image picture = Image::fromTexture(s.renderer->renderToTexture(
        testing::cameraLikePicture(w, h), extent, TextureFormat::rgba8));
    Silhouette silhouette(std::make_shared<SelfieSegmenter>());
    auto runOnce = [&] {
        silhouette.admit(picture);
        s.deliver();
        silhouette.effect->waitForVisionQueue();
        s.main->runUntilIdle();
        s.device->finish();
    };
    runOnce();
    if (!silhouette.effect->cachedMask()) {
        state.SkipWithError("no mask: is the segmentation model built?");
        return;
    }
    withCPUTime(state, [&] {
        for (auto _ : state) {
            runOnce();
            s.device->texturePool().endFrame();
        }
    });
}

void CascadeDetection512(benchmark::State& state) {
    Scene& s = scene();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    const auto rgba = rgbaOf(s, testing::cameraLikePicture(512, 288), 512, 288);
    std::vector<std::uint8_t> grey(512 * 288);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        grey[i] =
            std::uint8_t(0.299 * rgba[i * 4] + 0.587 * rgba[i * 4 + 1] + 0.114 * rgba[i * 4 + 2]);
    }
    CascadeFaceDetector detector;
    const VisionPixels pixels{512, 288, 1, 512, grey};
    detector.detect(pixels);
    withCPUTime(state, [&] {
        for (auto _ : state) {
            benchmark::DoNotOptimize(detector.detect(pixels));
        }
    });
}

void KeyTableRebuild(benchmark::State& state) {
    Scene& s = scene();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    ColorCubeTable table;
    KeyEffect::Settings settings;
    withCPUTime(state, [&] {
        for (auto _ : state) {
            settings.tolerance = settings.tolerance > 0.25 ? 0.2 : 0.3;
            table.upload(KeyEffect::cubeDimension, KeyEffect::cubeData(settings));
            s.device->finish();
        }
    });
}

// One frame of a step into the program texture; passesPerFrame counts the renderer's passes.
template <typename Step>
void renderFrames(benchmark::State& state, Step step) {
    Scene& s = scene();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    auto frameOnce = [&] {
        CommandBuffer& buffer = s.device->commandQueue().makeCommandBuffer("bench-effect");
        step(s);
        bench::waitForGPU(*s.device, buffer);
    };
    frameOnce();
    frameOnce();
    const auto passes = s.renderer->statistics().passes;
    withCPUTime(state, [&] {
        for (auto _ : state) {
            frameOnce();
        }
    });
    state.counters["passesPerFrame"] =
        double(s.renderer->statistics().passes - passes) / double(state.iterations());
}

void GradeNonNeutral(benchmark::State& state) {
    CameraGradeEffect grade;
    for (TunableParameter& p : grade.parameters()) {
        p.set(p.id == "exposure"      ? 0.4
              : p.id == "temperature" ? 0.3
              : p.id == "tint"        ? 0.1
              : p.id == "saturation"  ? 1.2
                                      : 1.1);
    }
    renderFrames(state, [&](Scene& s) {
        EffectFrame f{Image::fromTexture(s.camera), std::nullopt};
        grade.apply(f, {});
        s.renderer->render(f.image, *s.program, frame);
    });
}

void StutterCapture(benchmark::State& state) {
    std::unique_ptr<FrameHistory> history;
    renderFrames(state, [&](Scene& s) {
        if (!history) {
            history = std::make_unique<FrameHistory>(2, s.renderer.get());
        }
        history->push(Image::fromTexture(s.camera));
    });
}

void configure(benchmark::internal::Benchmark* b, bool manualTime = false) {
    b->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(3)->ReportAggregatesOnly(true);
    if (manualTime) {
        b->UseManualTime();
    } else {
        b->UseRealTime();
    }
}

const bool registered = [] {
    configure(benchmark::RegisterBenchmark("Reference/BareCopyPass", [](benchmark::State& st) {
        withCPUTime(st, [&] { bench::runBareCopyPass(st, scene()); });
    }));
    configure(benchmark::RegisterBenchmark("Reference/GaussianBlur34", [](benchmark::State& st) {
        withCPUTime(st, [&] { bench::runGaussianBlur34(st, scene()); });
    }));
    configure(benchmark::RegisterBenchmark("Reference/GaussianBlur25", [](benchmark::State& st) {
        withCPUTime(st, [&] { bench::runGaussianBlur(st, scene(), 25); });
    }));
    configure(benchmark::RegisterBenchmark("Silhouette/MaskPostProcessing", MaskPostProcessing),
              true);
    configure(benchmark::RegisterBenchmark("Silhouette/VisionReadbackMainThread",
                                           VisionReadbackMainThread),
              true);
    configure(benchmark::RegisterBenchmark("Silhouette/Segmenter/768x432",
                                           [](benchmark::State& st) { Segmenter(st, 768, 432); }));
    configure(benchmark::RegisterBenchmark("Silhouette/Segmenter/1280x720",
                                           [](benchmark::State& st) { Segmenter(st, 1280, 720); }));
    configure(benchmark::RegisterBenchmark("Silhouette/WholeRun/1280x720",
                                           [](benchmark::State& st) { WholeRun(st, 1280, 720); }));
    configure(benchmark::RegisterBenchmark("Silhouette/WholeRun/1920x1080",
                                           [](benchmark::State& st) { WholeRun(st, 1920, 1080); }));
    configure(benchmark::RegisterBenchmark("FaceZoom/CascadeDetection512", CascadeDetection512));
    configure(benchmark::RegisterBenchmark("Key/TableRebuildWithUpload", KeyTableRebuild));
    configure(benchmark::RegisterBenchmark("Grade/NonNeutral", GradeNonNeutral));
    configure(benchmark::RegisterBenchmark("Stutter/Capture", StutterCapture));
    return true;
}();

}  // namespace
}  // namespace lumetra
