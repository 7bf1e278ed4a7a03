// Every built-in style at its defaults on a 1920 × 1080 camera-like frame (an RGBA8 texture, as
// camera frames arrive), rendered into the RGBA8 program frame, one GPU wait per iteration.
// Beat styles are measured at the moment of a hit (just after the beat), the person-mask
// styles with a mask. Counters: passesPerFrame (the renderer's GL passes), and what steady
// frames made: texturesMade and shadersCompiled (both must stay 0). Compare the medians with
// BareCopyPass and GaussianBlur34 of image_layer_bench, run on the same machine at the same time.

#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/Image/BuiltinKernels.h"
#include "Platform/Image/ImageRenderer.h"
#include "Render/MetalRenderContext.h"
#include "Styles/GeometricStyle.h"
#include "Styles/UnitScale.h"
#include "Visualizers/ConcertPalettes.h"

// The styles in catalogue order and the test picture, shared with the tests.
#include "../tests/TestSupport/BuiltinStyleList.h"

#include <benchmark/benchmark.h>

#include <string>

namespace lumetra {
namespace {

constexpr int width = 1920;
constexpr int height = 1080;
const Rect frame{0, 0, width, height};

struct Scene {
    GPUDevice* device = MetalRenderContext::device();
    std::unique_ptr<ImageRenderer> renderer;
    std::shared_ptr<Texture> camera;
    std::shared_ptr<Texture> mask;
    std::unique_ptr<Texture> program;

    Scene() {
        if (!device) {
            return;
        }
        renderer = std::make_unique<ImageRenderer>(*device);
        BuiltinKernels::prepareAll();
        ConcertPalettes::paletteKernel();
        camera = renderer->renderToTexture(testing::cameraLikePicture(width, height), frame,
                                           TextureFormat::rgba8);
        mask = renderer->renderToTexture(testing::cameraLikeMask(width, height), frame,
                                         TextureFormat::rgba8);
        program = Texture::make(width, height, TextureFormat::rgba8);
        device->commandQueue().waitUntilAllCompleted();
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void renderStyle(benchmark::State& state, const testing::BuiltinStyle& entry) {
    Scene& s = scene();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    auto style = entry.make();
    auto* geometric = dynamic_cast<GeometricStyle*>(style.get());
    Image picture = Image::fromTexture(s.camera);
    int beat = 0;
    auto frameOnce = [&] {
        StyleContext ctx;
        ctx.time = 0.02 + 0.5 * beat++;  // just after a beat at 120 bpm, a strobe flash too
        ctx.unitScale = unitScale(width);
        ctx.personMask = Image::fromTexture(s.mask);
        CommandBuffer& buffer = s.device->commandQueue().makeCommandBuffer("bench-style");
        Image styled = style->apply(picture, ctx);
        if (geometric) {
            ctx.personMask = geometric->transformMask(*ctx.personMask, ctx);
        }
        s.renderer->render(styled, *s.program, frame);
        buffer.waitUntilCompleted();
        s.device->texturePool().endFrame();
    };
    frameOnce();  // the first frame may fill the pool and build pass programs
    auto passes = s.renderer->statistics().passes;
    auto textures = Texture::madeCount();
    auto programs = ShaderProgram::compiledCount();
    for (auto _ : state) {
        frameOnce();
    }
    double frames = double(state.iterations());
    state.counters["passesPerFrame"] = double(s.renderer->statistics().passes - passes) / frames;
    state.counters["texturesMade"] = double(Texture::madeCount() - textures);
    state.counters["shadersCompiled"] = double(ShaderProgram::compiledCount() - programs);
}

const bool registered = [] {
    for (const auto& entry : testing::builtinStyles()) {
        benchmark::RegisterBenchmark(
            ("Style/" + std::string(entry.id)).c_str(),
            [&entry](benchmark::State& state) { renderStyle(state, entry); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.3)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
    return true;
}();

}  // namespace
}  // namespace lumetra
