/*
 * Checks a frame against its destination, then sends it down one of two ways that meet again in
 * scale. Raw formats are described in place, by plane pointers and strides into the frame's own
 * bytes, without a copy. Compressed frames go through decodeJPEG, which passes the decoder's
 * planes on in the same form. Decoder, scaler, packet and picture stay in the object between
 * calls, so two calls must not overlap.
 */
#include "Platform/Camera/CaptureFrameConverter.h"

#include "Platform/Camera/V4L2Device.h"
#include "Platform/Media/FFmpegDecoding.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace lumetra {

CaptureFrameConverter::CaptureFrameConverter() {
    packet_ = av_packet_alloc();
    decoded_ = av_frame_alloc();
}

// The decoder and the scaler are still null if no frame needed them; the libav free functions
// accept that.
CaptureFrameConverter::~CaptureFrameConverter() {
    sws_freeContext(scaler_);
    av_frame_free(&decoded_);
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
}

std::expected<void, std::string> CaptureFrameConverter::convert(const CapturedFrameData& frame,
                                                                PixelBuffer& destination) {
    // scale relies on equal sizes and does not compare them again. Positive sizes also keep h - 1
    // below from wrapping round in size_t.
    if (frame.width <= 0 || frame.height <= 0 || destination.width() != frame.width ||
        destination.height() != frame.height) {
        return std::unexpected("frame size does not match its buffer");
    }
    if (frame.pixelFormat == v4l2PixelFormatMJPEG || frame.pixelFormat == v4l2PixelFormatJPEG) {
        return decodeJPEG(frame, destination);
    }
    const std::size_t w = std::size_t(frame.width);
    const std::size_t h = std::size_t(frame.height);
    const std::uint8_t* planes[4] = {frame.bytes.data(), nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    AVPixelFormat format;
    std::size_t needed;
    if (frame.pixelFormat == v4l2PixelFormatYUYV || frame.pixelFormat == v4l2PixelFormatUYVY) {
        format = frame.pixelFormat == v4l2PixelFormatYUYV ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_UYVY422;
        strides[0] = frame.bytesPerLine > 0 ? frame.bytesPerLine : int(w * 2);
        // The last row counts without its padding, since a driver may leave that out. For 640x480
        // with 1344 bytes per line this is 1344 * 479 + 1280 = 645056; tightly packed it is 1280 *
        // 480 = 614400.
        needed = std::size_t(strides[0]) * (h - 1) + w * 2;
    } else if (frame.pixelFormat == v4l2PixelFormatNV12) {
        format = AV_PIX_FMT_NV12;
        strides[0] = strides[1] = frame.bytesPerLine > 0 ? frame.bytesPerLine : int(w);
        // The interleaved chroma plane starts right after h full luma rows and has the same
        // stride.
        planes[1] = frame.bytes.data() + std::size_t(strides[0]) * h;
        // Chroma has half the rows, rounded up: 481 luma rows need 241. For a tight 640x480 frame
        // the sum is 307200 + 640 * 239 + 640 = 460800.
        needed = std::size_t(strides[0]) * h + std::size_t(strides[1]) * ((h + 1) / 2 - 1) + w;
    } else {
        return std::unexpected("pixel format not converted");
    }
    // libswscale gets bare pointers and cannot see where the bytes end, so this check must come
    // before scale. A stride shorter than one row of pixels, say 600 for 640 pixels of YUYV, is
    // refused too.
    if (frame.bytes.size() < needed ||
        std::size_t(strides[0]) < (format == AV_PIX_FMT_NV12 ? w : w * 2)) {
        return std::unexpected("frame is shorter than its format needs");
    }
    return scale(planes, strides, format, frame.width, frame.height, destination);
}

std::expected<void, std::string> CaptureFrameConverter::decodeJPEG(const CapturedFrameData& frame,
                                                                   PixelBuffer& destination) {
    // Opened at the first compressed frame, so raw cameras never pay for it. After a failure the
    // pointer stays null and the next frame tries again.
    if (!decoder_) {
        decoder_ = FFmpegDecoding::openDecoder(AV_CODEC_ID_MJPEG, 1).release();
        if (!decoder_) {
            return std::unexpected("no MJPEG decoder");
        }
    }
    // To libavcodec a packet without bytes is no picture: it ends the stream or is refused.
    if (frame.bytes.empty()) {
        return std::unexpected("empty frame");
    }
    // The decoder reads a little past the end: copy into a padded buffer kept between frames.
    std::size_t padded = frame.bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE;
    // The buffer only grows, so it settles at the largest frame seen.
    if (packetBytes_.size() < padded) {
        packetBytes_.resize(padded);
    }
    std::copy(frame.bytes.begin(), frame.bytes.end(), packetBytes_.begin());
    // A longer earlier frame may have left bytes here: after 100000 bytes, a frame of 80000 must
    // have the bytes from 80000 on zeroed again.
    std::fill_n(packetBytes_.begin() + std::ptrdiff_t(frame.bytes.size()),
                AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet_->data = packetBytes_.data();
    packet_->size = int(frame.bytes.size());
    int sent = avcodec_send_packet(decoder_, packet_);
    // The packet only borrows packetBytes_, which may move when it grows, so no pointer to it is
    // kept after the send.
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent < 0) {
        // The flush drops what the broken frame left in the decoder, so the next frame starts
        // afresh.
        avcodec_flush_buffers(decoder_);
        return std::unexpected("MJPEG frame does not decode: " + FFmpegDecoding::errorText(sent));
    }
    int received = avcodec_receive_frame(decoder_, decoded_);
    if (received < 0) {
        avcodec_flush_buffers(decoder_);
        return std::unexpected("MJPEG frame does not decode: " +
                               FFmpegDecoding::errorText(received));
    }
    std::expected<void, std::string> result;
    // scale takes the frame's size as the size of the planes; a smaller decoded picture would be
    // read past its end.
    if (decoded_->width != frame.width || decoded_->height != frame.height) {
        result = std::unexpected("MJPEG frame has another size than its format");
    } else {
        const std::uint8_t* planes[4] = {decoded_->data[0], decoded_->data[1], decoded_->data[2],
                                         decoded_->data[3]};
        result = scale(planes, decoded_->linesize, decoded_->format, frame.width, frame.height,
                       destination);
    }
    // Reached with either result, so the picture's buffers go back to the decoder before the next
    // frame.
    av_frame_unref(decoded_);
    return result;
}

std::expected<void, std::string> CaptureFrameConverter::scale(const std::uint8_t* const planes[4],
                                                              const int strides[4],
                                                              int sourceFormat, int width,
                                                              int height,
                                                              PixelBuffer& destination) {
    // Returns the same context while size and format stay the same, otherwise frees it and makes a
    // new one. The result must therefore replace scaler_ even when it is null, or the freed
    // context would be used again.
    scaler_ = sws_getCachedContext(
        scaler_, width, height, AVPixelFormat(sourceFormat), width, height, AV_PIX_FMT_RGBA,
        SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!scaler_) {
        return std::unexpected("no scaler for this format");
    }
    std::uint8_t* out[4] = {destination.data(), nullptr, nullptr, nullptr};
    int outStrides[4] = {destination.stride(), 0, 0, 0};
    if (sws_scale(scaler_, planes, strides, 0, height, out, outStrides) != height) {
        return std::unexpected("conversion failed");
    }
    return {};
}

}  // namespace lumetra
