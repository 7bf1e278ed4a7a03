/*
 * Reads media files back so that tests can check what was written. Most functions run ffprobe or
 * ffmpeg as a child with a limit of 60 and turn its output into JSON, packets, pixels, samples or
 * a frame count. probedPackets builds on probeMedia and probedStream, which report failure as a
 * null value. decodeInProcess does the decoding with the FFmpeg libraries inside the test process
 * and fills the same DecodeRun as decodeAll.
 */
#include "TestSupport/MediaReadBack.h"

#include "TestSupport/ChildProgram.h"
#include "TestSupport/TextFiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <fmt/format.h>

#include <memory>

#include <cstring>

namespace lumetra::testing {

nlohmann::json probeMedia(const std::filesystem::path& file, bool packets) {
    std::vector<std::string> arguments{"-v", "error", "-show_streams", "-show_format"};
    if (packets) {
        arguments.push_back("-show_packets");
    }
    arguments.insert(arguments.end(), {"-of", "json", file.string()});
    const auto run = runProgram("/usr/bin/ffprobe", arguments, 60);
    if (run.status != 0) {
        return nullptr;
    }
    // Without exceptions, malformed output gives a discarded value, which probedStream's
    // is_object() check turns away just like null.
    return nlohmann::json::parse(run.output, nullptr, false);
}

// Returns a copy of the first stream of the type, or null when there is none or the probe failed.
nlohmann::json probedStream(const nlohmann::json& probe, const std::string& type) {
    if (probe.is_object() && probe.contains("streams")) {
        for (const auto& stream : probe["streams"]) {
            if (stream.value("codec_type", "") == type) {
                return stream;
            }
        }
    }
    return nullptr;
}

std::vector<ProbedPacket> probedPackets(const std::filesystem::path& file,
                                        const std::string& type) {
    const auto probe = probeMedia(file, true);
    const auto stream = probedStream(probe, type);
    std::vector<ProbedPacket> packets;
    if (stream.is_null()) {
        return packets;
    }
    for (const auto& packet : probe["packets"]) {
        // ffprobe lists the packets of all streams together, so they are picked by stream index.
        if (packet["stream_index"] != stream["index"]) {
            continue;
        }
        // ffprobe writes pts as a number but pts_time and pos as strings, hence the conversions. A
        // packet without a position gets -1, and a key packet's flags begin with K.
        packets.push_back({packet.value("pts", std::int64_t{0}),
                           std::stod(packet.value("pts_time", std::string("0"))),
                           std::stoll(packet.value("pos", std::string("-1"))),
                           packet.value("flags", std::string()).starts_with("K")});
    }
    return packets;
}

std::vector<std::uint8_t> decodedPicture(const std::filesystem::path& file, int index) {
    // The comma is escaped because it would otherwise separate two filters. Frames count from 0,
    // so index 3 selects the fourth; a 64x36 picture gives 64 * 36 * 3 = 6912 bytes.
    const auto run = runProgram("/usr/bin/ffmpeg",
                                {"-nostdin", "-v", "error", "-i", file.string(), "-vf",
                                 fmt::format("select=eq(n\\,{})", index), "-frames:v", "1", "-f",
                                 "rawvideo", "-pix_fmt", "rgb24", "-"},
                                60);
    if (run.status != 0) {
        return {};
    }
    return {run.output.begin(), run.output.end()};
}

// Mixes the sound down to one channel and keeps the file's own sample rate.
std::vector<float> decodedSound(const std::filesystem::path& file) {
    const auto run = runProgram("/usr/bin/ffmpeg",
                                {"-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a",
                                 "-ac", "1", "-f", "f32le", "-"},
                                60);
    // A failed run gives no samples, and the copy below then moves no bytes. The division drops an
    // incomplete sample at the end.
    std::vector<float> samples(run.status == 0 ? run.output.size() / sizeof(float) : 0);
    std::memcpy(samples.data(), run.output.data(), samples.size() * sizeof(float));
    return samples;
}

namespace {

// A framecrc line starts with its output stream's index, and ffmpeg's default selection puts video
// first, as stream 0. Header lines start with # and are not counted.
int videoLines(const std::string& framecrc) {
    int count = 0;
    for (const auto& line : splitLines(framecrc)) {
        count += line.starts_with("0,");
    }
    return count;
}

}  // namespace

DecodeRun decodeAll(const std::filesystem::path& file, std::optional<double> seconds) {
    std::vector<std::string> arguments{"-nostdin", "-v", "error"};
    // Placed before the input, the limit applies to how much of the file is read.
    if (seconds) {
        arguments.insert(arguments.end(), {"-t", fmt::format("{:.6f}", *seconds)});
    }
    arguments.insert(arguments.end(), {"-i", file.string(), "-f", "framecrc", "-"});
    const auto run = runProgram("/usr/bin/ffmpeg", arguments, 60);
    DecodeRun result;
    result.succeeded = run.status == 0;
    // Kept on success too, since ffmpeg can report decoding errors and still exit with 0.
    result.errors = run.errors;
    result.videoFrames = videoLines(run.output);
    return result;
}

DecodeRun decodeInProcess(const std::filesystem::path& file) {
    DecodeRun result;
    // Leaves succeeded false and keeps the frames counted so far, so a caller can see how far
    // decoding got.
    auto fail = [&](int code, const char* doing) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, text, sizeof text);
        result.errors = fmt::format("{}: {}", doing, text);
        return result;
    };
    AVFormatContext* input = nullptr;
    if (int opened = avformat_open_input(&input, file.c_str(), nullptr, nullptr); opened < 0) {
        return fail(opened, "opening");
    }
    // From here on the owners release the input, decoders, packet and frame on every return, early
    // failures included.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> closeInput(
        input, [](AVFormatContext* context) { avformat_close_input(&context); });
    if (int found = avformat_find_stream_info(input, nullptr); found < 0) {
        return fail(found, "reading the streams");
    }
    // One decoder per stream in stream order, so that a packet's stream_index finds its decoder.
    std::vector<std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)>> decoders;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* parameters = input->streams[i]->codecpar;
        AVCodecContext* context =
            avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id));
        decoders.emplace_back(context, [](AVCodecContext* c) { avcodec_free_context(&c); });
        if (context == nullptr) {
            return fail(AVERROR_DECODER_NOT_FOUND, "finding a decoder");
        }
        avcodec_parameters_to_context(context, parameters);
        // The thread count has to be set before the decoder is opened.
        context->thread_count = 1;
        if (int opened = avcodec_open2(context, nullptr, nullptr); opened < 0) {
            return fail(opened, "opening a decoder");
        }
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> freePacket(
        packet, [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> freeFrame(frame,
                                                           [](AVFrame* f) { av_frame_free(&f); });
    // Takes out all frames that are ready. Needing more input and having reached the end are both
    // normal stops and give 0; other negative codes go back to the caller. Sound frames are
    // decoded but not counted.
    auto receive = [&](AVCodecContext* decoder, bool video) {
        for (;;) {
            const int received = avcodec_receive_frame(decoder, frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                return 0;
            }
            if (received < 0) {
                return received;
            }
            result.videoFrames += video;
            av_frame_unref(frame);
        }
    };
    for (;;) {
        const int read = av_read_frame(input, packet);
        if (read == AVERROR_EOF) {
            break;
        }
        if (read < 0) {
            return fail(read, "reading a packet");
        }
        AVCodecContext* decoder = decoders[std::size_t(packet->stream_index)].get();
        const bool video = decoder->codec_type == AVMEDIA_TYPE_VIDEO;
        // Each send is followed by a full receive, so the decoder has room for the next packet.
        // The packet is released even when sending fails.
        int status = avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        if (status >= 0) {
            status = receive(decoder, video);
        }
        if (status < 0) {
            return fail(status, "decoding");
        }
    }
    // Decoders may hold frames back. A null packet tells them that the input is over, and the last
    // frames come out; without this step the count could fall short.
    for (auto& decoder : decoders) {
        avcodec_send_packet(decoder.get(), nullptr);
        if (int status = receive(decoder.get(), decoder->codec_type == AVMEDIA_TYPE_VIDEO);
            status < 0) {
            return fail(status, "draining a decoder");
        }
    }
    result.succeeded = true;
    return result;
}
}  // namespace lumetra::testing
