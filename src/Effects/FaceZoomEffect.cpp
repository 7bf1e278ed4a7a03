/*
 * Zooms smoothly towards the largest face in the picture. On each frame apply() eases its crop
 * towards the last known face and, when the gate allows and no run is under way, sends the picture
 * to the vision queue. The detection there comes back through detected(), which stores a smoothed
 * target for later frames, so drawing never waits for it. targetBox_, lastDetection_ and
 * processing_ are shared by both sides under lock_, while currentBox_ belongs to apply() alone.
 * Each admitted run must end in finishRun(), or no further one starts.
 */
#include "Effects/FaceZoomEffect.h"

#include "Effects/LockedParameter.h"
#include "Effects/VisionInputPath.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Vision/CascadeFaceDetector.h"
#include "Render/FrameTime.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

// Boxes are stored as fractions of the extent, so they stay valid when the picture size changes.
// The extent must not be empty; apply() checks that before any box is converted.
Rect toFractions(const Rect& r, const Rect& e) {
    return {(r.x - e.x) / e.width, (r.y - e.y) / e.height, r.width / e.width, r.height / e.height};
}

Rect toPixels(const Rect& f, const Rect& e) {
    return {e.x + f.x * e.width, e.y + f.y * e.height, f.width * e.width, f.height * e.height};
}

Point centre(const Rect& r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

}  // namespace

FaceZoomEffect::FaceZoomEffect(std::unique_ptr<VisionCadenceGate> cadence,
                               std::shared_ptr<FaceDetector> detector, MonotonicClock clock)
    : cadence_(cadence ? std::move(cadence) : std::make_unique<VisionCadenceGate>(1.0 / 30.0)),
      detector_(detector ? std::move(detector) : std::make_shared<CascadeFaceDetector>()),
      clock_(clock ? std::move(clock) : systemMonotonicClock()),
      vision_(std::make_unique<VisionInputPath>(
          "lumetra.face-zoom.vision", VisionInputPath::Format::grey, maxVisionInputDimension)) {}

FaceZoomEffect::~FaceZoomEffect() = default;

std::vector<TunableParameter> FaceZoomEffect::parameters() {
    return {
        lockedParameter("maxZoom", "Zoom", {1.05, 3}, 1.65, maxZoom_),
        lockedParameter("margin", "Padding", {1.2, 4}, 2.4, margin_),
        lockedParameter("lerpPerFrame", "Lerp / Frame", {0.004, 0.05}, 0.012, lerpPerFrame_,
                        "%.3f"),
        lockedParameter("lockAfter", "Hold (s)", {0, 4}, 1.5, lockAfter_),
        lockedParameter("detectionSmoothing", "Detect Smooth", {0.04, 0.5}, 0.16,
                        detectionSmoothing_),
        lockedParameter("detectionDeadband", "Deadband", {0, 0.05}, 0.012, detectionDeadband_,
                        "%.3f"),
    };
}

// Only the settings are copied, one at a time; the target and the current crop stay this effect's
// own.
void FaceZoomEffect::copyParameters(const FaceZoomEffect& other) {
    margin_.set(other.margin_.get());
    maxZoom_.set(other.maxZoom_.get());
    lerpPerFrame_.set(other.lerpPerFrame_.get());
    lockAfter_.set(other.lockAfter_.get());
    detectionSmoothing_.set(other.detectionSmoothing_.get());
    detectionDeadband_.set(other.detectionDeadband_.get());
}

