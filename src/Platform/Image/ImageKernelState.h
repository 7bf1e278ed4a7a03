#pragma once

// What a kernel holds once built. Internal to the image layer.

#include "Platform/GPU/ShaderProgram.h"
#include "Platform/Image/ImageKernel.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumetra {

struct ImageKernel::State {
    enum class Parameter { sampler, float1, float2, float3, float4 };

    std::string name;
    std::string source;
    std::vector<Parameter> parameters;
    std::string signatureError;

    // The program is made once, under the once flag, by whichever thread first needs it.
    mutable std::once_flag once;
    mutable std::unique_ptr<ShaderProgram> program;
    mutable std::atomic<bool> failed{false};
    mutable std::vector<int> argumentLocations;
    mutable int originLocation = -1;
    mutable int flipLocation = -1;
    mutable int extentLocation = -1;

    bool build() const;
    int imageCount() const;
};

}  // namespace lumetra
