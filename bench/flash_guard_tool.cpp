// Checks a video file for photosensitive flashing before a show: decodes every frame with
// FFmpeg, measures it with the flash guard's own GPU analyser and runs the guard's detector
// (enforcing, each frame measured before it is shown) at the file's frame times.
//
//   flash_guard_tool <video file>
//
// Prints one line per frame, "frame <index> <seconds> accept|hold", then "held <count>".
// A file that cannot be opened or decoded gets a message on standard error and exit status 1.

#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/Texture.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Render/FlashGuard.h"
#include "Render/FlashGuardAnalyzer.h"
#include "Render/FlashGuardMeasurementSlot.h"
#include "Render/GLRenderContext.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace lumetra {
namespace {

// Turns an FFmpeg error code into text. av_strerror writes a generic message even for a code it
// does not know, so its result needs no check.
std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Returns the exit status so that callers can write "return fail(...)"; run() hands it on to
// main(). Writing to standard error keeps the frame lines on standard output easy to parse.
int fail(const std::string& path, const std::string& what) {
    std::fprintf(stderr, "flash_guard_tool: %s: %s\n", path.c_str(), what.c_str());
    return 1;
}

// These deleters let unique_ptr own FFmpeg objects. The FFmpeg calls that take a pointer to a
// pointer set it to null, which here only touches the deleter's own parameter.
struct FormatClose {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Carries what must persist from frame to frame: the detector's state, the reusable texture,
// scaler and pixel buffer, and the frame index. One instance serves one video, and frames have to
// arrive in display order because the detector judges changes over time.
class Checker {
public:
    // The slot must be the one the analyser was made with, since check() takes from it what the
    // analyser measured. The device is kept by reference and must outlive this object.
    Checker(GPUDevice& device, std::unique_ptr<FlashGuardAnalyzer> analyzer,
            std::shared_ptr<FlashGuard::MeasurementSlot> slot,
            std::shared_ptr<ManualMainQueue> main)
        : device_(device),
          analyzer_(std::move(analyzer)),
          slot_(std::move(slot)),
          main_(std::move(main)) {}

    // Measures one decoded frame and prints its verdict; false when it could not be measured.
    bool check(const AVFrame& frame, double seconds) {
        if (!toRGBA(frame)) {
            return false;
        }
        // The texture is kept while the size stays the same and made anew when a stream changes
        // resolution midway, for instance from 1280x720 to 1920x1080.
        if (!texture_ || texture_->width() != frame.width || texture_->height() != frame.height) {
            texture_ = Texture::make(frame.width, frame.height, TextureFormat::rgba8);
            if (!texture_) {
                return false;
            }
        }
        texture_->uploadRGBA8(rgba_);
        CommandBuffer& buffer = device_.commandQueue().makeCommandBuffer("flash-guard-tool");
        // The result is kept rather than acted on at once, so the command buffer is waited for
        // even when encoding failed.
        bool encoded = analyzer_->encode(*texture_, buffer, index_);
        // A tool may wait: the completion, with the read-back, is delivered here.
        buffer.waitUntilCompleted();
        // Lets the command queue's fence poll, now idle, run off.
        main_->advance(0.002);
        // Taking the reading only after the wait pairs it with this frame. An empty slot means no
        // measurement, and the run ends instead of judging a frame without data.
        auto reading = encoded ? slot_->takeNew() : std::nullopt;
        if (!reading) {
            return false;
        }
        // The time is the frame's place in the file, not the clock, so slow decoding does not
        // alter the intervals the detector sees.
        FlashGuard::Verdict verdict =
            gate_.detector.observe(reading->luma, reading->red, seconds, true, false, true);
        if (verdict == FlashGuard::Verdict::hold) {
            gate_.heldFrames += 1;
            gate_.lastHoldAt = seconds;
        }
        std::printf("frame %lld %.3f %s\n", static_cast<long long>(index_), seconds,
                    verdict == FlashGuard::Verdict::hold ? "hold" : "accept");
        ++index_;
        return true;
    }

    std::int64_t frames() const { return index_; }
    int held() const { return gate_.heldFrames; }

private:
    // Converts to tightly packed RGBA at the same size, so point sampling is enough: only the
    // pixel format changes.
    bool toRGBA(const AVFrame& frame) {
        // sws_getCachedContext either reuses the context it is given or frees it and makes
        // another. Ownership is therefore released first; keeping it would free the old context
        // twice.
        scaler_.reset(sws_getCachedContext(scaler_.release(), frame.width, frame.height,
                                           AVPixelFormat(frame.format), frame.width, frame.height,
                                           AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr));
        if (!scaler_) {
            return false;
        }
        // Four bytes per pixel without row padding: 1920x1080 needs 8,294,400 bytes. At an
        // unchanged size the resize allocates nothing.
        rgba_.resize(std::size_t(frame.width) * std::size_t(frame.height) * 4);
        // Packed RGBA uses a single plane; the other entries exist because sws_scale takes arrays
        // of plane pointers and strides.
        std::uint8_t* planes[4] = {rgba_.data(), nullptr, nullptr, nullptr};
        int strides[4] = {frame.width * 4, 0, 0, 0};
        // sws_scale returns the number of rows written, so anything but the full height counts as
        // failure.
        return sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, planes,
                         strides) == frame.height;
    }

