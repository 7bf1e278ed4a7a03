/*
 * Swaps the live frame for a captured one while the beat gate holds. A call first drops state that
 * a jump in time or frame size has made stale, then turns the clock into a beat position and steps
 * the gate, which may ask for a capture, a hold or both. The hold is also bounded in seconds, in
 * case the beat position stops advancing.
 */
#include "Effects/StutterEffect.h"

#include "Effects/LockedParameter.h"
#include "Styles/BeatMath.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

// A freeze ends at the latest this long after its nominal length (a stalled clock).
constexpr double holdSafety = 0.25;

}  // namespace

StutterEffect::StutterEffect(std::unique_ptr<FrameHistory> history)
    : history_(history ? std::move(history) : std::make_unique<FrameHistory>(2)) {}

std::vector<TunableParameter> StutterEffect::parameters() {
    return {
        lockedParameter("everyBeats", "Every (beats, 4 = bar)", {0.25, 16}, 4, everyBeats_),
        lockedParameter("holdBeats", "Hold (beats)", {0.125, 8}, 1, holdBeats_),
    };
}

void StutterEffect::apply(EffectFrame& frame, const StyleContext& ctx) {
    const double t = ctx.time;
    if (lastTime_ && (t < *lastTime_ || t - *lastTime_ > 0.5)) {
        gate_ = {};
        history_->latest.reset();
    }
    lastTime_ = t;
    if (gate_.holdUntil && !history_->matches(frame.image.extent())) {
        gate_.holdUntil.reset();
        history_->latest.reset();
    }
    const double bpm = ctx.bpm >= 1 ? ctx.bpm : 1.0;
    const double position = BeatMath::position(ctx.clock, ctx.bpm, t, ctx.beatAnchorTime);
    const bool held = ctx.clock.isActive && !ctx.clock.playing;
    const double every = everyBeats_.get();
    const double hold = holdBeats_.get();
    const StutterGate::Decision decision = gate_.step(position, every, hold, held);
    if (decision.capture) {
        // Without a stored copy there is nothing to freeze, so the hold is cancelled.
        if (!history_->push(frame.image)) {
            gate_.holdUntil.reset();
            return;
        }
        captureTime_ = t;
    }
    if (!decision.hold || !history_->latest) {
        return;
    }
    // At 120 bpm a hold of 1 beat lasts 0.5 s, so the freeze is cut after 0.75 s.
    const double duration = every > 0 ? 60 * std::min(every, std::max(hold, 0.0)) / bpm : 0;
    if (t - captureTime_ > duration + holdSafety) {
        gate_.holdUntil.reset();
        return;
    }
    frame.image = *history_->latest;
}

}  // namespace lumetra
