#include "Media/DemoSource.h"

#include "Media/DemoVideoProvider.h"
#include "Resources/AppResources.h"

#include "CameraBookkeeping/CameraReceiver.h"
#include "Platform/Media/PixelBufferPool.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace lumetra {

namespace {

double fraction(double value) {
    return value - std::floor(value);
}

// Buffers a painted frame may be held in at once (the receiver's newest frame, the recording's
// queue, the one being painted).
constexpr int paintedBufferCount = 6;

// How far behind its tick a painted frame may be and still be shown, in seconds.
constexpr double maximumPaintedLag = 0.5;

// The two generators' parameters at t seconds, shared by the generator image and the painting.
struct SyntheticParameters {
    Point point0, point1;
    Color color0, color1;
    Point spotCentre;
    double spotRadius = 0;
    static constexpr float spotLevel = 0.85f;

    SyntheticParameters(double t, double w, double h)
        : point0{0, h * (0.5 + 0.4 * std::sin(0.7 * t))},
          point1{w, h * (0.5 - 0.4 * std::cos(0.5 * t))},
          color0(DemoSource::colorFromHSB(fraction(0.05 * t), 0.85, 0.9)),
          color1(DemoSource::colorFromHSB(fraction(0.05 * t) + 0.45, 0.85, 0.9)),
          spotCentre{w * (0.5 + 0.45 * std::sin(0.9 * t)), h * (0.5 + 0.25 * std::cos(1.3 * t))},
          spotRadius(0.4 * h) {}
};

}  // namespace

// What the painting queue shares with the main thread: the pools (the queue's alone), the
// painted frame waiting for its tick (at its size, and at half its size for showing), and whether
// a painting is under way.
struct DemoSource::Painter {
    PixelBufferPool pool{paintedBufferCount, PixelFormat::rgba};
    PixelBufferPool shownPool{paintedBufferCount, PixelFormat::rgba};
    std::mutex lock;
    std::shared_ptr<PixelBuffer> ready;
    std::shared_ptr<PixelBuffer> readyShown;
    double readyFor = 0;
    std::atomic<bool> painting{false};
};

DemoSource::DemoSource(MainQueue* mainQueue, WallClock wallClock,
                       std::vector<std::filesystem::path> resourceBundles)
    : mainQueue_(mainQueue),
      wallClock_(std::move(wallClock)),
      resourceBundles_(std::move(resourceBundles)) {
    if (!wallClock_) {
        wallClock_ = systemWallClock();
    }
    startedAt_ = wallClock_();
}

DemoSource::~DemoSource() {
    // The queue first: its last painting may still touch the painter.
    paintQueue_.reset();
}

DemoSource& DemoSource::shared() {
    static DemoSource* const source =
        new DemoSource(nullptr, systemWallClock(), AppResources::defaultBundleLocations());
    return *source;
}

MainQueue& DemoSource::mainQueue() const {
    return mainQueue_ ? *mainQueue_ : MainQueue::shared();
}

void DemoSource::start(const std::shared_ptr<CameraReceiver>& receiver) {
    if (isRunning_) {
        return;
    }
    receiver_ = receiver;
    isRunning_ = true;
    startedAt_ = wallClock_();
    lastShownFor_.reset();
    publishChange();
    if (receiver) {
        receiver->registerPlaybackIdentity(identity, displayName, true);
    }
    // The timer goes with the source, so it never fires on one that is gone.
    timer_ = mainQueue().scheduleRepeating(frameInterval, [this] {
        const std::chrono::duration<double> elapsed = wallClock_() - startedAt_;
        tick(elapsed.count());
    });
    tick(0);
}

void DemoSource::stop() {
    if (!isRunning_) {
        return;
    }
    isRunning_ = false;
    timer_.cancel();
    publishChange();
    if (auto receiver = receiver_.lock()) {
        receiver->unregisterPlaybackIdentity(identity, std::nullopt);
    }
}

void DemoSource::tick(double seconds) {
    auto receiver = receiver_.lock();
    if (!isRunning_ || !receiver) {
        return;
    }
    if (!videoLookedFor_) {
        videoLookedFor_ = true;
        if (auto url = bundledVideoURL(resourceBundles_)) {
            videoProvider_ = std::make_unique<DemoVideoProvider>(*url);
        }
    }
    const bool video = videoProvider_ && videoProvider_->loadedDurationSeconds() > 0;
    if (video) {
        deliverPlaybackFrame(*receiver, identity, displayName,
                             videoOrSyntheticFrame(videoProvider_.get(), seconds));
    } else if (auto image = syntheticFrame(seconds)) {
        deliverPlaybackFrame(*receiver, identity, displayName, *image);
    }
}

void DemoSource::waitForPainting() {
    if (paintQueue_) {
        paintQueue_->drain();
    }
}

