#pragma once

#include "Platform/GPU/ReadbackRing.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Render/FlashGuardMeasurementSlot.h"

#include <cstdint>
#include <memory>

namespace lumetra {

class CommandBuffer;
class GPUDevice;
class Texture;

// Measures a frame on the GPU for the flash guard: one work group of 16 × 9 threads, one per
// cell, each averaging 12 × 12 samples of its cell (luminance of the linearised colour, and
// the share of saturated red) into a storage buffer of 288 floats. The buffers (three) go
// round a read-back ring; each is read in its command buffer's completed handler on the main
// queue and stored into the measurement slot with the generation the slot had at encoding, so
// the result arrives one or more frames later and the main thread never waits for the GPU.
// Main thread.
class FlashGuardAnalyzer {
public:
    static constexpr std::size_t outputFloats = 2 * FlashGuard::cellCount;
    static constexpr std::size_t outputBytes = outputFloats * sizeof(float);

    // None, logged once, when the kernel cannot be built; the guard then measures nothing.
    static std::unique_ptr<FlashGuardAnalyzer> make(
        GPUDevice& device, std::shared_ptr<FlashGuard::MeasurementSlot> slot);

    // Encodes the measurement of the texture (cell row 0 at the texture's first row) into the
    // open command buffer, under frameIndex. False, encoding nothing, when the buffer is no
    // longer open or all three output buffers are still in flight: that frame goes unmeasured.
    bool encode(const Texture& texture, CommandBuffer& into, std::int64_t frameIndex);

    // The kernel's GLSL source.
    static std::string_view source();

private:
    FlashGuardAnalyzer(std::unique_ptr<ShaderProgram> pipeline,
                       std::shared_ptr<FlashGuard::MeasurementSlot> slot);

    std::unique_ptr<ShaderProgram> pipeline_;
    std::shared_ptr<FlashGuard::MeasurementSlot> slot_;
    ReadbackRing outputs_;
};

}  // namespace lumetra
