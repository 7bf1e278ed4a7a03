#pragma once

#include "Concurrency/PrewarmFlag.h"
#include "Platform/Image/ImageKernel.h"
#include "Styles/ShaderPrewarmable.h"
#include "Visualizers/Visualizer.h"

#include <memory>
#include <mutex>
#include <string>

namespace lumetra {

// The one image kernel of a visualizer class, shared by all its instances and compiled once
// per process on first use, from the warm-up queue or the main thread, whichever comes first.
// A failure is logged "[tag] Metal compile failed: ..." in the render category once, and is
// final. Thread safe.
class ClassKernel {
public:
    ClassKernel(std::string tag, std::string name, std::string source);

    // The compiled kernel; none after a failure.
    const ImageKernel* get() const;

private:
    std::string tag_;
    std::shared_ptr<ImageKernel> kernel_;
    mutable std::once_flag once_;
    mutable bool usable_ = false;
};

// Base of a visualizer drawn by the one kernel of its class, which Look::classKernel() gives;
// its warm-up compiles that kernel and sets the class's flag.
template <typename Look>
class ClassKernelVisualizer : public Visualizer, public ShaderPrewarmable {
public:
    void prewarm() override {
        Look::classKernel().get();
        prewarmFlag().markDone();
    }
    // Set once a prewarm() of the class has compiled its kernel.
    static PrewarmFlag& prewarmFlag() {
        static PrewarmFlag flag;
        return flag;
    }
};

}  // namespace lumetra
