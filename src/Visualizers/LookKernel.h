#pragma once

#include "Platform/Image/ImageKernel.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace lumetra {

// The kernel of a look that compiles its own: built from its source on the first get() (the
// warm-up's or the first frame's, whichever comes first, under the lock), kept, and never
// compiled again, also after a failure. Looks with the same source share one ImageKernel in
// the process, so a source is compiled once however many looks carry it. Thread safe.
class LookKernel {
public:
    // Called once, with the compiler's log, when the source does not compile.
    using FailureLog = std::function<void(const std::string& error)>;

    // `name` is the kernel function's; `logLabel`, when given, is how ImageKernel names the
    // failure in its own line ("[label] Metal compile failed: …").
    LookKernel(std::string name, std::string source, ImageKernel::Inputs inputs,
               FailureLog failureLog, std::string logLabel = {});

    // The compiled kernel; none after a failure.
    std::shared_ptr<ImageKernel> get();
    const std::string& source() const { return source_; }

private:
    const std::string name_;
    const std::string source_;
    const ImageKernel::Inputs inputs_;
    const FailureLog failureLog_;
    const std::string logLabel_;
    std::mutex lock_;
    bool compileAttempted_ = false;
    std::shared_ptr<ImageKernel> cachedKernel_;
};

}  // namespace lumetra
