/*
 * Feeds the effect's own output back into itself: the last result is moved by one frame's share of
 * drift, zoom and turn, faded by a gain and blended with the new frame. The blended image is
 * pushed into the history, where the next call finds it as its past, so a trail's shift and fade
 * accumulate over frames. With no usable past the frame is stored and shown as it is, which starts
 * a new trail.
 */
#include "Effects/TrailsEffect.h"

#include "Effects/FeedbackGain.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace lumetra {

namespace {

// The getter and setter hold a reference to the box, so the returned parameter must not be used
// after the effect that owns the box is gone.
TunableParameter lockedParameter(std::string id, std::string title, ParameterRange range,
                                 double originalDefault, std::string format,
                                 LockedState<double>& box) {
    return TunableParameter{
        .id = std::move(id),
        .title = std::move(title),
        .range = range,
        .format = std::move(format),
        .originalDefault = originalDefault,
        .get = [&box] { return box.get(); },
        .set = [&box](double value) { box.set(value); },
        .isVisibleInLibrary = true,
    };
}

// Red, green and blue times k, alpha kept.
Image scaledColor(const Image& image, float k) {
    ColorMatrix m;
    m.r = {k, 0, 0, 0};
    m.g = {0, k, 0, 0};
    m.b = {0, 0, k, 0};
    return image.colorMatrixed(m);
}

// Seconds of motion for one frame. The cap of 0.25 s keeps a slow frame from throwing the trail
// far, and a step that is not finite counts as 1/60 s.
double frameStep(double dt) {
    return std::isfinite(dt) ? std::clamp(dt, 0.0, 0.25) : 1.0 / 60.0;
}

// A drift that is not a number does not move the trail.
double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0.0;
}

}  // namespace

TrailsEffect::TrailsEffect(std::unique_ptr<FrameHistory> history) : history_(std::move(history)) {}

std::vector<TunableParameter> TrailsEffect::parameters() {
    std::vector<TunableParameter> list;
    list.push_back(
        lockedParameter("decayTime", "Decay Time (s)", {0.05, 5}, 0.6, "%.2f", decayTime_));
    list.push_back(lockedParameter("feedback", "Feedback", {0, 1}, 1, "%.2f", feedback_));
    list.push_back(lockedParameter("zoom", "Zoom per Second", {0.5, 2}, 1, "%.2f", zoom_));
    list.push_back(lockedParameter("rotate", "Rotate (deg/s)", {-180, 180}, 0, "%.0f", rotate_));
    for (auto& p : offsetXValue_.parameters("offsetX", "Offset X (px/s)", {-600, 600}, "%.0f")) {
        list.push_back(std::move(p));
    }
    for (auto& p : offsetYValue_.parameters("offsetY", "Offset Y (px/s)", {-600, 600}, "%.0f")) {
        list.push_back(std::move(p));
    }
    list.push_back(
        lockedParameter("blend", "Blend (0 mix, 1 add, 2 screen)", {0, 2}, 2, "%.0f", blend_));
    list.push_back(TunableParameter{
        .id = "clear",
        .title = "Clear",
        .range = {0, 1},
        .format = "%.0f",
        .originalDefault = 0,
        .get = [this] { return clearPending_.get() ? 1.0 : 0.0; },
        // A momentary command: 0.5 or more asks for a clear, lower values do nothing.
        .set =
            [this](double value) {
                if (value >= 0.5) {
                    clearPending_.set(true);
                }
            },
        .isVisibleInLibrary = true,
    });
    return list;
}

void TrailsEffect::apply(EffectFrame& frame, const StyleContext& ctx) {
    std::optional<double> elapsed;
    if (lastTime_) {
        elapsed = ctx.time - *lastTime_;
    }
    lastTime_ = ctx.time;
    // Reading and resetting under one lock means a request made on another thread is either taken
    // now or left for the next frame, never overwritten.
    bool clear =
        clearPending_.withLock([](bool& pending) { return std::exchange(pending, false); });
    // A clear, a pause of more than half a second, time running backwards or a new picture
    // size restarts the trails.
    if (clear || (elapsed && (*elapsed > 0.5 || *elapsed < 0)) ||
        !history_->matches(frame.image.extent())) {
        history_->latest.reset();
    }
    if (!history_->latest) {
        if (auto pushed = history_->push(frame.image)) {
            frame.image = *pushed;
        }
        return;
    }
    Image past = *history_->latest;
    const Rect extent = frame.image.extent();
    float gain = FeedbackGain::history(decayTime_.get(), ctx.dt, feedback_.get());
    double step = frameStep(ctx.dt);
    double zoom = zoom_.get();
    // Zoom is a factor per second, so it is raised to the step: a zoom of 2 over 0.25 s scales by
    // about 1.19, and four such steps give 2 again. This keeps the speed independent of the frame
    // rate.
    double scale = std::pow(std::clamp(std::isfinite(zoom) ? zoom : 1.0, 0.5, 2.0), step);
    double rotate = rotate_.get();
    double angle = step * (std::isfinite(rotate) ? rotate : 0.0) * std::numbers::pi / 180;
    double dx = step * finiteOrZero(offsetXValue_.pixels(ctx.unitScale));
    double dy = step * finiteOrZero(offsetYValue_.pixels(ctx.unitScale));
    // A trail that does not move skips the transform and is blended as stored.
    if (scale != 1 || angle != 0 || dx != 0 || dy != 0) {
        double midX = extent.x + extent.width / 2;
        double midY = extent.y + extent.height / 2;
        // Scaling and turning happen about the picture's centre, hence the shift to the origin and
        // back, with the drift added on the way back. Clamping first extends the edge pixels
        // outwards, so a shrunk or shifted past leaves no empty border; the crop then bounds the
        // image again.
        past = past.clampedToExtent()
                   .transformed(AffineTransform::translation(-midX, -midY)
                                    .then(AffineTransform::scale(scale, scale))
                                    .then(AffineTransform::rotation(angle))
                                    .then(AffineTransform::translation(midX + dx, midY + dy)))
                   .cropped(extent);
    }
    Image out = combine(frame.image, past, gain, trailsBlend(blend_.get()));
    // The blended result is stored, not the camera frame, as the trail lives on only through it.
    // If the push fails, this frame still shows the blend.
    auto pushed = history_->push(out);
    frame.image = pushed ? *pushed : out;
}

Image TrailsEffect::combine(const Image& newImage, const Image& history, float gain,
                            TrailsBlend blend) {
    float g = std::clamp(gain, 0.0f, 1.0f);
    const Rect extent = newImage.extent();
    switch (blend) {
        case TrailsBlend::mix: {
            // g × history + (1 − g) × new.
            Image mixed = history.dissolvedInto(newImage, 1.0 - g);
            // An empty dissolve falls back to the new image, so the picture does not vanish.
            return (mixed.isEmpty() ? newImage : mixed).cropped(extent);
        }
        case TrailsBlend::add: {
            // With g = 0.5, a past of 0.8 over a new 0.7 sums to 1.1, which the minimum with white
            // brings down to 1.
            Image sum = scaledColor(history, g).composited(CompositeMode::addition, newImage);
            // No channel above 1.
            return sum
                .composited(CompositeMode::minimum,
                            Image::constantColor(Color::white()).cropped(extent))
                .cropped(extent);
        }
        case TrailsBlend::screen:
            break;
    }
    // Screen gives a + b − ab: a faded past of 0.4 over a new 0.5 gives 0.7, so it needs no limit
    // as add does.
    return scaledColor(history, g).composited(CompositeMode::screen, newImage).cropped(extent);
}

}  // namespace lumetra
