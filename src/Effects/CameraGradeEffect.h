#pragma once

#include "Concurrency/LockedState.h"
#include "Styles/Effect.h"

namespace lumetra {

// The basic colour correction of the camera picture: exposure, white balance (temperature and
// tint), saturation and contrast, in one pass; a value at its neutral setting adds nothing, so
// the neutral grade is a crop. The five values may be set from any thread; apply runs on the
// main thread.
class CameraGradeEffect final : public Effect {
public:
    CameraGradeEffect() = default;

    std::string_view id() const override { return "camera-grade"; }
    std::string_view name() const override { return "Camera Grade"; }
    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    std::vector<TunableParameter> parameters() override;
    void apply(EffectFrame& frame, const StyleContext& ctx) override;

private:
    LockedState<double> exposure_{0};
    LockedState<double> temperature_{0};
    LockedState<double> tint_{0};
    LockedState<double> saturation_{1};
    LockedState<double> contrast_{1};
};

}  // namespace lumetra
