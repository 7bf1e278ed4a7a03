/*
 * Draws one strip with the blending asked for, setting the blend state before the draw rather than
 * relying on what an earlier draw left behind.
 */
#include "Platform/GPU/StripDraw.h"

#include "Platform/GPU/ShaderProgram.h"

#include <epoxy/gl.h>

namespace lumetra {

void drawStrip(const ShaderProgram& program, int vertexCount, StripBlend blend) {
    program.use();
    if (blend == StripBlend::premultipliedSourceOver) {
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, vertexCount);
    glDisable(GL_BLEND);
}

}  // namespace lumetra
