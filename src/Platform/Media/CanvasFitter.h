#pragma once

#include "Platform/Media/EncoderError.h"
#include "Platform/Media/PackedPixels.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/PixelSize.h"

#include <expected>
#include <memory>
#include <optional>

struct SwsContext;

namespace lumetra {

// Fits packed pictures into a canvas of one size: scaled to fit (up or down) keeping their
// aspect, centred, on opaque black, with libswscale, into a picture of its own that it makes
// when a picture first needs it and then reuses. Rows stay top-down. One thread at a time.
class CanvasFitter {
public:
    // Where a picture goes in the canvas, in whole pixels.
    struct Placement {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;

        bool operator==(const Placement&) const = default;
    };

    // Fails for a canvas below 1 pixel on a side.
    static std::expected<std::unique_ptr<CanvasFitter>, EncoderError> make(PixelSize canvas);
    ~CanvasFitter();
    CanvasFitter(const CanvasFitter&) = delete;
    CanvasFitter& operator=(const CanvasFitter&) = delete;

    PixelSize canvas() const { return canvas_; }

    // The picture fitted into the canvas. A picture of the canvas size comes back as it is;
    // otherwise the result shows the fitter's own picture, valid until the next call (fails
    // without the memory for it).
    std::expected<PackedPixels, EncoderError> fit(const PackedPixels& picture);

    // Scale s = min(canvas height / height, canvas width / width), centred; bars to either side.
    static Placement placement(PixelSize picture, PixelSize canvas);

private:
    explicit CanvasFitter(PixelSize canvas) : canvas_(canvas) {}

    PixelSize canvas_;
    std::optional<PixelBuffer> frame_;
    SwsContext* scaler_ = nullptr;
    // The placement whose bars the frame holds now.
    std::optional<Placement> painted_;
};

}  // namespace lumetra
