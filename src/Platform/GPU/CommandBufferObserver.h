#pragma once

#include <string_view>

namespace lumetra {

class CommandBuffer;

// Told of every finished command buffer before its completed handlers run (the GPU error
// monitor above the platform layer implements it). Called on the main thread.
class CommandBufferObserver {
public:
    virtual ~CommandBufferObserver() = default;
    virtual void record(const CommandBuffer& commandBuffer, std::string_view label) = 0;
};

}  // namespace lumetra
