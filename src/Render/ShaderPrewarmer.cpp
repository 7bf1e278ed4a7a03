#include "Render/ShaderPrewarmer.h"

#include "Platform/GPU/GPUDevice.h"
#include "Platform/Log.h"
#include "Platform/SerialQueue.h"
#include "Render/MetalRenderContext.h"

#include <sys/resource.h>
#include <memory>
#include <mutex>

namespace lumetra {

namespace {

std::mutex paletteLock;
ShaderPrewarmer::Step paletteStep;

// Only touched on the warm-up queue's thread.
std::unique_ptr<GLContext>& warmupContext() {
    static std::unique_ptr<GLContext> context;
    return context;
}

}  // namespace

void ShaderPrewarmer::setPaletteKernelStep(Step step) {
    std::lock_guard guard(paletteLock);
    paletteStep = std::move(step);
}

SerialQueue& ShaderPrewarmer::queue() {
    // Never destroyed: its thread may hold a GL context until the process ends.
    static SerialQueue* const made = [] {
        auto* q = new SerialQueue("com.korrin.lumetra.shader-prewarm");
        // Utility priority: below the main thread's rendering.
        q->async([] { setpriority(PRIO_PROCESS, 0, 10); });
        return q;
    }();
    return *made;
}

void ShaderPrewarmer::prewarmInBackground(std::vector<Step> steps) {
    GPUDevice* device = MetalRenderContext::device();
    if (!device) {
        return;
    }
    Step palette;
    {
        std::lock_guard guard(paletteLock);
        palette = paletteStep;
    }
    queue().async([device, palette = std::move(palette), steps = std::move(steps)] {
        auto& context = warmupContext();
        if (!context) {
            auto made = device->makeSharedContext();
            if (!made || !(*made)->makeCurrent()) {
                Log::render.error("[ShaderPrewarmer] no GL context for the warm-up: {}",
                                  made ? std::string("cannot make it current") : made.error());
                return;
            }
            context = std::move(*made);
            installDebugOutput(nullptr);
        }
        if (palette) {
            palette();
        }
        for (const Step& step : steps) {
            step();
        }
    });
}

}  // namespace lumetra
