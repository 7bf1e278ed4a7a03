// One program frame through the live stack at 1920 × 1080, beside the GPU layer's bare pass
// measured in the same run:
//   BareCopyPass: one full-target pass copying an RGBA16F texture (the floor);
//   StartingStack: the stack the application starts with (the built-in catalogue, "passthrough"
//     alone), composed and rendered into an RGBA16F target;
//   PassthroughPlusThreeVisualizers: "passthrough" and three visualizers whose layers are
//     ready textures (as compute layers hand theirs over), composited additive, screen and
//     multiply;
//   StartingStackRecipe: the composition alone, without rendering (CPU time of the stack).
// Each rendered iteration waits for the GPU. Read the medians (5 repetitions) and the counters:
// passes per frame, and textures made and shader stages compiled in steady frames (both 0).

#include "GPUBench.h"
#include "LiveStack/BuiltInCatalogue.h"
#include "LiveStack/StylePipeline.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/Image/Image.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Render/FrameClock.h"
#include "Render/GLRenderContext.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <memory>

namespace lumetra {
namespace {

using bench::frame;
using bench::height;
using bench::width;

// A layer rendered elsewhere, handed over as a texture.
class TextureLayerVisualizer final : public Visualizer {
public:
    TextureLayerVisualizer(std::string id, VisualizerBlend blend, std::shared_ptr<Texture> layer)
        : id_(std::move(id)), blend_(blend), layer_(Image::fromTexture(std::move(layer))) {}
    std::string_view id() const override { return id_; }
    std::string_view name() const override { return id_; }
    VisualizerBlend blend() const override { return blend_; }
    std::optional<Image> render(const VisualizerFrame&) override { return layer_; }

private:
    std::string id_;
    VisualizerBlend blend_;
    Image layer_;
};

struct Scene : bench::NoiseScene {
    std::filesystem::path defaultsFile =
        std::filesystem::temp_directory_path() /
        ("lumetra-pipeline-bench-" + std::to_string(getpid()) + ".json");
    UserDefaults defaults{defaultsFile};
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    LookCatalogue withVisualizers;

    Scene() : NoiseScene(3) {
        if (!device) {
            return;
        }
        withVisualizers.styles.push_back(builtInCatalogue().styles.front());
        const VisualizerBlend blends[] = {VisualizerBlend::additive, VisualizerBlend::screen,
                                          VisualizerBlend::multiply};
        static const char* const ids[] = {"viz-bench-1", "viz-bench-2", "viz-bench-3"};
        for (int i = 0; i < 3; ++i) {
            auto look =
                std::make_shared<TextureLayerVisualizer>(ids[i], blends[i], layers[std::size_t(i)]);
            withVisualizers.visualizers.push_back({VisualizerGroup::firstSingles, ids[i],
                                                   "TextureLayerVisualizer",
                                                   [look] { return look; }});
        }
    }
    ~Scene() { std::filesystem::remove(defaultsFile); }

    std::unique_ptr<StylePipeline> pipeline(const LookCatalogue& catalogue) {
        queue->adoptCurrentThread();
        StylePipelineServices services{
            .catalogue = &catalogue, .defaults = &defaults, .mainQueue = queue.get()};
        auto made = std::make_unique<StylePipeline>(HardwareProfile::Tier::standard,
                                                    std::make_shared<MonotonicFrameClock>(),
                                                    systemWallClock(), false, services);
        // Full scale: the figure is the frame at 1920 × 1080, not what the load controller picks.
        made->renderScaleController().setMode(RenderScaleController::Mode::full);
        return made;
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void BareCopyPass(benchmark::State& state) {
    bench::runBareCopyPass(state, scene());
}

void renderFrames(benchmark::State& state, StylePipeline& pipeline) {
    Scene& s = scene();
    auto target = Texture::make(width, height, TextureFormat::rgba16f);
    const Image source = Image::fromTexture(s.background);
    // One frame to fill the pool and compile; steady frames after it must do neither.
    s.renderer->render(pipeline.applyPipeline(source), *target, frame);
    s.device->commandQueue().waitUntilAllCompleted();
    const auto passesBefore = s.renderer->statistics().passes;
    const auto texturesBefore = Texture::madeCount();
    const auto compiledBefore = ShaderProgram::compiledCount();
    for (auto _ : state) {
        CommandBuffer& buffer = s.device->commandQueue().makeCommandBuffer("program-frame");
        s.renderer->render(pipeline.applyPipeline(source), *target, frame);
        bench::waitForGPU(*s.device, buffer);
    }
    const double frames = double(state.iterations());
    state.counters["passesPerFrame"] =
        double(s.renderer->statistics().passes - passesBefore) / frames;
    state.counters["texturesMadeInSteadyFrames"] = double(Texture::madeCount() - texturesBefore);
    state.counters["shadersCompiledInSteadyFrames"] =
        double(ShaderProgram::compiledCount() - compiledBefore);
}

void StartingStack(benchmark::State& state) {
    Scene& s = scene();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    auto pipeline = s.pipeline(builtInCatalogue());
    renderFrames(state, *pipeline);
}

void PassthroughPlusThreeVisualizers(benchmark::State& state) {
    Scene& s = scene();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    auto pipeline = s.pipeline(s.withVisualizers);
    pipeline->replaceLiveStack({"passthrough"}, {}, {"viz-bench-1", "viz-bench-2", "viz-bench-3"});
    renderFrames(state, *pipeline);
}

void StartingStackRecipe(benchmark::State& state) {
    Scene& s = scene();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    auto pipeline = s.pipeline(builtInCatalogue());
    const Image source = Image::fromTexture(s.background);
    for (auto _ : state) {
        benchmark::DoNotOptimize(pipeline->applyPipeline(source));
    }
}

BENCHMARK(BareCopyPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2)->Repetitions(5);
BENCHMARK(StartingStack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2)->Repetitions(5);
BENCHMARK(PassthroughPlusThreeVisualizers)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2)
    ->Repetitions(5);
BENCHMARK(StartingStackRecipe)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace
}  // namespace lumetra