// Gives a window with the frame's aspect ratio that covers rect where it can, is no smaller than
// the zoom limit allows and lies inside the frame. In a 1920 x 1080 frame with maxZoom 2, a rect
// of 300 x 900 first becomes 960 x 900 and then 1600 x 900.
Rect FaceZoomEffect::clampCrop(const Rect& rect, const Rect& e, double maxZoom) {
    const double z = std::max(maxZoom, 1.0);
    double w = std::max(e.width / z, rect.width);
    double h = std::max(e.height / z, rect.height);
    const double ratio = e.width / e.height;
    if (ratio < w / h) {
        h = w / ratio;
    } else {
        w = h * ratio;
    }
    w = std::min(e.width, w);
    h = std::min(e.height, h);
    const Point c = centre(rect);
    // Near an edge the window is shifted, not shrunk: at 1600 wide its centre can't go below x =
    // 800, so a face at x = 100 sits left of the middle.
    const double cx = std::min(std::max(c.x, e.x + w / 2), e.maxX() - w / 2);
    const double cy = std::min(std::max(c.y, e.y + h / 2), e.maxY() - h / 2);
    return {cx - w / 2, cy - h / 2, w, h};
}

Rect FaceZoomEffect::lerp(const Rect& a, const Rect& b, double factor) {
    const double f = std::clamp(factor, 0.0, 1.0);
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.width + (b.width - a.width) * f,
            a.height + (b.height - a.height) * f};
}

Rect FaceZoomEffect::smoothedDetection(const std::optional<Rect>& previous, const Rect& next,
                                       const Rect& extent) const {
    if (!previous) {
        return next;
    }
    // The band grows with the picture: at 1920 x 1080 the diagonal is about 2203, and a deadband
    // of 0.012 gives about 26 pixels. Centre and size must both stay within it for the old box to
    // be kept, which stops detector jitter from moving the crop.
    const double band = std::hypot(extent.width, extent.height) * detectionDeadband_.get();
    const Point a = centre(*previous), b = centre(next);
    if (std::hypot(b.x - a.x, b.y - a.y) < band &&
        std::max(std::abs(next.width - previous->width), std::abs(next.height - previous->height)) <
            band) {
        return *previous;
    }
    return lerp(*previous, next, detectionSmoothing_.get());
}

void FaceZoomEffect::apply(EffectFrame& frame, const StyleContext& ctx) {
    const Rect e = frame.image.extent();
    if (!(e.width > 0) || !(e.height > 0) || !std::isfinite(e.width) || !std::isfinite(e.height)) {
        return;
    }
    std::unique_lock guard(lock_);
    const std::optional<Rect> target = targetBox_;
    const double lastDetection = lastDetection_;
    // processing_ is tested first, so the gate isn't asked while a run is still under way.
    const bool admitted = !processing_ && cadence_->tryStart();
    if (admitted) {
        processing_ = true;
    }
    // Released before the drawing and before submitVision(), which may reach finishRun() on this
    // same thread, where lock_ is taken again.
    guard.unlock();

    Rect window = e;
    const double now = clock_();
    // A face not seen for longer than the hold time no longer counts; the wanted window is then
    // the full frame, and the crop eases back out.
    if (target && now - lastDetection <= lockAfter_.get()) {
        Rect face = toPixels(*target, e);
        // Padded about its centre, then brought to the frame's aspect ratio.
        const double p = margin_.get();
        // A face of 200 x 200 with margin 2.4 becomes 480 x 480 about the same centre, and at 16:9
        // about 853 x 480. With maxZoom 1.65 clampCrop() then widens it to about 1164 x 655.
        face = {face.x - face.width * (p - 1) / 2, face.y - face.height * (p - 1) / 2,
                face.width * p, face.height * p};
        const double ratio = e.width / e.height;
        const Point c = centre(face);
        if (ratio < face.width / face.height) {
            face.height = face.width / ratio;
        } else {
            face.width = face.height * ratio;
        }
        face.x = c.x - face.width / 2;
        face.y = c.y - face.height / 2;
        window = clampCrop(face, e, maxZoom_.get());
    }
    const Rect wanted = toFractions(window, e);
    const Rect current = currentBox_.value_or(Rect{0, 0, 1, 1});
    // The easing works on fractions and takes the frame's duration into account. The first frame
    // starts from the full picture.
    currentBox_ = lerp(current, wanted, FrameTime::lerpFactor(lerpPerFrame_.get(), ctx.dt));

    // Detection gets the picture from before the zoom, so the boxes found refer to the full frame
    // and the crop doesn't feed back into them.
    const Image input = frame.image;
    const Rect crop = toPixels(*currentBox_, e);
    if (crop.width > 1 && crop.height > 1) {
        const double s = std::min(e.height / crop.height, e.width / crop.width);
        const Point c = centre(crop);
        const Point mid = centre(e);
        frame.image = input
                          .transformed(AffineTransform::scale(s, s).then(
                              AffineTransform::translation(mid.x - c.x * s, mid.y - c.y * s)))
                          .cropped(e);
    }
    if (admitted) {
        submitVision(input);
    }
}

