/*
 * Samples a frame in a compute shader and passes the result to the measurement slot without
 * waiting. The factory compiles the kernel, encoding binds the frame and an output buffer from the
 * ring, and the ring's callback later copies the bytes into the slot. Each request carries its
 * frame index and the slot's generation, which lets the slot refuse results that a reset has made
 * stale.
 */
#include "Render/FlashGuardAnalyzer.h"

#include "Platform/GPU/ComputeLibrary.h"
#include "Platform/GPU/Texture.h"
#include "Platform/Runtime/Log.h"

#include <array>
#include <cstring>

namespace lumetra {

// At 1920 × 1080 the first sample falls on pixel (5, 5) and the last on (1915, 1075). The kernel
// writes 144 luminances and then 144 red shares, row by row; MeasurementSlot::store relies on that
// order.
std::string_view FlashGuardAnalyzer::source() {
    // Sample (i, j) of cell (c, r) lies at x = (c + (i + 0.5) / 12) × w / 16, written as
    // (24c + 2i + 1) × w / 384 in integers so that truncation is exact, and likewise for y.
    return R"(
layout(binding = 0) uniform sampler2D frameTexture;
layout(std430, binding = 0) writeonly buffer Grid { float cellValues[288]; };

float linearLight(float v) {
    return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4);
}

void flashguard_grid() {
    int column = int(gl_LocalInvocationID.x);
    int row = int(gl_LocalInvocationID.y);
    if (column >= 16 || row >= 9) return;
    ivec2 size = textureSize(frameTexture, 0);
    float luma = 0.0;
    float red = 0.0;
    for (int j = 0; j < 12; ++j) {
        int y = min(((24 * row + 2 * j + 1) * size.y) / 216, size.y - 1);
        for (int i = 0; i < 12; ++i) {
            int x = min(((24 * column + 2 * i + 1) * size.x) / 384, size.x - 1);
            vec3 c = texelFetch(frameTexture, ivec2(x, y), 0).rgb;
            luma += 0.2126 * linearLight(c.r) + 0.7152 * linearLight(c.g) +
                    0.0722 * linearLight(c.b);
            red += (c.r >= 0.8 && c.g <= 0.3 && c.b <= 0.3) ? 1.0 : 0.0;
        }
    }
    int cell = row * 16 + column;
    cellValues[cell] = luma / 144.0;
    cellValues[144 + cell] = red / 144.0;
}
)";
}

std::unique_ptr<FlashGuardAnalyzer> FlashGuardAnalyzer::make(
    GPUDevice&, std::shared_ptr<FlashGuard::MeasurementSlot> slot) {
    auto library = ComputeLibrary::compile(std::string(source()));
    // A compile error is carried over into the pipeline's result, so the one check below covers
    // both steps.
    auto pipeline = library ? (*library)->makeComputePipeline("flashguard_grid", 16, 9)
                            : std::unexpected(library.error());
    if (!pipeline || !slot) {
        Log::render.error(
            "[FlashGuardAnalyzer] flash guard analyzer could not be built; the guard is "
            "inactive{}",
            pipeline ? "" : ": " + pipeline.error().description());
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<FlashGuardAnalyzer>(
        new FlashGuardAnalyzer(std::move(*pipeline), std::move(slot)));
}

// Members are initialised in the order they are declared: slot_ takes its copy before the
// parameter is moved into the callback. The callback owns a share of the slot and does not use
// this.
FlashGuardAnalyzer::FlashGuardAnalyzer(std::unique_ptr<ShaderProgram> pipeline,
                                       std::shared_ptr<FlashGuard::MeasurementSlot> slot)
    : pipeline_(std::move(pipeline)),
      slot_(slot),
      outputs_(3, [slot = std::move(slot)](const Readback& readback) {
          if (!readback.succeeded || readback.bytes.size() < outputBytes) {
              return;
          }
          std::array<float, outputFloats> values;
          // Copying the bytes avoids reading floats through a byte pointer that may not be aligned
          // for them.
          std::memcpy(values.data(), readback.bytes.data(), outputBytes);
          slot->store(readback.tag.index, readback.tag.generation, values);
      }) {}

bool FlashGuardAnalyzer::encode(const Texture& texture, CommandBuffer& into,
                                std::int64_t frameIndex) {
    // The generation is read now, not on completion: a frame encoded under 4 is dropped if a reset
    // has made it 5 by then.
    ReadbackTag tag{frameIndex, slot_->generation()};
    return outputs_.readBuffer(into, outputBytes, tag, [&](unsigned int buffer) {
        bindSampledTexture(0, texture);
        bindStorageBuffer(0, buffer);
        dispatchComputeGroups(*pipeline_, 1);
    });
}

}  // namespace lumetra
