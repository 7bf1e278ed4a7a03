#pragma once

#include "Platform/GPU/ShaderProgram.h"

#include <expected>
#include <memory>
#include <string_view>

namespace lumetra {

// The vertex and fragment entry points of a visualizer's source, linked into one program. The
// source keeps the stages' own declarations (inputs, outputs, gl_Position) under
// `#ifdef LUMETRA_VERTEX_STAGE` and `#ifdef LUMETRA_FRAGMENT_STAGE`, so that the shared part and
// any kernels also compile as the compute library. The source omits the #version line.
std::expected<std::unique_ptr<ShaderProgram>, ShaderError> makeRasterPipeline(
    std::string_view source, std::string_view vertexFunction, std::string_view fragmentFunction);

}  // namespace lumetra