void FaceZoomEffect::submitVision(const Image& image) {
    // The override stands in for the queue and the detector and runs inside apply(), so the run is
    // over before this returns.
    if (visionOverride) {
        visionOverride(image);
        finishRun();
        return;
    }
    // A weak pointer, so that a waiting job doesn't keep the effect alive. The effect must be
    // owned by a shared_ptr: otherwise this is empty, neither callback reaches finishRun() and
    // processing_ stays set.
    const std::weak_ptr<FaceZoomEffect> weakSelf = weak_from_this();
    const Rect extent = image.extent();
    vision_->submit(
        image,
        [weakSelf, extent](const VisionPixels& pixels) {
            std::shared_ptr<FaceZoomEffect> self = weakSelf.lock();
            if (!self) {
                return;
            }
            if (self->onVisionInput) {
                self->onVisionInput(Size{double(pixels.width), double(pixels.height)});
            }
            auto faces = self->detector_->detect(pixels);
            if (faces) {
                self->detected(*faces, extent);
            }
            // Must come before the post below, which moves self away.
            self->finishRun();
            // Should this be the last reference, the effect (and its GL objects) goes on the
            // main thread.
            MainQueue::shared().post([self = std::move(self)] {});
        },
        [weakSelf] {
            // This path has to clear processing_ as well, or apply() would never admit another
            // run.
            if (auto self = weakSelf.lock()) {
                self->finishRun();
            }
        });
}

void FaceZoomEffect::detected(const std::vector<FaceBox>& faces, const Rect& f) {
    const FaceBox* largest = nullptr;
    for (const FaceBox& face : faces) {
        // The strict comparison keeps the first of several faces of equal area.
        if (!largest || face.width * face.height > largest->width * largest->height) {
            largest = &face;
        }
    }
    if (!largest) {
        return;  // the target stays and ages
    }
    const Rect detection = toPixels({largest->x, largest->y, largest->width, largest->height}, f);
    std::lock_guard guard(lock_);
    // The old target goes back to pixels so that smoothing and deadband compare both boxes in one
    // unit, the same along both axes.
    std::optional<Rect> previous;
    if (targetBox_) {
        previous = toPixels(*targetBox_, f);
    }
    targetBox_ = toFractions(smoothedDetection(previous, detection, f), f);
    // The hold time counts from the moment the result is stored, not from when the frame was
    // submitted.
    lastDetection_ = clock_();
}

// Called from the vision callbacks and, with an override, from within apply(), hence the lock.
void FaceZoomEffect::finishRun() {
    std::lock_guard guard(lock_);
    processing_ = false;
}

// A copy in fractions of the frame, taken under the lock because a detection may replace the box
// at the same moment. It still returns the last face after the hold time has run out.
std::optional<Rect> FaceZoomEffect::targetBox() const {
    std::lock_guard guard(lock_);
    return targetBox_;
}

bool FaceZoomEffect::isProcessing() const {
    std::lock_guard guard(lock_);
    return processing_;
}

void FaceZoomEffect::waitForVisionQueue() {
    vision_->drainQueue();
}

}  // namespace lumetra
