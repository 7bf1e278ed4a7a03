#include "Media/DemoSource.h"

#include "Media/DemoVideoProvider.h"
#include "Resources/AppResources.h"

#include "Platform/Media/PixelBufferPool.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Receiver/CameraReceiver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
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

// What the painting queue shares with the main thread: the pool (the queue's alone), the
// painted frame waiting for its tick, and whether a painting is under way.
struct DemoSource::Painter {
    PixelBufferPool pool{paintedBufferCount, PixelFormat::rgba};
    std::mutex lock;
    std::shared_ptr<PixelBuffer> ready;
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
    deliverPlaybackFrame(*receiver, identity, displayName,
                         video ? videoOrSyntheticFrame(videoProvider_.get(), seconds)
                               : syntheticFrame(seconds));
}

void DemoSource::waitForPainting() {
    if (paintQueue_) {
        paintQueue_->drain();
    }
}

Image DemoSource::syntheticFrame(double seconds) {
    if (!paintQueue_) {
        painter_ = std::make_shared<Painter>();
        paintQueue_ = std::make_unique<SerialQueue>("lumetra.demo.frames");
    }
    std::shared_ptr<PixelBuffer> painted;
    {
        std::lock_guard guard(painter_->lock);
        if (painter_->ready && std::abs(painter_->readyFor - seconds) <= frameInterval) {
            painted = std::move(painter_->ready);
        }
        painter_->ready.reset();
    }
    // The next frame, painted while this one is shown; at most one painting at a time.
    if (!painter_->painting.exchange(true)) {
        const double next = seconds + frameInterval;
        paintQueue_->async([painter = painter_, next] {
            auto buffer = painter->pool.acquire(frameWidth, frameHeight);
            if (buffer) {
                paintFrame(next, frameWidth, frameHeight, buffer->data(), buffer->stride());
            }
            {
                std::lock_guard guard(painter->lock);
                painter->ready = std::move(buffer);
                painter->readyFor = next;
            }
            painter->painting = false;
        });
    }
    if (!painted) {
        return frame(seconds, frameWidth, frameHeight);
    }
    ++paintedFrames_;
    const PackedPixels pixels{painted->data(), painted->width(), painted->height(),
                              painted->stride(), PixelFormat::rgba};
    return Image::fromCPUPixels(pixels, std::move(painted));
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
    const Image spot = Image::gaussianGradient(p.spotCentre, {1, 1, 1, p.spotLevel},
                                               Color::clear(), p.spotRadius)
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
    thread_local std::vector<float> columnGauss, columnDistance;
    columnGauss.resize(std::size_t(width));
    columnDistance.resize(std::size_t(width));
    for (int x = 0; x < width; ++x) {
        const double d = x + 0.5 - p.spotCentre.x;
        columnDistance[std::size_t(x)] = float(d * d / radius2);
        columnGauss[std::size_t(x)] = float(std::exp(-4.5 * d * d / radius2));
    }
    const float c0[3] = {p.color0.red, p.color0.green, p.color0.blue};
    const float c1[3] = {p.color1.red, p.color1.green, p.color1.blue};
    for (int row = 0; row < height; ++row) {
        const double y = height - row - 0.5;
        const float start =
            length2 > 0 ? float(((0.5 - p.point0.x) * dx + (y - p.point0.y) * dy) / length2) : 0;
        const double ry = y - p.spotCentre.y;
        const float rowDistance = float(ry * ry / radius2);
        const float rowGauss = float(std::exp(-4.5 * ry * ry / radius2));
        std::uint8_t* out = rgba + std::ptrdiff_t(row) * stride;
        for (int x = 0; x < width; ++x) {
            const float s = std::clamp(start + along * float(x), 0.0f, 1.0f);
            const float eased = s * s * (3 - 2 * s);
            const float inside = columnDistance[std::size_t(x)] + rowDistance < 1 ? 1.0f : 0.0f;
            const float w = inside * (columnGauss[std::size_t(x)] * rowGauss - floorValue) * spot;
            for (int c = 0; c < 3; ++c) {
                const float ramp = c0[c] + (c1[c] - c0[c]) * eased;
                const float value = w + ramp * (1 - w);
                out[4 * x + c] = std::uint8_t(std::clamp(value, 0.0f, 1.0f) * 255 + 0.5f);
            }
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
