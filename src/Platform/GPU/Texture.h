#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace lumetra {

enum class TextureFormat { rgba8, rgba16f, rg16f, r16f, r8, rgba32f };

std::string_view textureFormatName(TextureFormat format);
// Bytes of one pixel as the GPU stores it.
std::size_t textureFormatPixelBytes(TextureFormat format);
// The GL internal format (GL_RGBA16F...), for image bindings of compute passes.
unsigned int textureInternalFormat(TextureFormat format);

// A 2D GL texture with immutable storage, linear filtering and edges clamped. Row 0 is the
// bottom row. Made and used on a thread whose GL context shares this one's objects; the last
// reference may go on any thread (without a context there, the name is deleted later by a
// thread that has one).
class Texture {
public:
    // None for an empty size or one beyond the driver's largest texture.
    static std::unique_ptr<Texture> make(int width, int height, TextureFormat format);
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    unsigned int name() const { return name_; }
    int width() const { return width_; }
    int height() const { return height_; }
    TextureFormat format() const { return format_; }

    // Replaces the contents with 8-bit RGBA rows given top-down (width × height × 4 bytes).
    void uploadRGBA8TopDown(std::span<const std::uint8_t> pixels);
    // Replaces the contents with 8-bit RGBA rows as given, in one transfer: rows given top-down
    // land upside down, which Image::fromTopDownTexture undoes for free.
    void uploadRGBA8(std::span<const std::uint8_t> pixels);
    // The same for rows strideBytes apart (a multiple of 4, at least 4 × width).
    void uploadRGBA8(std::span<const std::uint8_t> pixels, int strideBytes);
    // The same for 8-bit BGRA rows (the driver swaps the channels on the way).
    void uploadBGRA8(std::span<const std::uint8_t> pixels, int strideBytes);
    // Replaces the contents of an R8 texture with one byte per pixel, rows as given (rows given
    // top-down land upside down, as with uploadRGBA8).
    void uploadR8(std::span<const std::uint8_t> pixels);
    // Replaces the contents with float RGBA rows given bottom-up (width × height × 4 floats).
    void uploadRGBAFloat(std::span<const float> pixels);
    // Reads the contents back as float RGBA, rows bottom-up. Waits for the GPU.
    std::vector<float> readRGBAFloat() const;
    // Reads the contents back as 8-bit RGBA, rows top-down. Waits for the GPU.
    std::vector<std::uint8_t> readRGBA8TopDown() const;

    // Deletes the textures released where no context was current. Where a context is current.
    static void deleteOrphans();

    // Textures made since launch; the pool's steady state adds none.
    static std::uint64_t madeCount();
    // Textures alive now and the bytes of their storage. Any thread.
    struct Census {
        std::int64_t textures = 0;
        std::int64_t bytes = 0;
    };
    static Census census();

private:
    void uploadPacked8(std::span<const std::uint8_t> pixels, int strideBytes, unsigned int order);

    Texture(unsigned int name, int width, int height, TextureFormat format)
        : name_(name), width_(width), height_(height), format_(format) {}

    unsigned int name_ = 0;
    int width_ = 0;
    int height_ = 0;
    TextureFormat format_ = TextureFormat::rgba8;
};

}  // namespace lumetra
