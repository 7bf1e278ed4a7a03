#pragma once

#include "Concurrency/LockedState.h"
#include "Concurrency/VisionCadenceGate.h"
#include "Effects/VisionInputDownscaling.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Image/Geometry.h"
#include "Platform/Vision/FaceDetector.h"
#include "Styles/Effect.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lumetra {

class VisionInputPath;

// Follows the largest face: the crop glides toward a window around it with the frame's aspect
// ratio, and back out to the whole frame once no face has been seen for "Hold (s)". Detection
// runs in the background on the grey frame (512 px on the longer side) through the vision
// input path on "lumetra.face-zoom.vision", behind a 1/30 s gate with one run in flight; each
// frame uses the newest detection. The hold is measured on an injected monotonic clock.
//
// apply on the main thread; copyParameters and the parameters from any thread. Owned by a
// shared_ptr (queued work holds it weakly).
class FaceZoomEffect final : public Effect,
                             public VisionInputDownscaling<FaceZoomEffect>,
                             public std::enable_shared_from_this<FaceZoomEffect> {
public:
    static constexpr double maxVisionInputDimension = 512;

    using VisionOverride = std::function<void(const Image&)>;
    using VisionInputObserver = std::function<void(Size)>;

    // Without a detector, OpenCV's frontal-face cascade; without a clock, the system uptime.
    explicit FaceZoomEffect(std::unique_ptr<VisionCadenceGate> cadence,
                            std::shared_ptr<FaceDetector> detector = nullptr,
                            MonotonicClock clock = systemMonotonicClock());
    ~FaceZoomEffect() override;

    std::string_view id() const override { return "face-zoom"; }
    std::string_view name() const override { return "Face Zoom"; }
    PerformanceCost performanceCost() const override { return PerformanceCost::high; }
    std::vector<TunableParameter> parameters() override;
    void apply(EffectFrame& frame, const StyleContext& ctx) override;

    // The six values of another instance, each read and written under its own lock.
    void copyParameters(const FaceZoomEffect& other);

    // A rectangle no smaller than the frame divided by maxZoom, of the frame's aspect ratio,
    // about the rectangle's centre, shifted to lie inside the extent.
    static Rect clampCrop(const Rect& rect, const Rect& extent, double maxZoom);
    // Each of x, y, width and height moved from a toward b by factor (clamped to 0…1).
    static Rect lerp(const Rect& a, const Rect& b, double factor);
    // The detection, or the previous target kept when the detection moved less than the
    // deadband, or the previous target moved toward it by "Detect Smooth"; in pixels.
    Rect smoothedDetection(const std::optional<Rect>& previous, const Rect& next,
                           const Rect& extent) const;

    // The crop shown last, in fractions of the frame; none means the whole frame. Main thread.
    std::optional<Rect> currentBox() const { return currentBox_; }
    std::optional<Rect> targetBox() const;
    bool isProcessing() const;

    // When set (main thread), replaces the detection: called at once with the frame image.
    VisionOverride visionOverride;
    // Called on the vision queue with the size of each picture handed to the detector.
    VisionInputObserver onVisionInput;

    void waitForVisionQueue();

private:
    struct Core;

    void submitVision(const Image& image);
    // On the vision queue.
    void detected(const std::vector<FaceBox>& faces, const Rect& frameExtent);
    void finishRun();

    LockedState<double> margin_{2.4};
    LockedState<double> maxZoom_{1.65};
    LockedState<double> lerpPerFrame_{0.012};
    LockedState<double> lockAfter_{1.5};
    LockedState<double> detectionSmoothing_{0.16};
    LockedState<double> detectionDeadband_{0.012};

    std::unique_ptr<VisionCadenceGate> cadence_;
    std::shared_ptr<FaceDetector> detector_;
    MonotonicClock clock_;
    std::unique_ptr<VisionInputPath> vision_;

    mutable std::mutex lock_;
    std::optional<Rect> targetBox_;
    double lastDetection_ = 0;
    bool processing_ = false;

    std::optional<Rect> currentBox_;
};

}  // namespace lumetra
