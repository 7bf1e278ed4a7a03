#pragma once

#include "Platform/Image/Geometry.h"
#include "Styles/Effect.h"

#include <functional>
#include <optional>

namespace lumetra {

// The bump of the periodic push moves over a phrase position p in 0…1: smoothstep(p / 0.6)
// rising over the first 60 %, then 1 − smoothstep((p − 0.6) / 0.4) falling.
namespace CameraMoveTrajectory {
double pushShape(double p);
}  // namespace CameraMoveTrajectory

// A virtual camera operator: crops a zoomed window out of the picture and moves it, wandering
// between random points (move 0) or along a periodic move on an 8 s phrase (1 push in, 2 pull
// out, 3 horizontal sweep, 4 diagonal sweep), with an optional mirror after the crop. Main
// thread only, including the director's writes of its public values.
class CameraMovementEffect final : public Effect {
public:
    // A uniform number in [low, high).
    using RandomSource = std::function<double(double low, double high)>;

    // The system's random generator, seeded from the system.
    static RandomSource systemRandomSource();

    explicit CameraMovementEffect(RandomSource random = systemRandomSource());

    std::string_view id() const override { return "camera-movement"; }
    std::string_view name() const override { return "Camera Movement"; }
    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    std::vector<TunableParameter> parameters() override;
    void apply(EffectFrame& frame, const StyleContext& ctx) override;

    double zoom = 1.25;
    double panAmount = 0.95;
    double tiltAmount = 0.25;
    double lerpPerFrame = 0.006;
    double retargetThreshold = 0.15;
    double movePreset = 0;
    double flipX = 0;
    double phraseProgress = 0;
    double lastZoomMultiplier = 1;

    Point currentOffset() const { return currentOffset_; }
    Point targetOffset() const { return targetOffset_; }

private:
    Point randomTarget(std::optional<Point> avoiding);

    RandomSource random_;
    Point currentOffset_{0, 0};
    Point targetOffset_{0, 0};
    bool initialized_ = false;
    std::optional<double> phraseOrigin_;
    std::optional<double> lastTime_;
};

}  // namespace lumetra
