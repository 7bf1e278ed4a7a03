#include "Visualizers/LookKernel.h"

namespace lumetra {

LookKernel::LookKernel(std::string name, std::string source, ImageKernel::Inputs inputs,
                       FailureLog failureLog, std::string logLabel)
    : name_(std::move(name)),
      source_(std::move(source)),
      inputs_(inputs),
      failureLog_(std::move(failureLog)),
      logLabel_(std::move(logLabel)) {}

std::shared_ptr<ImageKernel> LookKernel::get() {
    std::lock_guard guard(lock_);
    if (compileAttempted_) {
        return cachedKernel_;
    }
    compileAttempted_ = true;
    auto kernel = ImageKernel::make(name_, source_, logLabel_);
    if (!kernel->prepare(inputs_)) {
        if (failureLog_) {
            failureLog_(kernel->compileError());
        }
        return nullptr;
    }
    cachedKernel_ = std::move(kernel);
    return cachedKernel_;
}

}  // namespace lumetra
