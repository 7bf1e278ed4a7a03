#include "Media/DemoSource.h"

#include "Media/DemoVideoProvider.h"
#include "Resources/AppResources.h"

#include "CameraBookkeeping/CameraReceiver.h"
#include "Platform/Runtime/MainQueue.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace lumetra {

namespace {

double fraction(double value) {
    return value - std::floor(value);
}

}  // namespace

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

DemoSource::~DemoSource() = default;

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
    deliverPlaybackFrame(*receiver, identity, displayName,
                         videoOrSyntheticFrame(videoProvider_.get(), seconds));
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
    const double hue = fraction(0.05 * t);
    const Image gradient = Image::smoothLinearGradient({0, h * (0.5 + 0.4 * std::sin(0.7 * t))},
                                                       {w, h * (0.5 - 0.4 * std::cos(0.5 * t))},
                                                       colorFromHSB(hue, 0.85, 0.9),
                                                       colorFromHSB(hue + 0.45, 0.85, 0.9))
                               .cropped(bounds);
    const Image spot = Image::gaussianGradient({w * (0.5 + 0.45 * std::sin(0.9 * t)),
                                                h * (0.5 + 0.25 * std::cos(1.3 * t))},
                                               {1, 1, 1, 0.85f}, Color::clear(), 0.4 * h)
                           .cropped(bounds);
    return spot.composited(CompositeMode::sourceOver, gradient).cropped(bounds);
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
