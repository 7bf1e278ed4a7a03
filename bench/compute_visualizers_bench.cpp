// One frame of each compute visualizer, waited for (GPU work included), at 1920 × 1080 and at
// the render scale's half notch (960 × 540). Each is fed a noise camera picture, a person mask
// over the middle of the frame, a 120 bpm beat and mid-level audio, and warmed up (programs
// compiled, state made) before it is timed. The image-kernel looks and the trails effect, whose
// pictures stay unrendered images, are rendered into a frame-sized texture, as the composition
// would draw them. "passes" counts the GPU passes of one frame
// (dispatches, raster passes, copies), "texturesMade" what the timed frames made (0 when
// steady). BareCopyPass, the GPU layer's bare full-frame pass, is the floor the figures are read
// against, measured in the same run. A visualizer is one row of `rows`.

#include "Effects/FrameHistory.h"
#include "Effects/TrailsEffect.h"
#include "GPUBench.h"
#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/PassCounts.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Visualizers/AThousandLinesVisualizer.h"
#include "Visualizers/BandsVisualizer.h"
#include "Visualizers/BrushFlockVisualizer.h"
#include "Visualizers/DestroyerVisualizer.h"
#include "Visualizers/EdgeParticlesVisualizer.h"
#include "Visualizers/FeedbackSculptureVisualizer.h"
#include "Visualizers/GhostEchoVisualizer.h"
#include "Visualizers/GhostEchoWallVisualizer.h"
#include "Visualizers/GoldSwarmVisualizer.h"
#include "Visualizers/InkInWaterVisualizer.h"
#include "Visualizers/LightningDischargeVisualizer.h"
#include "Visualizers/LuminanceDebrisVisualizer.h"
#include "Visualizers/MetaballFieldVisualizer.h"
#include "Visualizers/ReactionDiffusionVisualizer.h"
#include "Visualizers/RibbonTrailsVisualizer.h"
#include "Visualizers/SignalShredderVisualizer.h"
#include "Visualizers/SilhouetteBurnFieldVisualizer.h"
#include "Visualizers/SmoothLifeVisualizer.h"
#include "Visualizers/ThresholdBleedVisualizer.h"
#include "Visualizers/WaistEqualizerVisualizer.h"
#include "Visualizers/WaveLatticeVisualizer.h"
#include "Visualizers/WhiteoutReactorVisualizer.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

