#pragma once

// Owners and helpers shared by the FFmpeg decoders of this folder (platform layer only).

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <string>

namespace lumetra::FFmpegDecoding {

struct FormatContextDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FormatContext = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

// FFmpeg's own text for an error code.
std::string errorText(int code);

// A decoder for the stream parameters, opened with max_pixels at DecodeLimit::maxPixels so that
// a frame larger than its header promised cannot be decoded either. Null when none opens.
CodecContext openDecoder(const AVCodecParameters& parameters, int threads);
CodecContext openDecoder(AVCodecID codec, int threads);

// Options that give max_pixels to the decoders avformat_find_stream_info opens while probing:
// one dictionary per stream, freed by the caller with av_dict_free.
void setProbeDecoderLimits(AVFormatContext& context, AVDictionary** perStream);

}  // namespace lumetra::FFmpegDecoding
