// The media layers' costs at 1920 × 1080 on this machine's GL (llvmpipe without a GPU):
//   VideoLoopForward: a 1080p H.264 loop at speed 1, display ticks at 60 Hz; the time of each new
//     frame's decode on the cache's queue (ms/frame), with the seeks and decodes per new frame;
//   VideoLoopBackward: the same loop at speed −1, with the decodes per shown frame;
//   BareCopyPass: one full-target pass copying an RGBA16F texture (the floor);
//   NewVideoFrameOnMainThread: one new frame's upload into the layer's texture and its placement
//     composited over the picture (one GL pass), waiting for the GPU (goal: within 2 bare
//     passes); UploadOnly and PlacedCompositeOnly split it in two;
//   AnimatedDecode/<format>/<MiB>: decoding a GIF and a WebP animation at plan size for a budget,
//     with frames per second and the decoded bytes against the plan.
// The fixtures are made with ffmpeg in a temporary folder when the benchmark starts.

#include "GPUBench.h"
#include "Media/AnimatedImageDecoder.h"
#include "Media/AsyncVideoFrameCache.h"
#include "Media/MediaLayerTexture.h"
#include "Media/VideoFrameGenerator.h"
#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/Texture.h"
#include "Platform/GPU/TexturePool.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/Log.h"
#include "Render/GLRenderContext.h"
#include "Visualizers/MediaPlacement.h"
#include "Visualizers/VisualizerBlend.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace lumetra {
namespace {

using bench::height;
using bench::width;
const Rect frameRect = bench::frame;

bool runFFmpeg(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"ffmpeg", "-v", "error", "-y"});
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Fixtures {
    std::filesystem::path folder;
    std::filesystem::path video, gif, webp;
    bool ok = false;

    Fixtures() {
        char pattern[] = "/tmp/lumetra-media-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        video = folder / "loop1080.mp4";
        gif = folder / "animation.gif";
        webp = folder / "animation.webp";
        const std::string moving = "testsrc2=size=1920x1080:rate=30:duration=6";
        const std::string small = "testsrc2=size=480x270:rate=25:duration=4";
        ok = runFFmpeg({"-f", "lavfi", "-i", moving, "-c:v", "libx264", "-preset", "veryfast", "-g",
                        "60", "-pix_fmt", "yuv420p", video.string()}) &&
             runFFmpeg({"-f", "lavfi", "-i", small, "-f", "gif", gif.string()}) &&
             runFFmpeg({"-f", "lavfi", "-i", small, "-c:v", "libwebp_anim", "-lossless", "0",
                        "-loop", "0", webp.string()});
    }
    ~Fixtures() { std::filesystem::remove_all(folder); }
};

Fixtures& fixtures() {
    static Fixtures f;
    return f;
}

// Plays the loop through the generator as the cache's queue would: one request per 60 Hz tick,
// a decode only when the frame changes. Time counts only the requests that give a new frame.
void playLoop(benchmark::State& state, double speed) {
    if (!fixtures().ok) {
        state.SkipWithError("ffmpeg could not make the fixtures");
        return;
    }
    auto generator =
        VideoFrameGenerator::open(fixtures().video, AsyncVideoFrameCache::seekTolerance);
    if (!generator) {
        state.SkipWithError(generator.error().description.c_str());
        return;
    }
    VideoFrameGenerator& g = **generator;
    const double duration = g.duration().value_or(6.0);
    std::uint64_t tick = 0;
    std::uint64_t shown = 0;
    std::shared_ptr<const Bitmap> previous = g.frame(1.0);
    const auto start = g.statistics();
    double busy = 0;
    for (auto _ : state) {
        ++tick;
        double position = std::fmod((1.0 + tick / 60.0) * speed, duration);
        if (position < 0) {
            position += duration;
        }
        const auto begin = std::chrono::steady_clock::now();
        auto frame = g.frame(position);
        busy += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                    .count();
        benchmark::DoNotOptimize(frame);
        shown += frame != previous;
        previous = std::move(frame);
    }
    const auto& end = g.statistics();
    const double frames = double(std::max<std::uint64_t>(shown, 1));
    state.counters["newFrames"] = double(shown);
    state.counters["decodesPerNewFrame"] = double(end.framesDecoded - start.framesDecoded) / frames;
    state.counters["seeksPerNewFrame"] = double(end.seeks - start.seeks) / frames;
    state.counters["msPerNewFrame"] = busy / frames;
}

void VideoLoopForward(benchmark::State& state) {
    playLoop(state, 1);
}
void VideoLoopBackward(benchmark::State& state) {
    playLoop(state, -1);
}

Bitmap solidFrame(std::uint8_t level) {
    Bitmap b;
    b.width = width;
    b.height = height;
    b.pixels.assign(std::size_t(width) * height * 4, level);
    return b;
}

