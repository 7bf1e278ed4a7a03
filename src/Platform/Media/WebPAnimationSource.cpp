/*
 * Plays a WebP file as a sequence of composed frames. open reads the file, checks the canvas size,
 * walks the frames once with a demuxer to collect their delays, and then makes the animation
 * decoder that decodeNext advances. Frames come strictly in order, and each is scaled from the
 * shared canvas into the caller's bitmap.
 */
#include "Platform/Media/WebPAnimationSource.h"

#include "Platform/Media/DecodeLimit.h"
#include "Platform/Media/DecodedFrameConverter.h"

#include <webp/demux.h>

namespace lumetra {

namespace {

MediaDecodeError undecodable(std::string description) {
    return {MediaDecodeError::Kind::undecodable, std::move(description)};
}

}  // namespace

// libwebp reads from file without copying it, so the bytes must outlive the decoder. The
// destructor's body runs before the members are destroyed, which gives that order.
struct WebPAnimationSource::Decoding {
    std::vector<std::uint8_t> file;
    WebPAnimDecoder* decoder = nullptr;
    DecodedFrameConverter converter;
    bool stopped = false;

    ~Decoding() { WebPAnimDecoderDelete(decoder); }
};

WebPAnimationSource::WebPAnimationSource() = default;
WebPAnimationSource::~WebPAnimationSource() = default;

std::expected<std::unique_ptr<AnimatedImageSource>, MediaDecodeError> WebPAnimationSource::open(
    const std::filesystem::path& path, std::uint64_t maxFileBytes) {
    auto file = readWholeMediaFile(path, maxFileBytes);
    if (!file) {
        return std::unexpected(file.error());
    }
    const auto declared = declaredImageSize(ImageFileFormat::webp, *file);
    if (!declared) {
        return std::unexpected(undecodable("has a damaged header"));
    }
    if (auto refused = DecodeLimit::check(declared->width, declared->height)) {
        return std::unexpected(*refused);
    }
    std::unique_ptr<WebPAnimationSource> source(new WebPAnimationSource);
    source->size_ = *declared;
    auto decoding = std::make_unique<Decoding>();
    // The bytes are moved to their final place before data points at them; moving the unique_ptr
    // later does not move them.
    decoding->file = std::move(*file);
    const WebPData data{decoding->file.data(), decoding->file.size()};

    WebPDemuxer* demuxer = WebPDemux(&data);
    if (!demuxer) {
        return std::unexpected(undecodable("does not demux"));
    }
    const auto frames = WebPDemuxGetI(demuxer, WEBP_FF_FRAME_COUNT);
    WebPIterator iterator;
    // libwebp numbers frames from 1; 0 would mean the last one. The walk ends early at a frame
    // that cannot be fetched.
    for (std::uint32_t i = 1; i <= frames && WebPDemuxGetFrame(demuxer, int(i), &iterator); ++i) {
        // Milliseconds to seconds: 40 becomes 0.04.
        source->delays_.push_back(float(iterator.duration) / 1000.0f);
        WebPDemuxReleaseIterator(&iterator);
    }
    // The animation decoder makes a demuxer of its own, so this one is done.
    WebPDemuxDelete(demuxer);

    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        return std::unexpected(undecodable("has no decoder"));
    }
    options.color_mode = MODE_rgbA;  // premultiplied
    options.use_threads = 0;
    decoding->decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoding->decoder) {
        return std::unexpected(undecodable("does not decode"));
    }
    source->decoding_ = std::move(decoding);
    return source;
}

AnimatedImageSource::FrameResult WebPAnimationSource::decodeNext(PixelSize size, Bitmap* out) {
    Decoding& d = *decoding_;
    if (d.stopped || !WebPAnimDecoderHasMoreFrames(d.decoder)) {
        return FrameResult::end;
    }
    // The canvas belongs to the decoder and changes with the next frame, so the picture is scaled
    // out of it at once.
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(d.decoder, &canvas, &timestamp)) {
        d.stopped = true;  // every later frame is drawn over this one
        return FrameResult::failed;
    }
    // Without out the frame is still drawn, since later ones build on it. A failed scaling leaves
    // the canvas intact, so decoding can go on.
    if (out && !d.converter.scale(canvas, size_, size, *out)) {
        return FrameResult::failed;
    }
    return FrameResult::decoded;
}

}  // namespace lumetra
