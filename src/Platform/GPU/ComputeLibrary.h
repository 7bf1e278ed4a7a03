#pragma once

#include "Platform/GPU/ShaderProgram.h"

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace lumetra {

// GLSL 4.50 compute source holding one or more kernels, each a `void name()` function at global
// scope that reads gl_GlobalInvocationID; the design's shader library. GLSL has one entry point
// per program, so each kernel becomes a program of its own: the source followed by the work
// group size and a main() that calls the kernel. The source declares no local size of its own
// (the pipeline gives it) and may omit the #version line. Where a context sharing the process
// context is current (the warm-up thread included); immutable once made.
class ComputeLibrary {
public:
    // Compiles the source alone, without an entry point, so that errors in it are found once.
    static std::expected<std::shared_ptr<const ComputeLibrary>, ShaderError> compile(
        std::string source);

    // Whether the source defines `void name(`.
    bool hasFunction(std::string_view name) const;

    // A program running the kernel in work groups of localX × localY threads (16 × 16 for
    // passes over a texture, 64 × 1 for a list of records, say).
    std::expected<std::unique_ptr<ShaderProgram>, ShaderError> makeComputePipeline(
        std::string_view name, int localX = 16, int localY = 16) const;

    const std::string& source() const { return source_; }

private:
    explicit ComputeLibrary(std::string source) : source_(std::move(source)) {}
    std::string source_;
};

}  // namespace lumetra
