/*
 * Decodes H.264 and AAC with libavcodec and measures the result, so tests can compare it with what
 * was encoded. Both decoders put the codec configuration into the context before opening it, then
 * wrap each frame in a packet, send it and receive the output. The video context lives as long as
 * its decoder object, the audio one for a single call.
 */
#include "MediaDecoding.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>

namespace lumetra::testing {

namespace {
// The context frees its extradata itself, so the copy must come from libavcodec's own allocator.
// The zeroed padding is there because bit readers may read past the end; extradata_size leaves it
// out.
void setExtradata(AVCodecContext* context, std::span<const std::uint8_t> bytes) {
    context->extradata =
        static_cast<std::uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(context->extradata, bytes.data(), bytes.size());
    context->extradata_size = int(bytes.size());
}

// The caller must free the packet, which holds its own copy of the bytes. Setting dts to pts fits
// only streams decoded in display order, without B-frames.
AVPacket* packetWith(std::span<const std::uint8_t> bytes, std::int64_t pts) {
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, int(bytes.size()));
    std::memcpy(packet->data, bytes.data(), bytes.size());
    packet->pts = pts;
    packet->dts = pts;
    return packet;
}
}  // namespace

H264TestDecoder::H264TestDecoder(std::span<const std::uint8_t> avcC) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    setExtradata(context, avcC);
    // Frame threading would hold pictures back for later calls, while decode() takes the picture
    // right after sending its packet.
    context->thread_count = 1;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        // context_ stays null, which isOpen() reports and decode() answers with no picture.
        avcodec_free_context(&context);
        return;
    }
    context_ = context;
}

H264TestDecoder::~H264TestDecoder() {
    avcodec_free_context(&context_);
}

std::optional<DecodedPicture> H264TestDecoder::decode(std::span<const std::uint8_t> accessUnit,
                                                      std::int64_t pts) {
    if (context_ == nullptr) {
        return std::nullopt;
    }
    AVPacket* packet = packetWith(accessUnit, pts);
    const int sent = avcodec_send_packet(context_, packet);
    av_packet_free(&packet);
    if (sent < 0) {
        return std::nullopt;
    }
    AVFrame* frame = av_frame_alloc();
    std::optional<DecodedPicture> picture;
    if (avcodec_receive_frame(context_, frame) == 0) {
        DecodedPicture out{
            frame->width, frame->height,
            std::vector<std::uint8_t>(std::size_t(frame->width * frame->height * 4))};
        SwsContext* scale =
            sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                           frame->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // Source range 0 is limited and destination range 1 is full, so luma 16 becomes 0 and 235
        // becomes 255. Contrast and saturation are 16.16 fixed point, where 1 << 16 changes
        // nothing.
        sws_setColorspaceDetails(scale, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
        std::uint8_t* destination[1] = {out.bgra.data()};
        const int destinationStride[1] = {frame->width * 4};
        sws_scale(scale, frame->data, frame->linesize, 0, frame->height, destination,
                  destinationStride);
        sws_freeContext(scale);
        picture = std::move(out);
    }
    av_frame_free(&frame);
    return picture;
}

std::vector<std::vector<float>> decodeAAC(std::span<const std::uint8_t> audioSpecificConfig,
                                          const std::vector<std::vector<std::uint8_t>>& frames) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    setExtradata(context, audioSpecificConfig);
    std::vector<std::vector<float>> channels;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return channels;
    }
    AVFrame* frame = av_frame_alloc();
    std::int64_t pts = 0;
    for (const auto& bytes : frames) {
        AVPacket* packet = packetWith(bytes, pts);
        // An AAC-LC frame holds 1024 samples per channel, so the timestamps count samples: 0,
        // 1024, 2048.
        pts += 1024;
        avcodec_send_packet(context, packet);
        av_packet_free(&packet);
        while (avcodec_receive_frame(context, frame) == 0) {
            const int count = frame->ch_layout.nb_channels;
            channels.resize(std::size_t(count));
            for (int c = 0; c < count; ++c) {
                // The AAC decoder yields planar float, one plane per channel, so nothing needs
                // de-interleaving.
                const auto* samples = reinterpret_cast<const float*>(frame->extended_data[c]);
                channels[std::size_t(c)].insert(channels[std::size_t(c)].end(), samples,
                                                samples + frame->nb_samples);
            }
            av_frame_unref(frame);
        }
    }
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return channels;
}

// Strides are in bytes. Alpha is left out, hence 3 values per pixel. A difference of 1 everywhere
// gives an mse of 1 and about 48.1 dB; equal pictures would divide by zero and get 99 instead.
double psnrBGR(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB, int width,
               int height) {
    double squared = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const double d = double(a[y * strideA + x * 4 + c]) - b[y * strideB + x * 4 + c];
                squared += d * d;
            }
        }
    }
    const double mse = squared / (double(width) * height * 3);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Needs from < to <= samples.size(). A constant 0.5 gives 0.5.
double rms(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) {
        sum += double(samples[i]) * samples[i];
    }
    return std::sqrt(sum / double(to - from));
}

}  // namespace lumetra::testing
