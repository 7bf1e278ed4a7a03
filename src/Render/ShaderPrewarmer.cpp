#include "Render/ShaderPrewarmer.h"

#include "Concurrency/ProcessWorkers.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Render/GLRenderContext.h"

#include <sys/resource.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace lumetra {

namespace {

std::mutex paletteLock;
ShaderPrewarmer::Step paletteStep;

// Only touched on the warm-up queue's thread. Never destroyed: the exit's static destructors
// run on the main thread while the queue's thread may still have it current.
std::unique_ptr<GLContext>& warmupContext() {
    static auto* const context = new std::unique_ptr<GLContext>();
    return *context;
}

// Each warm-up asked for takes the next number; a batch whose number is at most the one
// cancelled through stops before its next step.
std::atomic<std::uint64_t> lastBatch{0};
std::atomic<std::uint64_t> cancelledThrough{0};

bool cancelled(std::uint64_t batch) {
    return batch <= cancelledThrough.load();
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
        // Stopped before main returns, while every static it can reach still exists.
        ProcessWorkers::add(&ShaderPrewarmer::stop);
        // For a program that never stops its workers: registered after the GL library's own
        // exit handlers (the device exists by the first warm-up), so it runs before they tear
        // the contexts down.
        std::atexit(&ShaderPrewarmer::stop);
        return q;
    }();
    return *made;
}

void ShaderPrewarmer::prewarmInBackground(std::vector<Step> steps) {
    GPUDevice* device = GLRenderContext::device();
    if (!device) {
        return;
    }
    Step palette;
    {
        std::lock_guard guard(paletteLock);
        palette = paletteStep;
    }
    const std::uint64_t batch = ++lastBatch;
    queue().async([device, batch, palette = std::move(palette), steps = std::move(steps)] {
        if (cancelled(batch)) {
            return;
        }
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
        for (std::size_t done = 0; done < steps.size(); ++done) {
            if (cancelled(batch)) {
                Log::render.notice("[ShaderPrewarmer] warm-up cancelled with {} of {} steps left",
                                   steps.size() - done, steps.size());
                return;
            }
            steps[done]();
        }
    });
}

void ShaderPrewarmer::cancelPending() {
    cancelledThrough.store(lastBatch.load());
}

void ShaderPrewarmer::stop() {
    cancelPending();
    queue().drain();
}

}  // namespace lumetra
