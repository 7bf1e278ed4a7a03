#include "Platform/Media/HEIFDecoder.h"

#include "Platform/Media/DecodeLimit.h"
#include "Platform/Media/DecodedFrameConverter.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace lumetra::HEIFDecoder {

namespace {

struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(const heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(const heif_image* image) const { heif_image_release(image); }
};

MediaDecodeError undecodable(const heif_error& error) {
    return {MediaDecodeError::Kind::undecodable,
            std::string("does not decode: ") + (error.message ? error.message : "unknown error")};
}

}  // namespace

std::expected<Bitmap, MediaDecodeError> decodePrimary(std::span<const std::uint8_t> file) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { heif_init(nullptr); });

    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context) {
        return std::unexpected(
            MediaDecodeError{MediaDecodeError::Kind::undecodable, "out of memory"});
    }
    heif_context_set_maximum_image_size_limit(context.get(), int(DecodeLimit::maxSide));
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), file.data(),
                                                                  file.size(), nullptr);
    if (error.code != heif_error_Ok) {
        return std::unexpected(undecodable(error));
    }
    heif_image_handle* rawHandle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
    if (error.code != heif_error_Ok) {
        return std::unexpected(undecodable(error));
    }
    std::unique_ptr<const heif_image_handle, HandleDeleter> handle(rawHandle);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (auto refused = DecodeLimit::check(width, height)) {
        return std::unexpected(*refused);
    }
    if (width <= 0 || height <= 0) {
        return std::unexpected(
            MediaDecodeError{MediaDecodeError::Kind::undecodable, "declares no picture size"});
    }
    heif_image* rawImage = nullptr;
    error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                              heif_chroma_interleaved_RGBA, nullptr);
    if (error.code != heif_error_Ok) {
        return std::unexpected(undecodable(error));
    }
    std::unique_ptr<const heif_image, ImageDeleter> image(rawImage);
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int decodedWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int decodedHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || decodedWidth <= 0 || decodedHeight <= 0 || stride < decodedWidth * 4) {
        return std::unexpected(
            MediaDecodeError{MediaDecodeError::Kind::undecodable, "gave no picture"});
    }
    Bitmap bitmap;
    bitmap.width = decodedWidth;
    bitmap.height = decodedHeight;
    bitmap.pixels.resize(std::size_t(decodedWidth) * std::size_t(decodedHeight) * 4);
    for (int y = 0; y < decodedHeight; ++y) {
        std::memcpy(bitmap.pixels.data() + std::size_t(y) * std::size_t(decodedWidth) * 4,
                    plane + std::size_t(y) * std::size_t(stride), std::size_t(decodedWidth) * 4);
    }
    if (!heif_image_handle_is_premultiplied_alpha(handle.get())) {
        premultiplyRGBA(bitmap.pixels);
    }
    return bitmap;
}

}  // namespace lumetra::HEIFDecoder
