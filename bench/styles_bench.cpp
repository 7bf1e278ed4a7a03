// Every built-in style at its defaults on a 1920 × 1080 camera-like frame (an RGBA8 texture, as
// camera frames arrive), rendered into the RGBA8 program frame, one GPU wait per iteration.
// Beat styles are measured at the moment of a hit (just after the beat), the person-mask
// styles with a mask. Beside them, in the same run, the references of image_layer_bench:
// Reference/BareCopyPass and Reference/GaussianBlur34.
// Counters: passesPerFrame (the renderer's GL passes); cpuMsPerFrame, the process's CPU time
// per frame, which on llvmpipe is the rendering work itself and, unlike the wall clock, does
// not grow when other programs load the machine; and what steady frames made, texturesMade
// and shadersCompiled (both must stay 0).

#include "GPUBench.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/Image/BuiltinKernels.h"
#include "Styles/GeometricStyle.h"
#include "Styles/UnitScale.h"
#include "Visualizers/ConcertPalettes.h"

// The styles in catalogue order and the test picture, shared with the tests.
#include "../tests/TestSupport/BuiltinStyleList.h"

#include <string>

namespace lumetra {
namespace {

using bench::frame;
using bench::height;
using bench::width;
using bench::withCPUTime;

struct Scene : bench::NoiseScene {
    std::shared_ptr<Texture> camera;
    std::shared_ptr<Texture> mask;
    std::unique_ptr<Texture> program;

    Scene() : NoiseScene(0) {
        if (!device) {
            return;
        }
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
        bench::waitForGPU(*s.device, buffer);
    };
    frameOnce();  // the first frame may fill the pool and build pass programs
    auto passes = s.renderer->statistics().passes;
    auto textures = Texture::madeCount();
    auto shaders = ShaderProgram::compiledCount();
    withCPUTime(state, [&] {
        for (auto _ : state) {
            frameOnce();
        }
    });
    double frames = double(state.iterations());
    state.counters["passesPerFrame"] = double(s.renderer->statistics().passes - passes) / frames;
    state.counters["texturesMade"] = double(Texture::madeCount() - textures);
    state.counters["shadersCompiled"] = double(ShaderProgram::compiledCount() - shaders);
}

void BareCopyPass(benchmark::State& state) {
    withCPUTime(state, [&] { bench::runBareCopyPass(state, scene()); });
}

void GaussianBlur34(benchmark::State& state) {
    withCPUTime(state, [&] { bench::runGaussianBlur34(state, scene()); });
}

void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3)->Repetitions(5);
    b->ReportAggregatesOnly(true);
}

const bool registered = [] {
    configure(benchmark::RegisterBenchmark("Reference/BareCopyPass", BareCopyPass));
    configure(benchmark::RegisterBenchmark("Reference/GaussianBlur34", GaussianBlur34));
    for (const auto& entry : testing::builtinStyles()) {
        configure(benchmark::RegisterBenchmark(
            ("Style/" + std::string(entry.id)).c_str(),
            [&entry](benchmark::State& state) { renderStyle(state, entry); }));
    }
    return true;
}();

}  // namespace
}  // namespace lumetra
