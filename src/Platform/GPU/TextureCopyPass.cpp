/*
 * Draws one triangle over the whole target, fetching each texel from the source by its pixel
 * position. A failed compile leaves the program null, and copy then returns without drawing. A
 * copy leaves its framebuffer, viewport and disabled blending set in the context.
 */
#include "Platform/GPU/TextureCopyPass.h"

#include "Platform/GPU/PassCounts.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/GPU/Texture.h"
#include "Platform/Runtime/Log.h"

#include <epoxy/gl.h>

namespace lumetra {

TextureCopyPass::TextureCopyPass() {
    // A fragment at pixel (3, 5) has gl_FragCoord (3.5, 5.5), which ivec2 cuts to texel (3, 5), so
    // no filtering takes part.
    auto program =
        ShaderProgram::graphics(ShaderProgram::fullTargetVertexSource(), R"(#version 450 core
layout(binding = 0) uniform sampler2D source;
layout(location = 0) out vec4 color;
void main() { color = texelFetch(source, ivec2(gl_FragCoord.xy), 0); }
)");
    if (!program) {
        Log::render.error("[GPU] copy pass failed to compile: {}", program.error().description());
        return;
    }
    program_ = std::move(*program);
    glCreateFramebuffers(1, &framebuffer_);
}

TextureCopyPass::~TextureCopyPass() {
    if (framebuffer_) {
        glDeleteFramebuffers(1, &framebuffer_);
    }
}

void TextureCopyPass::copy(const Texture& source, Texture& target) {
    if (!program_) {
        return;
    }
    glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, target.name(), 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, target.width(), target.height());
    glDisable(GL_BLEND);
    program_->use();
    glBindTextureUnit(0, source.name());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    PassCounts::note(PassCounts::Kind::renderPass);
}

}  // namespace lumetra
