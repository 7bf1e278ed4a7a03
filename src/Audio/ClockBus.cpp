/*
 * Runs a beat clock from an anchor: a position and phase at a monotonic time, carried forward at
 * the current tempo while playing. Both update paths move the anchor and then publish the fields
 * that changed. They share lastUpdate_, a wall-clock time that decides whether the clock counts as
 * active and whether an external source still holds off audio.
 */
#include "Audio/ClockBus.h"

#include "Diagnostics/PublishCounter.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

ClockBus::ClockBus(MonotonicClock uptime, WallClock wallClock)
    : uptime_(std::move(uptime)), wallClock_(std::move(wallClock)) {
    PublishCounter::shared().observe(*this, "ClockBus");
}

ClockBus& ClockBus::shared() {
    // Never deleted, so the instance stays usable while other statics are destroyed at exit.
    static ClockBus* instance = new ClockBus();
    return *instance;
}

// Brings a beat count into 0 up to but excluding 1; -0.25 becomes 0.75.
double ClockBus::wrapPhase(double x) {
    double r = x - std::trunc(x);
    if (r < 0) {
        r += 1;
    }
    // A tiny negative remainder plus 1 rounds to exactly 1.
    return r >= 1 ? 0 : r;
}

// Unlike wrapPhase, this keeps a phase of exactly 1.
double ClockBus::clampPhase(double p) {
    if (std::isnan(p)) {
        return 1;
    }
    p = std::min(p, 1.0);
    return p < 0 ? 0 : p;
}

double ClockBus::beatsAdvanced(double uptime) const {
    if (!playing_) {
        return 0;
    }
    // At 120 BPM, 0.25 s past the anchor gives 0.5 beats; a time before the anchor gives none.
    const double dt = uptime - anchorTime_;
    if (!(dt > 0) || !std::isfinite(dt)) {
        return 0;
    }
    return dt * bpm_ / 60.0;
}

bool ClockBus::isFresh(std::chrono::system_clock::time_point now) const {
    if (!lastUpdate_) {
        return false;
    }
    const std::chrono::duration<double> age = now - *lastUpdate_;
    return age.count() < activityWindowSeconds;
}

ClockSnapshot ClockBus::snapshot(double uptime) const {
    const double adv = beatsAdvanced(uptime);
    return ClockSnapshot{
        .bpm = bpm_,
        .positionBeats = anchorPosition_ + adv,
        .phase = wrapPhase(anchorPhase_ + adv),
        .playing = playing_,
        .isActive = isFresh(wallClock_()),
    };
}

template <typename T>
void ClockBus::publish(T& field, T value) {
    if (field != value) {
        // Announced before the assignment, while field still holds its old value.
        publishChange();
        field = value;
    }
}

bool ClockBus::updateFromExternal(double bpm, std::optional<double> positionBeats,
                                  std::optional<double> phase, bool playing) {
    if (!std::isfinite(bpm) || (positionBeats && !std::isfinite(*positionBeats)) ||
        (phase && !std::isfinite(*phase))) {
        return false;
    }
    // The elapsed beats must be taken before the anchor, tempo or playing state changes, since
    // they were played under the old ones.
    const double now = uptime_();
    const double adv = beatsAdvanced(now);
    const double curPos = anchorPosition_ + adv;
    const double curPhase = wrapPhase(anchorPhase_ + adv);

    double p = curPos;
    double q = curPhase;
    if (positionBeats && !phase) {
        p = *positionBeats;
        q = wrapPhase(p);
    } else if (positionBeats && phase) {
        p = *positionBeats;
        q = clampPhase(*phase);
    } else if (phase) {
        // Nearest position whose fraction is the given phase, at most half a beat away.
        q = clampPhase(*phase);
        // At position 7.9 a phase of 0.1 first gives 7.1, which is 0.8 behind, so the result is
        // 8.1. A phase of 1 counts as 0 here.
        const double c = std::floor(curPos) + (q >= 1 ? 0 : q);
        if (c - curPos > 0.5) {
            p = c - 1;
        } else if (curPos - c > 0.5) {
            p = c + 1;
        } else {
            p = c;
        }
    }

    anchorPosition_ = p;
    anchorPhase_ = q;
    anchorTime_ = now;

    publish(bpm_, bpm);
    if (positionBeats) {
        publish(positionBeats_, p);
    }
    if (positionBeats || phase) {
        publish(phase_, q);
    }
    publish(playing_, playing);
    publish(source_, Source::external);
    lastUpdate_ = wallClock_();
    return true;
}

bool ClockBus::updateFromAudio(double bpm, double positionBeats, double phase) {
    if (!std::isfinite(bpm) || !std::isfinite(positionBeats) || !std::isfinite(phase)) {
        return false;
    }
    // A fresh external update wins: audio is refused before anything changes, until
    // activityWindowSeconds have passed.
    if (source_ == Source::external && isFresh(wallClock_())) {
        return false;
    }
    const double q = clampPhase(phase);
    anchorPosition_ = positionBeats;
    anchorPhase_ = q;
    anchorTime_ = uptime_();

    publish(bpm_, bpm);
    publish(positionBeats_, positionBeats);
    publish(phase_, q);
    publish(playing_, true);
    publish(source_, Source::audio);
    lastUpdate_ = wallClock_();
    return true;
}

}  // namespace lumetra
