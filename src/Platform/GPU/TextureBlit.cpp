/*
 * Copies one texture into another on the GPU by one of two routes. Equal sizes take a direct image
 * copy; unequal sizes are attached to two framebuffers and blitted with scaling. A call refused
 * for its format or size returns before the copy is counted.
 */
#include "Platform/GPU/TextureBlit.h"

#include "Platform/GPU/PassCounts.h"
#include "Platform/GPU/RenderPass.h"
#include "Platform/GPU/Texture.h"

#include <epoxy/gl.h>

namespace lumetra {

bool blitTexture(const Texture& source, Texture& destination) {
    if (source.format() != destination.format() || source.width() <= 0 || source.height() <= 0 ||
        destination.width() <= 0 || destination.height() <= 0) {
        return false;
    }
    PassCounts::note(PassCounts::Kind::copy);
    if (source.width() == destination.width() && source.height() == destination.height()) {
        glCopyImageSubData(source.name(), GL_TEXTURE_2D, 0, 0, 0, 0, destination.name(),
                           GL_TEXTURE_2D, 0, 0, 0, 0, source.width(), source.height(), 1);
        return true;
    }
    // Two separate slots, because the blit reads from one framebuffer while it draws into the
    // other.
    GLuint read = contextFramebuffer(0);
    GLuint draw = contextFramebuffer(1);
    glNamedFramebufferTexture(read, GL_COLOR_ATTACHMENT0, source.name(), 0);
    glNamedFramebufferTexture(draw, GL_COLOR_ATTACHMENT0, destination.name(), 0);
    glNamedFramebufferReadBuffer(read, GL_COLOR_ATTACHMENT0);
    glNamedFramebufferDrawBuffer(draw, GL_COLOR_ATTACHMENT0);
    glBlitNamedFramebuffer(read, draw, 0, 0, source.width(), source.height(), 0, 0,
                           destination.width(), destination.height(), GL_COLOR_BUFFER_BIT,
                           GL_LINEAR);
    // Detached again because a texture still attached to a framebuffer keeps its storage after its
    // name is deleted.
    glNamedFramebufferTexture(read, GL_COLOR_ATTACHMENT0, 0, 0);
    glNamedFramebufferTexture(draw, GL_COLOR_ATTACHMENT0, 0, 0);
    return true;
}

}  // namespace lumetra
