/*
 * Creates, fills, reads back and counts 2D textures of one level. Texture::make checks the size,
 * allocates the storage and raises the counters; the destructor lowers the live ones and either
 * deletes the name or, without a current context, queues it for deleteOrphans(). Uploads leave the
 * texture unchanged when the data is too short. GL's row 0 is the bottom row, so the functions
 * named TopDown flip the rows and the others pass them in GL's order.
 */
#include "Platform/GPU/Texture.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace lumetra {

namespace {

// The first counter only rises, while the other two fall again as textures are destroyed. They are
// signed and relaxed: statistics, not synchronisation.
std::atomic<std::uint64_t> texturesMade{0};
std::atomic<std::int64_t> texturesAlive{0};
std::atomic<std::int64_t> bytesAlive{0};

// Names of textures released on a thread without a GL context; deleted by the next thread
// that makes a texture or ends a pool frame.
std::mutex orphanLock;
// Touched only with orphanLock held.
std::vector<GLuint> orphans;

// Gives the sized format that texture storage and image units require. The return after the switch
// is reached only by a value outside the enum.
GLenum internalFormat(TextureFormat format) {
    switch (format) {
        case TextureFormat::rgba8:
            return GL_RGBA8;
        case TextureFormat::rgba16f:
            return GL_RGBA16F;
        case TextureFormat::rg16f:
            return GL_RG16F;
        case TextureFormat::r16f:
            return GL_R16F;
        case TextureFormat::r8:
            return GL_R8;
        case TextureFormat::rgba32f:
            return GL_RGBA32F;
    }
    return GL_RGBA8;
}

}  // namespace

std::string_view textureFormatName(TextureFormat format) {
    switch (format) {
        case TextureFormat::rgba8:
            return "RGBA8";
        case TextureFormat::rgba16f:
            return "RGBA16F";
        case TextureFormat::rg16f:
            return "RG16F";
        case TextureFormat::r16f:
            return "R16F";
        case TextureFormat::r8:
            return "R8";
        case TextureFormat::rgba32f:
            return "RGBA32F";
    }
    return "?";
}

// Channels times bytes per channel: rgba16f is 4 × 2 = 8. Creation and destruction both use it for
// the byte census, so a new format needs its case here as well as in internalFormat.
std::size_t textureFormatPixelBytes(TextureFormat format) {
    switch (format) {
        case TextureFormat::rgba8:
            return 4;
        case TextureFormat::rgba16f:
            return 8;
        case TextureFormat::rg16f:
            return 4;
        case TextureFormat::r16f:
            return 2;
        case TextureFormat::r8:
            return 1;
        case TextureFormat::rgba32f:
            return 16;
    }
    return 4;
}

unsigned int textureInternalFormat(TextureFormat format) {
    return internalFormat(format);
}

std::unique_ptr<Texture> Texture::make(int width, int height, TextureFormat format) {
    // Read from the first current context: without one the query gives nothing, which must
    // not stand for the whole process.
    static std::atomic<GLint> knownMaxSize{0};
    // 0 means not known yet. Two threads may both find 0 and both ask GL, which costs a second
    // query and nothing else.
    GLint maxSize = knownMaxSize.load(std::memory_order_relaxed);
    if (maxSize == 0) {
        if (eglGetCurrentContext() == EGL_NO_CONTEXT) {
            return nullptr;
        }
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        knownMaxSize.store(maxSize, std::memory_order_relaxed);
    }
    // A side equal to the limit is still accepted. Callers get null for a bad size, so the result
    // has to be checked.
    if (width <= 0 || height <= 0 || width > maxSize || height > maxSize) {
        return nullptr;
    }
    // This thread is about to make GL calls anyway, so names left by threads without a context are
    // deleted here, before new storage is allocated.
    deleteOrphans();
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    if (name == 0) {
        return nullptr;
    }
    // The storage is immutable, so the size and format recorded in the object stay true for its
    // lifetime.
    glTextureStorage2D(name, 1, internalFormat(format), width, height);
    glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    texturesMade.fetch_add(1, std::memory_order_relaxed);
    texturesAlive.fetch_add(1, std::memory_order_relaxed);
    // Widened before multiplying: 16384 × 16384 texels of 16 bytes are 4294967296 bytes, more than
    // a 32-bit int holds. The destructor must subtract exactly the same product.
    bytesAlive.fetch_add(std::int64_t(width) * height * std::int64_t(textureFormatPixelBytes(format)),
                         std::memory_order_relaxed);
    return std::unique_ptr<Texture>(new Texture(name, width, height, format));
}

Texture::~Texture() {
    if (!name_) {
        return;
    }
    // Lowered even when the name is only queued below, so the census can drop before GL frees the
    // memory.
    texturesAlive.fetch_sub(1, std::memory_order_relaxed);
    bytesAlive.fetch_sub(
        std::int64_t(width_) * height_ * std::int64_t(textureFormatPixelBytes(format_)),
        std::memory_order_relaxed);
    // GL calls need a current context, so the name is handed over instead of being deleted here.
    if (eglGetCurrentContext() == EGL_NO_CONTEXT) {
        std::lock_guard guard(orphanLock);
        orphans.push_back(name_);
        return;
    }
    glDeleteTextures(1, &name_);
}