namespace lumetra {
namespace {

bench::NoiseScene& scene();

// One frame of a look, its picture left in a texture.
using FrameStep = std::function<void(const VisualizerFrame&)>;

struct Row {
    std::string name;
    // A warmed-up instance's frame step.
    std::function<FrameStep()> make;
};

// A compute visualizer draws into its own output texture.
template <typename V>
Row row(std::string name) {
    return {std::move(name), [] {
                auto visualizer = std::make_shared<V>();
                visualizer->prewarm();
                return FrameStep([visualizer](const VisualizerFrame& frame) {
                    benchmark::DoNotOptimize(visualizer->render(frame));
                });
            }};
}

// Renders a picture into a texture of the frame's size, made again only on a new size.
FrameStep drawnInto(std::function<std::optional<Image>(const VisualizerFrame&)> picture) {
    auto target = std::make_shared<std::unique_ptr<Texture>>();
    return [picture = std::move(picture), target](const VisualizerFrame& frame) {
        int w = int(frame.extent.width), h = int(frame.extent.height);
        if (!*target || (*target)->width() != w || (*target)->height() != h) {
            *target = Texture::make(w, h, TextureFormat::rgba16f);
        }
        if (auto image = picture(frame)) {
            scene().renderer->render(*image, **target, frame.extent);
        }
    };
}

template <typename V>
Row kernelRow(std::string name) {
    return {std::move(name), [] {
                auto visualizer = std::make_shared<V>();
                visualizer->prewarm();
                return drawnInto([visualizer](const VisualizerFrame& frame) {
                    return visualizer->render(frame);
                });
            }};
}

// The trails effect over the camera picture, at the defaults.
Row trailsRow() {
    return {"Trails", [] {
                auto trails = std::make_shared<TrailsEffect>(
                    std::make_unique<FrameHistory>(3, scene().renderer.get()));
                return drawnInto([trails](const VisualizerFrame& frame) {
                    StyleContext ctx;
                    ctx.time = frame.time;
                    ctx.dt = frame.dt;
                    ctx.unitScale = frame.extent.width / 1920;
                    EffectFrame f{frame.upstream, std::nullopt};
                    trails->apply(f, ctx);
                    return std::optional<Image>(f.image);
                });
            }};
}

const std::vector<Row>& rows() {
    static const std::vector<Row> list = {
        row<ReactionDiffusionVisualizer>("ReactionDiffusion"),
        row<WaveLatticeVisualizer>("WaveLattice"),
        row<FeedbackSculptureVisualizer>("FeedbackSculpture"),
        row<GhostEchoWallVisualizer>("GhostEchoWall"),
        row<SignalShredderVisualizer>("SignalShredder"),
        row<AThousandLinesVisualizer>("AThousandLines"),
        row<BrushFlockVisualizer>("BrushFlock"),
        row<GoldSwarmVisualizer>("GoldSwarm"),
        row<RibbonTrailsVisualizer>("RibbonTrails"),
        row<LightningDischargeVisualizer>("LightningDischarge"),
        row<WhiteoutReactorVisualizer>("WhiteoutReactor"),
        row<SmoothLifeVisualizer>("SmoothLife"),
        row<MetaballFieldVisualizer>("MetaballField"),
        row<InkInWaterVisualizer>("InkInWater"),
        row<GhostEchoVisualizer>("GhostEcho"),
        row<SilhouetteBurnFieldVisualizer>("SilhouetteBurnField"),
        row<DestroyerVisualizer>("Destroyer"),
        row<LuminanceDebrisVisualizer>("LuminanceDebris"),
        kernelRow<BandsVisualizer>("Bands"),
        kernelRow<EdgeParticlesVisualizer>("EdgeParticles"),
        kernelRow<ThresholdBleedVisualizer>("ThresholdBleed"),
        kernelRow<WaistEqualizerVisualizer>("WaistEqualizer"),
        trailsRow(),
    };
    return list;
}

bench::NoiseScene& scene() {
    static auto main = [] {
        auto queue = std::make_shared<ManualMainQueue>();
        MainQueue::setShared(queue);
        return queue;
    }();
    static bench::NoiseScene s(0);
    return s;
}

void VisualizerFrameTime(benchmark::State& state, const Row& row) {
    bench::NoiseScene& s = scene();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    Rect extent{0, 0, double(state.range(0)), double(state.range(1))};
    FrameStep step = row.make();
    VisualizerFrame frame;
    frame.extent = extent;
    frame.upstream = Image::fromTexture(s.background).cropped(extent);
    frame.personMask =
        Image::constantColor(Color::white())
            .cropped({extent.width / 4, extent.height / 4, extent.width / 2, extent.height / 2});
    frame.bpm = 120;
    frame.dt = 1.0 / 60;
    frame.audio = AudioFrame{0.5, 0.5, 0.5, 0.5, 0.2};
    CommandQueue& queue = s.device->commandQueue();
    double time = 1;
    auto render = [&] {
        frame.time = time += frame.dt;
        step(frame);
        queue.waitUntilAllCompleted();
        s.device->texturePool().endFrame();
    };
    for (int i = 0; i < 30; ++i) {
        render();
    }
    PassCounts before = PassCounts::current();
    std::uint64_t madeBefore = Texture::madeCount();
    for (auto _ : state) {
        render();
    }
    PassCounts passes = PassCounts::current() - before;
    auto frames = double(state.iterations());
    state.counters["passes"] = double(passes.total()) / frames;
    state.counters["dispatches"] = double(passes.dispatches) / frames;
    state.counters["rasterPasses"] = double(passes.renderPasses) / frames;
    state.counters["copies"] = double(passes.copies) / frames;
    state.counters["texturesMade"] = double(Texture::madeCount() - madeBefore);
}

// Real time, at least 1 s, five repetitions: the median is the figure.
void medianOfFive(benchmark::internal::Benchmark* b) {
    b->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
}

void BareCopyPass(benchmark::State& state) {
    bench::runBareCopyPass(state, scene());
}

BENCHMARK(BareCopyPass)->Apply(medianOfFive)->Unit(benchmark::kMillisecond);

const bool registered = [] {
    for (const Row& r : rows()) {
        benchmark::RegisterBenchmark(
            ("VisualizerFrame/" + r.name).c_str(),
            [&r](benchmark::State& state) { VisualizerFrameTime(state, r); })
            ->Args({1920, 1080})
            ->Args({960, 540})
            ->Apply(medianOfFive)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
}  // namespace lumetra
