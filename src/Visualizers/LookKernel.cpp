/*
 * Compiles a look's image kernel on first demand and hands out the same result afterwards. Each
 * LookKernel guards its own single attempt with its lock, while a process-wide map under a second
 * lock decides which ImageKernel it gets.
 */
#include "Visualizers/LookKernel.h"

#include <map>
#include <tuple>

namespace lumetra {

namespace {

// One kernel per distinct source for the whole process, so that looks made again (a second
// pipeline, a test) reuse the programs already built.
std::shared_ptr<ImageKernel> processKernel(const std::string& name, const std::string& source,
                                           const std::string& logLabel) {
    static std::mutex lock;
    // The log label is part of the key, so equal sources with different labels get separate
    // kernels. Entries are never removed.
    static std::map<std::tuple<std::string, std::string, std::string>, std::shared_ptr<ImageKernel>>
        kernels;
    std::lock_guard guard(lock);
    auto& kernel = kernels[{name, source, logLabel}];
    if (!kernel) {
        kernel = ImageKernel::make(name, source, logLabel);
    }
    return kernel;
}

}  // namespace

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
    // Set before compiling, so after a failure cachedKernel_ stays null and later calls return
    // that without another attempt or log entry.
    compileAttempted_ = true;
    auto kernel = processKernel(name_, source_, logLabel_);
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
