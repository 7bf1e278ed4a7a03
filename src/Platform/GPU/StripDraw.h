#pragma once

namespace lumetra {

class ShaderProgram;

enum class StripBlend {
    off,
    // one, one − source alpha, for colour and alpha alike.
    premultipliedSourceOver,
};

// Draws a triangle strip of vertexCount vertices with the program into the target of the
// active RenderPass. There are no vertex inputs: the vertex stage places its corners from
// gl_VertexID. Uniform blocks, storage buffers and textures are bound by the caller. Leaves
// blending off. Where the pass's context is current.
void drawStrip(const ShaderProgram& program, int vertexCount, StripBlend blend);

}  // namespace lumetra
