#pragma once

#include <array>

namespace lumetra {

class RenderPipeline;
class Texture;

// Where a raster pass draws and what happens to the target's contents at its start and end.
struct RenderPassDescriptor {
    enum class LoadAction { load, clear };
    enum class StoreAction { store, dontCare };

    Texture* colorAttachment = nullptr;
    LoadAction loadAction = LoadAction::load;
    // Premultiplied RGBA, for LoadAction::clear.
    std::array<float, 4> clearColor{0, 0, 0, 0};
    StoreAction storeAction = StoreAction::store;
};

// A raster pass into one texture: begin binds a framebuffer of the calling thread's context to
// the attachment, sets the viewport to the whole texture and clears it when the descriptor
// asks; draws issued until end land in the texture. A pass begun and ended at once with
// LoadAction::clear clears the texture. Framebuffers are not shared between contexts: each
// context has its own, made on first use.
class RenderPass {
public:
    explicit RenderPass(const RenderPassDescriptor& descriptor);
    ~RenderPass();
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    // False when the descriptor had no attachment or the framebuffer is incomplete.
    bool isActive() const { return active_; }
    // Draws instanceCount instances of a triangle strip of vertexCount vertices with the
    // pipeline and its blend state; no vertex attributes, so the vertex stage reads its data
    // from storage buffers by gl_InstanceID and gl_VertexID. Bindings and uniform blocks are the
    // caller's, set before. Nothing when the pass is not active.
    void drawTriangleStrip(const RenderPipeline& pipeline, int vertexCount, int instanceCount = 1);
    void end();

private:
    RenderPassDescriptor descriptor_;
    bool active_ = false;
};

// Framebuffer `index` (0 to 1) of the calling thread's current context, made on first use and
// kept while that context stays current on the thread. For passes and blits.
unsigned int contextFramebuffer(int index);

}  // namespace lumetra
