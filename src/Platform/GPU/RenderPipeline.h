#pragma once

#include "Platform/GPU/ShaderProgram.h"

#include <memory>

namespace lumetra {

// How a raster pass combines what a fragment writes with the target's contents.
enum class RenderBlend {
    // The fragment replaces the texel.
    off,
    // Premultiplied source-over: source + destination × (1 − source alpha), colour and alpha.
    premultipliedSourceOver,
    // Source + destination, colour and alpha.
    additive,
};

// A vertex and fragment program with its blend state (the design's render pipeline state).
// Drawn inside a RenderPass. Made where a context sharing the process context is current;
// immutable.
class RenderPipeline {
public:
    RenderPipeline(std::unique_ptr<ShaderProgram> program, RenderBlend blend)
        : program_(std::move(program)), blend_(blend) {}

    const ShaderProgram& program() const { return *program_; }
    RenderBlend blend() const { return blend_; }

private:
    std::unique_ptr<ShaderProgram> program_;
    RenderBlend blend_;
};

}  // namespace lumetra
