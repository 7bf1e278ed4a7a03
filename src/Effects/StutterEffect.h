#pragma once

#include "Concurrency/LockedState.h"
#include "Effects/FrameHistory.h"
#include "Effects/StutterGate.h"
#include "Styles/Effect.h"

#include <memory>
#include <optional>

namespace lumetra {

// Freezes the camera picture in time with the music: at the start of every "Every" beats it
// captures the frame into its two-slot history and shows it for "Hold" beats. Main thread; the
// two values may be set from any thread.
class StutterEffect final : public Effect {
public:
    explicit StutterEffect(std::unique_ptr<FrameHistory> history);

    std::string_view id() const override { return "stutter"; }
    std::string_view name() const override { return "Stutter"; }
    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    std::vector<TunableParameter> parameters() override;
    void apply(EffectFrame& frame, const StyleContext& ctx) override;

    const StutterGate& gate() const { return gate_; }
    FrameHistory& history() { return *history_; }

private:
    LockedState<double> everyBeats_{4};
    LockedState<double> holdBeats_{1};
    std::unique_ptr<FrameHistory> history_;
    StutterGate gate_;
    std::optional<double> lastTime_;
    double captureTime_ = 0;
};

}  // namespace lumetra
