#pragma once

#include <cstdint>
#include <string>

namespace lumetra {

// Where a command buffer is in its life. The numbers are those the GPU error log lines print;
// 5 stands for a failed buffer.
enum class CommandBufferStatus : int {
    notEnqueued = 0,
    enqueued = 1,
    committed = 2,
    scheduled = 3,
    completed = 4,
    error = 5,
};

// Why a command buffer failed: a GL debug-output error ("GL" with the message's id), a shader
// that did not build, or a fence that never signalled.
struct GPUError {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
    friend bool operator==(const GPUError&, const GPUError&) = default;
};

}  // namespace lumetra
