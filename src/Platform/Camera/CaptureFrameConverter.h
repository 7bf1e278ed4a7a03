#pragma once

#include "Platform/Media/PixelBuffer.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace lumetra {

// A captured frame as it left the driver.
struct CapturedFrameData {
    std::uint32_t pixelFormat = 0;  // V4L2 code
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;  // raw formats; 0 means tightly packed
    std::span<const std::uint8_t> bytes;
};

// Turns a captured frame into top-down RGBA: MJPEG through libavcodec, YUYV, UYVY and NV12
// through libswscale. This one conversion is the floor of what a frame costs: the mapped
// driver buffer goes back to the driver at once. Keeps its decoder, scaler and packet buffer
// for the next frame, so steady frames of one size allocate nothing. One thread at a time
// (the camera's queue).
class CaptureFrameConverter {
public:
    CaptureFrameConverter();
    ~CaptureFrameConverter();
    CaptureFrameConverter(const CaptureFrameConverter&) = delete;
    CaptureFrameConverter& operator=(const CaptureFrameConverter&) = delete;

    // Fills destination (RGBA, the frame's size); an error text for a frame that does not
    // decode or is shorter than its format needs.
    std::expected<void, std::string> convert(const CapturedFrameData& frame,
                                             PixelBuffer& destination);

private:
    std::expected<void, std::string> decodeJPEG(const CapturedFrameData& frame,
                                                PixelBuffer& destination);
    std::expected<void, std::string> scale(const std::uint8_t* const planes[4],
                                           const int strides[4], int sourceFormat, int width,
                                           int height, PixelBuffer& destination);

    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* decoded_ = nullptr;
    SwsContext* scaler_ = nullptr;
    std::vector<std::uint8_t> packetBytes_;
};

}  // namespace lumetra
