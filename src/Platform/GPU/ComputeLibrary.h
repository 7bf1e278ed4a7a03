#pragma once

#include "Platform/GPU/RenderPipeline.h"
#include "Platform/GPU/ShaderProgram.h"

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace lumetra {

// GLSL 4.50 source holding one or more entry points, each a `void name()` function at global
// scope; the design's shader library. GLSL has one entry point per program, so each kernel
// becomes a program of its own: the source followed by the work group size and a main() that
// calls the kernel; a vertex and a fragment function become a raster program the same way.
// Every stage is compiled with one of LUMETRA_COMPUTE, LUMETRA_VERTEX and LUMETRA_FRAGMENT
// defined, and LUMETRA_VARYING standing for `out` in the vertex stage and `in` in the fragment
// stage, so that one source can keep what only one stage may declare (image units,
// gl_GlobalInvocationID, interface variables) under #ifdef. The source declares no local size of
// its own (the pipeline gives it) and may omit the #version line. Where a context sharing the
// process context is current (the warm-up thread included); immutable once made.
class ComputeLibrary {
public:
    // Compiles the source alone as a compute stage, without an entry point, so that errors in
    // it are found once.
    static std::expected<std::shared_ptr<const ComputeLibrary>, ShaderError> compile(
        std::string source);

    // Whether the source defines `void name(`.
    bool hasFunction(std::string_view name) const;

    // A program running the kernel in work groups of localX × localY threads (16 × 16 for
    // passes over a texture, 64 × 1 for a list of records, say).
    std::expected<std::unique_ptr<ShaderProgram>, ShaderError> makeComputePipeline(
        std::string_view name, int localX = 16, int localY = 16) const;

    // A raster program of the vertex and fragment functions with the blend state. The vertex
    // function writes gl_Position; the fragment function writes the output declared at
    // location 0 under LUMETRA_FRAGMENT.
    std::expected<std::unique_ptr<RenderPipeline>, ShaderError> makeRenderPipeline(
        std::string_view vertexName, std::string_view fragmentName, RenderBlend blend) const;

    // The source with its #version line.
    const std::string& source() const { return source_; }

private:
    ComputeLibrary(std::string source, std::size_t versionEnd)
        : source_(std::move(source)), versionEnd_(versionEnd) {}
    // The source as the stage compiles it, with its define after the #version line.
    std::string stageSource(std::string_view defines) const;

    std::string source_;
    // Where the line after #version starts.
    std::size_t versionEnd_ = 0;
};

}  // namespace lumetra
