#pragma once

#include "Concurrency/LockedState.h"
#include "Effects/FrameHistory.h"
#include "Effects/TrailsBlend.h"
#include "Styles/Effect.h"
#include "Styles/PixelUnitValue.h"

#include <memory>
#include <optional>

namespace lumetra {

// Fading trails behind everything that moves: each frame is merged with the previous output,
// which fades with a time constant and may drift, zoom and turn a little every frame. The
// output is rendered into the next texture of a small frame history, so the recipe does not
// grow from frame to frame.
//
// apply() runs on the main thread. The five plain values and the clear request sit in lock
// boxes and the offsets guard themselves, so setters may run on any thread.
class TrailsEffect final : public Effect {
public:
    explicit TrailsEffect(std::unique_ptr<FrameHistory> history);

    std::string_view id() const override { return "trails"; }
    std::string_view name() const override { return "Trails"; }
    PerformanceCost performanceCost() const override { return performanceCost_; }
    std::vector<TunableParameter> parameters() override;

    void apply(EffectFrame& frame, const StyleContext& ctx) override;

    // The new image with the moved history laid over it by the blend, cropped to the new
    // image's extent; the gain is limited to 0 to 1.
    static Image combine(const Image& newImage, const Image& history, float gain,
                         TrailsBlend blend);

    const FrameHistory& history() const { return *history_; }

private:
    const PerformanceCost performanceCost_ = PerformanceCost::medium;
    LockedState<double> decayTime_{0.6};
    LockedState<double> feedback_{1};
    LockedState<double> zoom_{1};
    LockedState<double> rotate_{0};
    LockedState<double> blend_{2};
    LockedState<bool> clearPending_{false};
    PixelUnitValue offsetXValue_{0};
    PixelUnitValue offsetYValue_{0};
    std::unique_ptr<FrameHistory> history_;
    // Time of the previous applied frame.
    std::optional<double> lastTime_;
};

}  // namespace lumetra