    GPUDevice& device_;
    std::unique_ptr<FlashGuardAnalyzer> analyzer_;
    std::shared_ptr<FlashGuard::MeasurementSlot> slot_;
    std::shared_ptr<ManualMainQueue> main_;
    std::shared_ptr<Texture> texture_;
    std::unique_ptr<SwsContext, ScalerFree> scaler_;
    std::vector<std::uint8_t> rgba_;
    FlashGuard::Gate gate_;
    std::int64_t index_ = 0;
};

// Sets up in dependency order: container, stream, decoder, then GPU and analyser, so an unreadable
// file is reported before any GPU work. Locals are destroyed in reverse, which frees the decoder
// before the container.
int run(const std::string& path) {
    // Our own message names what failed; FFmpeg's would only repeat it.
    av_log_set_level(AV_LOG_FATAL);
    AVFormatContext* opened = nullptr;
    // On failure avformat_open_input leaves nothing to free, so the raw pointer gets its owner
    // only after this check.
    if (int e = avformat_open_input(&opened, path.c_str(), nullptr, nullptr); e < 0) {
        return fail(path, "cannot open: " + errorText(e));
    }
    std::unique_ptr<AVFormatContext, FormatClose> format(opened);
    if (int e = avformat_find_stream_info(format.get(), nullptr); e < 0) {
        return fail(path, "cannot read the streams: " + errorText(e));
    }
    const AVCodec* codec = nullptr;
    // Passing &codec makes FFmpeg look for a stream it also has a decoder for, and fills in that
    // decoder.
    int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) {
        return fail(path, "no video stream that can be decoded");
    }
    std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
    AVRational timeBase = format->streams[stream]->time_base;
    if (!decoder ||
        avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar) < 0) {
        return fail(path, "cannot set up the decoder");
    }
    if (int e = avcodec_open2(decoder.get(), codec, nullptr); e < 0) {
        return fail(path, "cannot open the decoder: " + errorText(e));
    }

    // Made the shared queue before the device is requested. No event loop runs in this tool;
    // check() moves this same queue forward by hand.
    auto main = std::make_shared<ManualMainQueue>();
    MainQueue::setShared(main);
    GPUDevice* device = GLRenderContext::device();
    if (!device) {
        return fail(path, "no OpenGL 4.5 device to run the analyser on");
    }
    auto slot = std::make_shared<FlashGuard::MeasurementSlot>();
    auto analyzer = FlashGuardAnalyzer::make(*device, slot);
    if (!analyzer) {
        return fail(path, "the flash guard analyser could not be built");
    }
    Checker checker(*device, std::move(analyzer), slot, main);

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    // Needed only for frames without a timestamp. An unknown rate comes out as 0, which the test
    // on frameRate below catches.
    double frameRate = av_q2d(av_guess_frame_rate(format.get(), format->streams[stream], nullptr));
    // Receives every frame the decoder has ready; what went wrong, or nothing.
    auto drain = [&]() -> std::string {
        // One packet can yield no frame or several, so the loop runs until the decoder has nothing
        // ready.
        for (;;) {
            int e = avcodec_receive_frame(decoder.get(), frame.get());
            // EAGAIN means the decoder wants another packet, and EOF that it is fully flushed.
            // Both are normal ends, reported as an empty string.
            if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) {
                return {};
            }
            if (e < 0) {
                return "decoding failed at frame " + std::to_string(checker.frames()) + ": " +
                       errorText(e);
            }
            std::int64_t pts = frame->best_effort_timestamp;
            // A timestamp counts in units of the stream's time base: 180000 at 1/90000 is 2.0 s.
            // Without one the index and rate stand in, so frame 50 at 25 frames per second is also
            // 2.0 s.
            double seconds = pts != AV_NOPTS_VALUE ? double(pts) * av_q2d(timeBase)
                             : frameRate > 0       ? double(checker.frames()) / frameRate
                                                   : 0.0;
            if (!checker.check(*frame, seconds)) {
                return "frame " + std::to_string(checker.frames()) + " could not be measured";
            }
            av_frame_unref(frame.get());
        }
    };
    std::string failure;
    while (failure.empty() && av_read_frame(format.get(), packet.get()) >= 0) {
        // Audio and other streams share the container, and their packets are skipped.
        if (packet->stream_index == stream) {
            // Because drain() empties the decoder after each packet, it has room for the next one
            // here.
            if (int e = avcodec_send_packet(decoder.get(), packet.get()); e < 0) {
                failure = "decoding failed at frame " + std::to_string(checker.frames()) + ": " +
                          errorText(e);
            } else {
                failure = drain();
            }
        }
        // Runs for skipped packets too, since av_read_frame hands over a new reference on each
        // call.
        av_packet_unref(packet.get());
    }
    if (failure.empty()) {
        // A null packet starts the flush. Decoders that reorder frames hold some back, and without
        // this step the last ones would go unchecked.
        avcodec_send_packet(decoder.get(), nullptr);
        failure = drain();
    }
    if (!failure.empty()) {
        return fail(path, failure);
    }
    if (checker.frames() == 0) {
        return fail(path, "no frame could be decoded");
    }
    // Printed only after a complete run, so output without this line comes from a check that
    // stopped early.
    std::printf("held %d\n", checker.held());
    std::fflush(stdout);
    return 0;
}

}  // namespace
}  // namespace lumetra

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: flash_guard_tool <video file>\n");
        return 1;
    }
    // The report goes to standard output; the developer log would only mix in.
    lumetra::Log::setStandardErrorEnabled(false);
    return lumetra::run(argv[1]);
}
