/*
 * Points a framebuffer of the calling thread at a texture, draws instanced strips into it and lets
 * it go again. The constructor attaches the texture and sets the fixed state, and active_ turns
 * true only when it reaches its end; drawing and end() do nothing without it. The constructor and
 * end() both ask for framebuffer 0, so a pass has to end on the thread and context that began it,
 * and before the next one begins there.
 */
#include "Platform/GPU/RenderPass.h"

#include "Platform/GPU/PassCounts.h"
#include "Platform/GPU/RenderPipeline.h"
#include "Platform/GPU/Texture.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

namespace lumetra {

unsigned int contextFramebuffer(int index) {
    struct Cache {
        EGLContext context = EGL_NO_CONTEXT;
        GLuint framebuffers[2] = {0, 0};
    };
    thread_local Cache cache;
    EGLContext current = eglGetCurrentContext();
    if (cache.context != current) {
        // The framebuffers of a context no longer current here cannot be deleted from this
        // thread; a thread keeps one context in practice, so they are simply left.
        cache = Cache{current, {0, 0}};
        glCreateFramebuffers(2, cache.framebuffers);
    }
    // The mask keeps the subscript inside the array: 2 gives slot 0 and 3 gives slot 1.
    return cache.framebuffers[index & 1];
}

RenderPass::RenderPass(const RenderPassDescriptor& descriptor) : descriptor_(descriptor) {
    Texture* target = descriptor.colorAttachment;
    if (!target) {
        return;
    }
    GLuint framebuffer = contextFramebuffer(0);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target->name(), 0);
    if (glCheckNamedFramebufferStatus(framebuffer, GL_DRAW_FRAMEBUFFER) !=
        GL_FRAMEBUFFER_COMPLETE) {
        return;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, target->width(), target->height());
    // Clears obey the scissor box as draws do, so the test goes off before the clear below; a
    // leftover box would limit it to part of the target.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    PassCounts::note(PassCounts::Kind::renderPass);
    if (descriptor.loadAction == RenderPassDescriptor::LoadAction::clear) {
        glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, descriptor.clearColor.data());
    }
    active_ = true;
}

void RenderPass::drawTriangleStrip(const RenderPipeline& pipeline, int vertexCount,
                                   int instanceCount) {
    if (!active_ || vertexCount <= 0 || instanceCount <= 0) {
        return;
    }
    pipeline.program().use();
    switch (pipeline.blend()) {
        case RenderBlend::off:
            glDisable(GL_BLEND);
            break;
        case RenderBlend::premultipliedSourceOver:
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case RenderBlend::additive:
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            glBlendFunc(GL_ONE, GL_ONE);
            break;
    }
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, vertexCount, instanceCount);
    // Other passes of the context draw with blending off.
    glDisable(GL_BLEND);
}

RenderPass::~RenderPass() {
    end();
}

void RenderPass::end() {
    if (!active_) {
        return;
    }
    // Lowered first, so the destructor's call after an explicit end() finds nothing left to do.
    active_ = false;
    GLuint framebuffer = contextFramebuffer(0);
    // Invalidation acts on what is attached, so it comes before the detach.
    if (descriptor_.storeAction == RenderPassDescriptor::StoreAction::dontCare) {
        const GLenum attachment = GL_COLOR_ATTACHMENT0;
        glInvalidateNamedFramebufferData(framebuffer, 1, &attachment);
    }
    // The framebuffer outlives the pass; detaching keeps it from holding on to a texture its owner
    // may delete.
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Later passes sample what was drawn.
    glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_FRAMEBUFFER_BARRIER_BIT);
}

}  // namespace lumetra