// What one new video frame costs the main thread: its upload (upload), its placement
// composited over the picture (composite), or both (a new frame shown, the case that counts).
void mainThreadFrame(benchmark::State& state, bool upload, bool draw) {
    GPUDevice* device = GLRenderContext::device();
    if (!device) {
        state.SkipWithError("no GPU device");
        return;
    }
    ImageRenderer renderer(*device);
    auto target = Texture::make(width, height, TextureFormat::rgba16f);
    const Image picture = Image::constantColor({0.2f, 0.3f, 0.4f, 1}).cropped(frameRect);
    // Two frames in turn, so that every iteration uploads.
    const std::shared_ptr<const Bitmap> frames[2] = {
        std::make_shared<const Bitmap>(solidFrame(40)),
        std::make_shared<const Bitmap>(solidFrame(200))};
    MediaLayerTexture texture;
    // The layer's defaults: covering the picture, no turn, opaque.
    const MediaPlacement placement;
    texture.show(frames[1]);
    const auto passesBefore = renderer.statistics().passes;
    std::uint64_t iterations = 0;
    for (auto _ : state) {
        CommandBuffer& buffer = device->commandQueue().makeCommandBuffer("bench-media-frame");
        const auto image = texture.show(frames[upload ? iterations % 2 : 1]);
        ++iterations;
        if (draw) {
            const Image layer = placement.place(*image, frameRect, MediaFit::cover);
            renderer.render(composite(layer, picture, VisualizerBlend::additive, frameRect),
                            *target, frameRect);
        }
        bench::waitForGPU(*device, buffer);
    }
    state.counters["passesPerFrame"] = double(renderer.statistics().passes - passesBefore) /
                                       double(std::max<std::uint64_t>(iterations, 1));
}

void BareCopyPass(benchmark::State& state) {
    static const bench::NoiseScene scene(0);
    bench::runBareCopyPass(state, scene);
}
void NewVideoFrameOnMainThread(benchmark::State& state) {
    mainThreadFrame(state, true, true);
}
void UploadOnly(benchmark::State& state) {
    mainThreadFrame(state, true, false);
}
void PlacedCompositeOnly(benchmark::State& state) {
    mainThreadFrame(state, false, true);
}

void AnimatedDecode(benchmark::State& state, bool webp, std::int64_t budgetMiB) {
    if (!fixtures().ok) {
        state.SkipWithError("ffmpeg could not make the fixtures");
        return;
    }
    const auto& file = webp ? fixtures().webp : fixtures().gif;
    const std::int64_t budget = budgetMiB << 20;
    std::optional<AnimatedImageDecoder::Animation> animation;
    for (auto _ : state) {
        animation = AnimatedImageDecoder::load(file, budget, {});
        benchmark::DoNotOptimize(animation);
    }
    if (!animation) {
        state.SkipWithError("the animation did not decode");
        return;
    }
    const auto& first = *animation->frames.front().image;
    const auto plan = AnimatedImageDecoder::plan(animation->sourceFrameCount, 480, 270, budget);
    state.counters["sourceFrames"] = animation->sourceFrameCount;
    state.counters["framesKept"] = double(animation->frames.size());
    state.counters["planWidth"] = plan.width;
    state.counters["planHeight"] = plan.height;
    state.counters["decodedWidth"] = first.width;
    state.counters["decodedMiB"] = double(animation->decodedByteCount) / (1 << 20);
    state.counters["planMiB"] =
        double(std::int64_t(plan.maxFrames) * plan.width * plan.height * 4) / (1 << 20);
    state.counters["budgetMiB"] = double(budgetMiB);
    state.counters["sourceFramesPerSecond"] = benchmark::Counter(
        double(animation->sourceFrameCount), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(VideoLoopForward)->Unit(benchmark::kMillisecond)->Iterations(240);
BENCHMARK(VideoLoopBackward)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BareCopyPass)->Unit(benchmark::kMillisecond)->MinTime(2)->Repetitions(3);
BENCHMARK(NewVideoFrameOnMainThread)->Unit(benchmark::kMillisecond)->MinTime(2)->Repetitions(3);
BENCHMARK(UploadOnly)->Unit(benchmark::kMillisecond)->MinTime(2)->Repetitions(3);
BENCHMARK(PlacedCompositeOnly)->Unit(benchmark::kMillisecond)->MinTime(2)->Repetitions(3);
BENCHMARK_CAPTURE(AnimatedDecode, gif_256MiB, false, 256)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AnimatedDecode, webp_256MiB, true, 256)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AnimatedDecode, gif_8MiB, false, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AnimatedDecode, webp_8MiB, true, 8)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumetra
