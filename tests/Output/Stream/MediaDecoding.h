#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct AVCodecContext;

namespace lumetra::testing {

// A decoded picture as packed BGRA, rows top-down.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
};

// libavcodec's H.264 decoder set up from an avcC, fed length-prefixed access units; pictures
// come back converted from BT.709 limited range. For checking what the encoders produce.
class H264TestDecoder {
public:
    explicit H264TestDecoder(std::span<const std::uint8_t> avcC);
    ~H264TestDecoder();
    bool isOpen() const { return context_ != nullptr; }
    // The picture of this access unit (the decoder adds no delay without B-frames).
    std::optional<DecodedPicture> decode(std::span<const std::uint8_t> accessUnit,
                                         std::int64_t pts);

private:
    AVCodecContext* context_ = nullptr;
};

// Decodes raw AAC frames (with their AudioSpecificConfig) to one float vector per channel.
std::vector<std::vector<float>> decodeAAC(std::span<const std::uint8_t> audioSpecificConfig,
                                          const std::vector<std::vector<std::uint8_t>>& frames);

// PSNR in dB of the colour channels of two BGRA pictures of one size.
double psnrBGR(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB, int width,
               int height);

// Root mean square of samples [from, to).
double rms(const std::vector<float>& samples, std::size_t from, std::size_t to);

}  // namespace lumetra::testing