// Needs a current context. The swap empties the shared list under the lock and the deletion runs
// outside it, so other threads are not held up by GL and each queued name is taken by one caller
// only.
void Texture::deleteOrphans() {
    std::vector<GLuint> names;
    {
        std::lock_guard guard(orphanLock);
        names.swap(orphans);
    }
    if (!names.empty()) {
        glDeleteTextures(GLsizei(names.size()), names.data());
    }
}

std::uint64_t Texture::madeCount() {
    return texturesMade.load(std::memory_order_relaxed);
}

Texture::Census Texture::census() {
    return {texturesAlive.load(std::memory_order_relaxed),
            bytesAlive.load(std::memory_order_relaxed)};
}

// Expects tightly packed RGBA rows, the top one first. They go up one at a time because each lands
// in a mirrored place: with a height of 4, source row 0 goes to texture row 3 and source row 3 to
// row 0.
void Texture::uploadRGBA8TopDown(std::span<const std::uint8_t> pixels) {
    std::size_t row = std::size_t(width_) * 4;
    if (pixels.size() < row * std::size_t(height_)) {
        return;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Row 0 of the texture is the bottom row.
    for (int y = 0; y < height_; ++y) {
        glTextureSubImage2D(name_, 0, 0, height_ - 1 - y, width_, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                            pixels.data() + row * std::size_t(y));
    }
}

void Texture::uploadRGBA8(std::span<const std::uint8_t> pixels) {
    if (pixels.size() < std::size_t(width_) * std::size_t(height_) * 4) {
        return;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage2D(name_, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
}

void Texture::uploadRGBA8(std::span<const std::uint8_t> pixels, int strideBytes) {
    uploadPacked8(pixels, strideBytes, GL_RGBA);
}

void Texture::uploadBGRA8(std::span<const std::uint8_t> pixels, int strideBytes) {
    uploadPacked8(pixels, strideBytes, GL_BGRA);
}

// Accepts rows with padding after them. The last row needs no padding: width 10, height 3 and
// stride 48 require 48 × 2 + 40 = 136 bytes. The order argument tells GL which channel comes first
// in memory.
void Texture::uploadPacked8(std::span<const std::uint8_t> pixels, int strideBytes,
                            unsigned int order) {
    if (strideBytes < width_ * 4 || strideBytes % 4 != 0 || height_ < 1 ||
        pixels.size() <
            std::size_t(strideBytes) * std::size_t(height_ - 1) + std::size_t(width_) * 4) {
        return;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL counts the row length in pixels, here 48 / 4 = 12, which is why the stride has to be a
    // multiple of 4.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, strideBytes / 4);
    glTextureSubImage2D(name_, 0, 0, 0, width_, height_, GLenum(order), GL_UNSIGNED_BYTE,
                        pixels.data());
    // The row length is context state and the other uploads assume 0, meaning rows as wide as the
    // texture. Left set, it would skew them.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void Texture::uploadR8(std::span<const std::uint8_t> pixels) {
    if (format_ != TextureFormat::r8 ||
        pixels.size() < std::size_t(width_) * std::size_t(height_)) {
        return;
    }
    // Rows of single bytes follow each other without gaps. With GL's default alignment of 4, a row
    // of width 5 would be read as if it took 8 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage2D(name_, 0, 0, 0, width_, height_, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
}

void Texture::uploadRGBAFloat(std::span<const float> pixels) {
    // Counts floats rather than bytes, four for each texel whatever the texture's own format; GL
    // converts on upload.
    if (pixels.size() < std::size_t(width_) * std::size_t(height_) * 4) {
        return;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTextureSubImage2D(name_, 0, 0, 0, width_, height_, GL_RGBA, GL_FLOAT, pixels.data());
}

// Returns four floats per texel, bottom row first. For formats with fewer channels GL fills in 0
// for missing colours and 1 for missing alpha. The copy goes to client memory, so the call waits
// for earlier rendering into the texture.
std::vector<float> Texture::readRGBAFloat() const {
    std::vector<float> out(std::size_t(width_) * std::size_t(height_) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTextureImage(name_, 0, GL_RGBA, GL_FLOAT, GLsizei(out.size() * sizeof(float)), out.data());
    return out;
}

// Reads the whole image in GL's order, then copies it row by row into a second buffer: with a
// height of 4, output row 0 comes from row 3. Float formats are clamped to 0 to 1 on the way to
// bytes.
std::vector<std::uint8_t> Texture::readRGBA8TopDown() const {
    std::size_t row = std::size_t(width_) * 4;
    std::vector<std::uint8_t> bottomUp(row * std::size_t(height_));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(name_, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(bottomUp.size()),
                      bottomUp.data());
    std::vector<std::uint8_t> out(bottomUp.size());
    for (int y = 0; y < height_; ++y) {
        std::memcpy(out.data() + row * std::size_t(y),
                    bottomUp.data() + row * std::size_t(height_ - 1 - y), row);
    }
    return out;
}

}  // namespace lumetra
