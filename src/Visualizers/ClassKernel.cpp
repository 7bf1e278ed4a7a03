/*
 * Compiles a kernel on the first get() and gives the same answer from then on.
 */
#include "Visualizers/ClassKernel.h"

#include "Platform/Runtime/Log.h"

namespace lumetra {

ClassKernel::ClassKernel(std::string tag, std::string name, std::string source)
    : tag_(std::move(tag)), kernel_(ImageKernel::make(std::move(name), std::move(source))) {}

const ImageKernel* ClassKernel::get() const {
    // Concurrent callers wait here until the compile ends, so usable_ is written before it is read
    // below.
    std::call_once(once_, [this] {
        usable_ = kernel_->prepare();
        if (!usable_) {
            Log::render.error("[{}] GLSL compile failed: {}", tag_, kernel_->compileError());
        }
    });
    return usable_ ? kernel_.get() : nullptr;
}

}  // namespace lumetra
