#pragma once

// What a kernel holds once built. Internal to the image layer.

#include "Platform/Image/ImageKernel.h"
#include "Platform/Image/PassProgram.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace lumetra {

struct ImageKernel::State {
    enum class Parameter { sampler, float1, float2, float3, float4 };

    std::string name;
    std::string source;
    std::vector<Parameter> parameters;
    std::string signatureError;
    // Empty: failures are logged as the image layer's own.
    std::string logLabel;
    Sampling sampling = Sampling::anywhere;

    // The first build checks the source with the program of the first input shapes asked for
    // (by a frame or by the warm-up); it runs once, on whichever thread first needs it, and a
    // failure is final.
    mutable std::once_flag once;
    mutable std::atomic<bool> failed{false};
    // Why the build failed; written once, before `failed` is set.
    mutable std::string error;
    // One program per shape of the image inputs.
    mutable PassProgramCache programs;

    // The first build, with the program for these input shapes; false once it failed.
    bool build(std::span<const std::uint8_t> shapes) const;
    // Not yet known to be unusable (a build may still fail).
    bool mayBeUsable() const { return signatureError.empty() && !failed; }
    // The program for these input shapes (one per Sampler parameter); null when unusable. Set 0
    // is the main thread's; a renderer on another thread asks for a set of its own, because
    // the uniforms it sets are the program's state in every context that shares it.
    const PassProgram* program(std::span<const std::uint8_t> shapes, std::uint8_t set = 0) const;
    // The shapes of every image read as a plain texture, or clamped to its extent.
    std::vector<std::uint8_t> uniformShapes(bool clamped) const;
    int imageCount() const;
};

}  // namespace lumetra
