/*
 * Moves a zoomed window over the picture and scales it back up to the full extent. apply() first
 * works out an offset and a zoom multiplier, either by easing towards a random target or from the
 * position in the phrase, and then places the window from them. The offset is a share of the free
 * room around the window, from -1 to 1, so it holds for any picture size and zoom. Offset, target
 * and the last frame's time carry over between frames.
 */
#include "Effects/CameraMovementEffect.h"

#include "Render/FrameTime.h"
#include "Styles/PlainParameter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace lumetra {

namespace {

double smoothstep(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

constexpr double phraseSeconds = 8;

}  // namespace

// Both halves meet at 1 for p = 0.6 and the ends are 0, so the phrase repeats without a jump. p =
// 0.3 and p = 0.8 both give 0.5.
double CameraMoveTrajectory::pushShape(double p) {
    return p < 0.6 ? smoothstep(p / 0.6) : 1 - smoothstep((p - 0.6) / 0.4);
}

CameraMovementEffect::RandomSource CameraMovementEffect::systemRandomSource() {
    // The engine is shared because std::function copies its callable: copies of the source then go
    // on with one sequence instead of repeating the same numbers.
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    return [engine](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(*engine);
    };
}

CameraMovementEffect::CameraMovementEffect(RandomSource random) : random_(std::move(random)) {}

std::vector<TunableParameter> CameraMovementEffect::parameters() {
    return {
        plainParameter("zoom", "Zoom", {1, 1.6}, 1.25, zoom),
        plainParameter("panAmount", "Pan", {0, 1}, 0.95, panAmount),
        plainParameter("tiltAmount", "Tilt", {0, 1}, 0.25, tiltAmount),
        plainParameter("lerpPerFrame", "Lerp / Frame", {0.0005, 0.03}, 0.006, lerpPerFrame, "%.4f"),
        plainParameter("movePreset", "Move", {0, 4}, 0, movePreset, "%.0f"),
        plainParameter("flipX", "Flip X", {0, 1}, 0, flipX, "%.0f"),
    };
}

// With panAmount 0.95 and a current x of 0.3, the new x lies between -0.95 and -0.76. The lower
// bound of 0.8 keeps targets well away from the centre, so a pan has some length.
Point CameraMovementEffect::randomTarget(std::optional<Point> avoiding) {
    const double a = avoiding ? avoiding->x : currentOffset_.x;
    // The other side of the centre each time.
    const double x = panAmount * random_(0.8, 1.0) * (a >= 0 ? -1 : 1);
    const double y = tiltAmount * random_(0.3, 1.0) * (random_(0, 1) < 0.5 ? -1 : 1);
    return {x, y};
}

void CameraMovementEffect::apply(EffectFrame& frame, const StyleContext& ctx) {
    const Rect e = frame.image.extent();
    const double w = e.width, h = e.height;
    if (!(w > 0) || !(h > 0)) {
        return;
    }
    const double midX = e.x + w / 2, midY = e.y + h / 2;
    const double t = ctx.time;
    if (!phraseOrigin_) {
        phraseOrigin_ = t;
    }
    // The first frame, or a time that isn't finite, counts as 1/60 s. A stall counts as at most
    // 0.25 s, so the window doesn't leap afterwards, and time running backwards counts as no time.
    double interval = 1.0 / 60.0;
    if (lastTime_ && std::isfinite(t - *lastTime_)) {
        interval = std::clamp(t - *lastTime_, 0.0, 0.25);
    }
    lastTime_ = t;

    const double move = std::round(movePreset);
    double multiplier = 1;
    if (move != 0) {
        // The origin is the first frame's time and isn't reset when the move changes, so a newly
        // chosen move joins the phrase midway. 20 s after the origin, elapsed is 2.5 and p is 0.5.
        const double elapsed = std::max(t - *phraseOrigin_, 0.0) / phraseSeconds;
        const double p = elapsed - std::floor(elapsed);
        phraseProgress = p;
        const double wave = std::cos(2 * std::numbers::pi * p);
        Point offset{0, 0};
        if (move == 1) {
            multiplier = 1 + 0.18 * CameraMoveTrajectory::pushShape(p);
        } else if (move == 2) {
            multiplier = 1 + 0.18 * (1 - CameraMoveTrajectory::pushShape(p));
        } else if (move == 3) {
            offset = {-panAmount * wave, 0};
        } else if (move == 4) {
            offset = {panAmount * wave, tiltAmount * wave};
        }
        // Writing the shared offset lets wandering go on from here when move 0 is chosen again.
        currentOffset_ = offset;
    } else {
        if (!initialized_) {
            targetOffset_ = randomTarget(std::nullopt);
            initialized_ = true;
        }
        const double f = FrameTime::lerpFactor(lerpPerFrame, interval);
        currentOffset_.x += (targetOffset_.x - currentOffset_.x) * f;
        currentOffset_.y += (targetOffset_.y - currentOffset_.y) * f;
        // Easing only approaches the target, so the next one is picked at a distance rather than
        // on arrival.
        if (std::hypot(targetOffset_.x - currentOffset_.x, targetOffset_.y - currentOffset_.y) <
            retargetThreshold) {
            targetOffset_ = randomTarget(currentOffset_);
        }
    }
    lastZoomMultiplier = multiplier;

    // Below 1 the window would be larger than the picture. At exactly 1 there is no free room, and
    // the offset has no effect.
    const double z = std::max(multiplier * zoom, 1.0);
    const double windowW = w / z, windowH = h / z;
    // For a width of 1920 and z = 1.25 the window is 1536 wide with 192 free on either side; an
    // offset of 0.5 puts its centre 96 right of the middle.
    const double cx = midX + (w - windowW) / 2 * currentOffset_.x;
    const double cy = midY + (h - windowH) / 2 * currentOffset_.y;
    const double s = std::min(w / windowW, h / windowH);
    Image result = frame.image
                       .transformed(AffineTransform::scale(s, s).then(
                           AffineTransform::translation(midX - cx * s, midY - cy * s)))
                       .cropped(e);
    if (flipX >= 0.5) {
        // Mirroring sends x to -x, and the shift by 2 * midX brings the picture back onto its own
        // extent.
        result = result
                     .transformed(AffineTransform::scale(-1, 1).then(
                         AffineTransform::translation(2 * midX, 0)))
                     .cropped(e);
    }
    frame.image = result;
}

}  // namespace lumetra
