/*
 * Opens FFmpeg decoders under a ceiling on picture size and turns FFmpeg's error codes into text.
 * Both openDecoder overloads look the decoder up by codec id and end in the same open, which
 * returns null as soon as a step fails. setProbeDecoderLimits hands the same ceiling, as a string
 * option, to decoders that are opened elsewhere.
 */
#include "Platform/Media/FFmpegDecoding.h"

#include "Platform/Media/DecodeLimit.h"

extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace lumetra::FFmpegDecoding {

namespace {

CodecContext open(const AVCodec* codec, const AVCodecParameters* parameters, int threads) {
    if (!codec) {
        return nullptr;
    }
    CodecContext context(avcodec_alloc_context3(codec));
    if (!context) {
        return nullptr;
    }
    if (parameters && avcodec_parameters_to_context(context.get(), parameters) < 0) {
        return nullptr;
    }
    // Both fields have to be set before avcodec_open2, which sizes the decoder's threads from
    // thread_count.
    context->max_pixels = DecodeLimit::maxPixels;
    context->thread_count = threads;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        return nullptr;
    }
    return context;
}

}  // namespace

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

CodecContext openDecoder(const AVCodecParameters& parameters, int threads) {
    return open(avcodec_find_decoder(parameters.codec_id), &parameters, threads);
}

CodecContext openDecoder(AVCodecID codec, int threads) {
    return open(avcodec_find_decoder(codec), nullptr, threads);
}

void setProbeDecoderLimits(AVFormatContext& context, AVDictionary** perStream) {
    const std::string limit = std::to_string(DecodeLimit::maxPixels);
    // perStream needs room for nb_streams entries, each null or a valid dictionary, since
    // av_dict_set creates one where it finds null.
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        av_dict_set(&perStream[i], "max_pixels", limit.c_str(), 0);
    }
}

}  // namespace lumetra::FFmpegDecoding