std::optional<Image> DemoSource::syntheticFrame(double seconds) {
    if (!paintQueue_) {
        painter_ = std::make_shared<Painter>();
        paintQueue_ = std::make_unique<SerialQueue>("lumetra.demo.frames");
    }
    std::shared_ptr<PixelBuffer> painted;
    std::shared_ptr<PixelBuffer> shown;
    double paintedFor = seconds;
    bool alreadyShown = false;
    {
        std::lock_guard guard(painter_->lock);
        // A late tick (the main thread busy) takes the frame painted for the time it expected:
        // drawing the picture on the GPU instead would load the busy renderer further and make
        // a recording of the camera need a snapshot.
        if (painter_->ready && painter_->readyFor <= seconds + frameInterval &&
            painter_->readyFor >= seconds - maximumPaintedLag) {
            // A painting for the time of a picture already shown (the generators stood in for
            // it) would repeat it.
            alreadyShown = lastShownFor_ && painter_->readyFor <= *lastShownFor_;
            if (!alreadyShown) {
                painted = std::move(painter_->ready);
                shown = std::move(painter_->readyShown);
                paintedFor = painter_->readyFor;
            }
        }
        painter_->ready.reset();
        painter_->readyShown.reset();
    }
    // The next frame, painted while this one is shown; at most one painting at a time.
    if (!painter_->painting.exchange(true)) {
        const double next = seconds + frameInterval;
        paintQueue_->async([painter = painter_, next] {
            auto buffer = painter->pool.acquire(frameWidth, frameHeight);
            auto shown = painter->shownPool.acquire(frameWidth / 2, frameHeight / 2);
            if (buffer && shown) {
                paintFrame(next, frameWidth, frameHeight, buffer->data(), buffer->stride());
                paintFrame(next, frameWidth / 2, frameHeight / 2, shown->data(), shown->stride());
            } else {
                buffer.reset();
                shown.reset();
            }
            {
                std::lock_guard guard(painter->lock);
                painter->ready = std::move(buffer);
                painter->readyShown = std::move(shown);
                painter->readyFor = next;
            }
            painter->painting = false;
        });
    }
    // Such a tick has no newer picture: the next comes with the painting just asked for, and
    // drawing one on the GPU instead would load the renderer and the recording's snapshots.
    if (alreadyShown) {
        return std::nullopt;
    }
    if (!painted || !shown) {
        lastShownFor_ = seconds;
        return frame(seconds, frameWidth, frameHeight);
    }
    lastShownFor_ = paintedFor;
    ++paintedFrames_;
    return paintedImage(std::move(painted), std::move(shown));
}

Image DemoSource::paintedImage(std::shared_ptr<const PixelBuffer> frame,
                               std::shared_ptr<const PixelBuffer> shown) {
    // A smooth picture: drawn from a quarter of the pixels, it is the same within a level or two,
    // and the main thread uploads a quarter of the bytes. A recording takes the whole frame.
    const PackedPixels small{shown->data(), shown->width(), shown->height(), shown->stride(),
                             PixelFormat::rgba};
    const PackedPixels whole{frame->data(), frame->width(), frame->height(), frame->stride(),
                             PixelFormat::rgba};
    const double sx = double(frame->width()) / shown->width();
    const double sy = double(frame->height()) / shown->height();
    return Image::fromCPUPixels(small, std::move(shown))
        .transformed(AffineTransform::scale(sx, sy))
        .cropped({0, 0, double(frame->width()), double(frame->height())})
        .withCPUPixels(whole, std::move(frame));
}

Image DemoSource::videoOrSyntheticFrame(DemoVideoProvider* provider, double seconds) {
    if (provider) {
        if (const double d = provider->loadedDurationSeconds(); d > 0) {
            const double position = std::fmod(seconds, d);
            if (auto image = provider->frame(position < 0 ? position + d : position)) {
                return *image;
            }
        }
    }
    return frame(seconds, frameWidth, frameHeight);
}

void DemoSource::deliverPlaybackFrame(CameraReceiver& receiver, std::string_view identity,
                                      std::string_view displayName, const Image& image) {
    const auto& retired = receiver.retiredPlaybackIdentities();
    if (std::find(retired.begin(), retired.end(), identity) != retired.end()) {
        return;
    }
    if (!receiver.playbackIdentities().contains(identity)) {
        receiver.registerPlaybackIdentity(identity, displayName, true);
    }
    receiver.receiveFrame(image, identity);
}

Color DemoSource::colorFromHSB(double hue, double saturation, double brightness) {
    const double h = fraction(hue) * 6;
    const int sector = std::min(int(h), 5);
    const double f = h - sector;
    const double v = brightness;
    const double p = v * (1 - saturation);
    const double q = v * (1 - saturation * f);
    const double t = v * (1 - saturation * (1 - f));
    double r = v, g = t, b = p;
    switch (sector) {
        case 0:
            r = v, g = t, b = p;
            break;
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        default:
            r = v, g = p, b = q;
            break;
    }
    return {float(r), float(g), float(b), 1};
}

