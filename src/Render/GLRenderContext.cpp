/*
 * Creates the GPU device on the first call to device() and hands out that same pointer, and its
 * command queue, from then on.
 */
#include "Render/GLRenderContext.h"

#include "Diagnostics/GPUErrorMonitor.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/Runtime/Log.h"

#include <atomic>
#include <memory>

namespace lumetra::GLRenderContext {

namespace {
// Set only when creation succeeds, so existingDevice() can look without starting it.
std::atomic<GPUDevice*> madeDevice{nullptr};
}  // namespace

GPUDevice* device() {
    // The static's initialiser runs once and its null is kept too, so a failed creation is not
    // tried again.
    static GPUDevice* const made = []() -> GPUDevice* {
        auto created = GPUDevice::create(GPUErrorMonitor::shared());
        if (!created) {
            Log::render.error("[GPU] no GPU device: {}", created.error());
            return nullptr;
        }
        Log::render.info("[GPU] {} ({}) on EGL {}", (*created)->renderer(), (*created)->version(),
                         (*created)->context().platformName());
        // Lives for the process; never destroyed, so that no GL call runs after exit begins.
        madeDevice = created->get();
        return created->release();
    }();
    return made;
}

GPUDevice* existingDevice() {
    return madeDevice.load();
}

CommandQueue* sharedCommandQueue() {
    GPUDevice* d = device();
    // The queue belongs to the device; callers must handle null.
    return d ? &d->commandQueue() : nullptr;
}

}  // namespace lumetra::GLRenderContext
