/*
 * Builds the program of one image pass and gathers what a draw needs to set: uniform locations,
 * with the texture units already assigned.
 */
#include "Platform/Image/PassProgram.h"

#include <epoxy/gl.h>

namespace lumetra {

std::expected<PassProgram, ShaderError> PassProgram::make(const std::string& fragmentSource,
                                                          std::size_t argumentCount) {
    auto built = ShaderProgram::graphics(ShaderProgram::fullTargetVertexSource(), fragmentSource);
    if (!built) {
        return std::unexpected(built.error());
    }
    PassProgram pass;
    pass.program = std::move(*built);
    const ShaderProgram& p = *pass.program;
    pass.origin = p.uniformLocation("lumetraOrigin");
    pass.flip = p.uniformLocation("lumetraFlipHeight");
    pass.outputExtent = p.uniformLocation("lumetraOutputExtent");
    // A location is pushed even when the uniform isn't found, so arguments[i] stays argument i.
    for (std::size_t i = 0; i < argumentCount; ++i) {
        pass.arguments.push_back(
            p.uniformLocation(("lumetraArgument" + std::to_string(i)).c_str()));
    }
    // Sampler uniforms start at unit 0, so each element is pointed at its own unit. Elements the
    // linked program doesn't use have no location and are skipped.
    for (int unit = 0; unit < ImageShaders::maxFetches; ++unit) {
        int location = p.uniformLocation(("lumetraTextures[" + std::to_string(unit) + "]").c_str());
        if (location >= 0) {
            glProgramUniform1i(p.name(), location, unit);
        }
    }
    // Another context may use the program next; it must be complete first.
    glFinish();
    return pass;
}

}  // namespace lumetra