Image DemoSource::frame(double t, double w, double h) {
    const Rect bounds{0, 0, w, h};
    const SyntheticParameters p(t, w, h);
    const Image gradient =
        Image::smoothLinearGradient(p.point0, p.point1, p.color0, p.color1).cropped(bounds);
    const Image spot =
        Image::gaussianGradient(p.spotCentre, {1, 1, 1, p.spotLevel}, Color::clear(), p.spotRadius)
            .cropped(bounds);
    return spot.composited(CompositeMode::sourceOver, gradient).cropped(bounds);
}

void DemoSource::paintFrame(double t, int width, int height, std::uint8_t* rgba, int stride) {
    if (width <= 0 || height <= 0 || !rgba) {
        return;
    }
    const SyntheticParameters p(t, width, height);
    // The generators' formulas at pixel centres (origin bottom-left): the ramp's parameter is
    // linear along a row, and the spot's Gaussian splits into a row and a column factor.
    const double dx = p.point1.x - p.point0.x, dy = p.point1.y - p.point0.y;
    const double length2 = dx * dx + dy * dy;
    const float along = length2 > 0 ? float(dx / length2) : 0;
    const double radius2 = p.spotRadius * p.spotRadius;
    const float floorValue = std::exp(-4.5f);
    const float spot = SyntheticParameters::spotLevel / (1 - floorValue);
    // Per column: the spot's column factor, and its squared distance in radii (beyond 1: none).
    thread_local std::vector<float> columnGauss, columnDistance, weight, eased;
    const auto columns = std::size_t(width);
    columnGauss.resize(columns);
    columnDistance.resize(columns);
    weight.resize(columns);
    eased.resize(columns);
    for (std::size_t x = 0; x < columns; ++x) {
        const double d = double(x) + 0.5 - p.spotCentre.x;
        columnDistance[x] = float(d * d / radius2);
        columnGauss[x] = float(std::exp(-4.5 * d * d / radius2));
    }
    const float c0[3] = {p.color0.red, p.color0.green, p.color0.blue};
    const float c1[3] = {p.color1.red, p.color1.green, p.color1.blue};
    // Away from the spot a pixel is the ramp's colour at its eased parameter: a table of it in
    // steps of 1/1023, well under a level of 255 apart.
    constexpr int rampSteps = 1023;
    std::array<std::array<std::uint8_t, 4>, rampSteps + 1> ramp{};
    for (int i = 0; i <= rampSteps; ++i) {
        const float e = float(i) / rampSteps;
        for (int c = 0; c < 3; ++c) {
            ramp[std::size_t(i)][std::size_t(c)] =
                std::uint8_t(int((c0[c] + (c1[c] - c0[c]) * e) * 255 + 0.5f));
        }
        ramp[std::size_t(i)][3] = 255;
    }
    for (int row = 0; row < height; ++row) {
        const double y = height - row - 0.5;
        const float start =
            length2 > 0 ? float(((0.5 - p.point0.x) * dx + (y - p.point0.y) * dy) / length2) : 0;
        const double ry = y - p.spotCentre.y;
        const float rowDistance = float(ry * ry / radius2);
        const float rowGauss = float(std::exp(-4.5 * ry * ry / radius2));
        // Plain loops over arrays, which the compiler runs several pixels at a time.
        for (std::size_t x = 0; x < columns; ++x) {
            const float s = std::min(std::max(start + along * float(x), 0.0f), 1.0f);
            eased[x] = s * s * (3 - 2 * s);
            const float w = (columnGauss[x] * rowGauss - floorValue) * spot;
            weight[x] = columnDistance[x] + rowDistance < 1 ? w : 0.0f;
        }
        std::uint8_t* out = rgba + std::ptrdiff_t(row) * stride;
        for (std::size_t x = 0; x < columns; ++x) {
            const float w = weight[x], e = eased[x];
            if (w <= 0) {
                std::memcpy(out + 4 * x, ramp[std::size_t(e * rampSteps + 0.5f)].data(), 4);
                continue;
            }
            // The spot over the ramp; both within 0…1, so the sum is too.
            out[4 * x + 0] =
                std::uint8_t(int((c0[0] + (c1[0] - c0[0]) * e) * (1 - w) * 255 + w * 255 + 0.5f));
            out[4 * x + 1] =
                std::uint8_t(int((c0[1] + (c1[1] - c0[1]) * e) * (1 - w) * 255 + w * 255 + 0.5f));
            out[4 * x + 2] =
                std::uint8_t(int((c0[2] + (c1[2] - c0[2]) * e) * (1 - w) * 255 + w * 255 + 0.5f));
            out[4 * x + 3] = 255;
        }
    }
}

std::optional<std::filesystem::path> DemoSource::bundledVideoURL(
    const std::vector<std::filesystem::path>& bundles) {
    for (const auto& bundle : bundles) {
        std::filesystem::path candidate = bundle / "demo" / "rockband-demo.mp4";
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace lumetra
