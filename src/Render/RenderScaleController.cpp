/*
 * Turns periodic load samples into steps along a ladder of four notches, where a higher index
 * means less rendering work. Each sample in automatic mode updates the median windows and the
 * overload and headroom timers; a timer that has run long enough moves the ladder one notch
 * through changeNotch, which also clears the evidence so that the next step is earned anew.
 * Thermal state sets a floor that recovery can't climb past, and memory pressure steps down
 * directly; neither waits for the dwell time. In the fixed modes samples are dropped and the scale
 * comes from the mode alone.
 */
#include "Render/RenderScaleController.h"

#include "Platform/Runtime/Clocks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace lumetra {

namespace {

constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

void pushKeepingLast(std::vector<double>& window, double value, std::int64_t keep) {
    window.push_back(value);
    if (std::int64_t(window.size()) > keep) {
        window.erase(window.begin(), window.end() - keep);
    }
}

}  // namespace

double windowMedian(const std::vector<double>& values) {
    const std::size_t n = values.size();
    if (n == 0) {
        return 0;
    }
    // Sorted on the stack: the controller asks once a second and must not allocate.
    std::array<double, 64> small;
    std::vector<double> large;
    // The copy is what gets sorted: the caller's window must stay in arrival order, because
    // pushKeepingLast drops its oldest values from the front.
    double* sorted = small.data();
    if (n > small.size()) {
        large = values;
        sorted = large.data();
    } else {
        std::copy(values.begin(), values.end(), small.begin());
    }
    std::sort(sorted, sorted + n);
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

std::string_view RenderScaleController::modeName(Mode mode) {
    switch (mode) {
        case Mode::automatic:
            return "auto";
        case Mode::full:
            return "full";
        case Mode::threeQuarters:
            return "threeQuarters";
        case Mode::half:
            return "half";
    }
    return "auto";
}

std::optional<RenderScaleController::Mode> RenderScaleController::modeNamed(std::string_view name) {
    for (Mode m : allModes) {
        if (modeName(m) == name) {
            return m;
        }
    }
    return std::nullopt;
}

// Minus infinity for both times means that the first change has no dwell to wait out and the first
// step down is not taken for a relapse after a recovery.
RenderScaleController::RenderScaleController(Mode mode, HardwareProfile::Tier initialTier,
                                             Thresholds thresholds, std::function<double()> now)
    : mode_(mode),
      autoNotchIndex_(initialTier == HardwareProfile::Tier::base ? 1 : 0),
      lastChangeAt_(minusInfinity),
      now_(now ? std::move(now) : systemMonotonicClock()),
      thresholds_(thresholds),
      lastUpStepAt_(minusInfinity),
      hardwareTier_(initialTier) {}

void RenderScaleController::setMode(Mode mode) {
    if (mode == mode_) {
        return;
    }
    mode_ = mode;
    resetAutoState();
    publishChange();
}

// The thermal floor and the change count survive the reset, so on a hot machine a return to
// automatic starts at the floor rather than at the tier's usual notch.
void RenderScaleController::resetAutoState() {
    int tierStart = hardwareTier_ == HardwareProfile::Tier::base ? 1 : 0;
    autoNotchIndex_ = std::max(thermalFloorIndex_, tierStart);
    overloadSince_.reset();
    headroomSince_.reset();
    lastChangeAt_ = minusInfinity;
    lastUpStepAt_ = minusInfinity;
    headroomBackoff_ = 1;
    hopWindow_.clear();
    gpuWindow_.clear();
    gpuOverloadWindow_.clear();
}

double RenderScaleController::effectiveScale() const {
    switch (mode_) {
        case Mode::full:
            return 1.0;
        case Mode::threeQuarters:
            return 0.75;
        case Mode::half:
            return 0.5;
        case Mode::automatic:
            return autoNotches[std::size_t(autoNotchIndex_)].scale;
    }
    return 1.0;
}

std::string RenderScaleController::effectiveScaleLabel() const {
    long percent = std::lround(effectiveScale() * 100);
    if (mode_ != Mode::automatic) {
        return std::to_string(percent) + "%";
    }
    // The last two notches share the 50% scale, so only the frame rate tells them apart in the
    // label.
    if (autoNotchIndex_ == 3) {
        return "Auto (" + std::to_string(percent) + "%, 30 Hz)";
    }
    return "Auto (" + std::to_string(percent) + "%)";
}

bool RenderScaleController::isOverloadedAtFloor() const {
    return mode_ == Mode::automatic && autoNotches[std::size_t(autoNotchIndex_)].frameRate == 30;
}

void RenderScaleController::recordP95Sample(double p95, double hop, std::int64_t cameras,
                                            double gpu) {
    if (mode_ != Mode::automatic) {
        overloadSince_.reset();
        headroomSince_.reset();
        return;
    }
    const Thresholds& th = thresholds_;
    double t = now_();
    pushKeepingLast(gpuOverloadWindow_, gpu, th.gpuOverloadWindow);
    double c = double(std::max<std::int64_t>(cameras, 1));
    // Each camera beyond the first tightens the limit: with the defaults one camera allows 20 ms,
    // three allow 14 ms, and five would give 8 ms but are held at the 10 ms minimum. Zero cameras
    // count as one.
    double hopLimit =
        std::max(th.overloadMainQueueHopMs - th.overloadMainQueueHopMsStepPerCamera * (c - 1),
                 th.minOverloadMainQueueHopMs);
    // The GPU time goes through a median so that one spike doesn't count: 5, 30, 5 gives 5 ms.
    // Just after a notch change the window holds a single sample, which then decides alone.
    bool overloaded = p95 > th.overloadP95Ms || hop > hopLimit ||
                      windowMedian(gpuOverloadWindow_) > th.overloadGPUMs;
    pushKeepingLast(hopWindow_, hop, th.headroomMedianWindow);
    pushKeepingLast(gpuWindow_, gpu, th.headroomMedianWindow);
    bool headroom = !overloaded && p95 < th.headroomP95Ms &&
                    windowMedian(hopWindow_) < th.headroomMainQueueHopMs &&
                    windowMedian(gpuWindow_) < th.headroomGPUMs;
    if (overloaded) {
        if (!overloadSince_) {
            overloadSince_ = t;
        }
        headroomSince_.reset();
    } else if (headroom) {
        if (!headroomSince_) {
            headroomSince_ = t;
        }
        overloadSince_.reset();
    } else {
        // A sample between the two sets of limits, such as a p95 of 15 ms, breaks both runs, so
        // overload and headroom must each hold without a gap to cause a step.
        overloadSince_.reset();
        headroomSince_.reset();
    }
    // The timers above keep running during the dwell. With the defaults, overload that begins
    // right after a change has long passed its 2 seconds when the 5 second dwell ends, and the
    // step comes at once.
    if (t - lastChangeAt_ < th.minDwellSeconds) {
        return;
    }
    // The bound on the index keeps the step inside the four notches. The timer was set above for
    // an overloaded sample, so it holds a value here.
    if (overloaded && t - *overloadSince_ >= th.overloadSustainSeconds && autoNotchIndex_ <= 2) {
        changeNotch(autoNotchIndex_ + 1, t);
        return;
    }
    // The backoff stretches the wait before a recovery: 8 seconds at 1, then 16, 32 and at most 64
    // with the defaults.
    if (headroom && t - *headroomSince_ >= th.headroomSustainSeconds * headroomBackoff_ &&
        autoNotchIndex_ > thermalFloorIndex_) {
        changeNotch(autoNotchIndex_ - 1, t);
    }
}

void RenderScaleController::changeNotch(int notch, double t) {
    if (notch > autoNotchIndex_) {
        // A step down soon after a recovery means that the better notch could not be held, so the
        // next attempt waits longer. Recovering at 100 s and falling back at 130 s doubles the
        // backoff; falling back at 170 s resets it to 1. Thermal and memory steps count here too.
        if (t - lastUpStepAt_ < thresholds_.upStepBackoffWindowSeconds) {
            headroomBackoff_ = std::min(2 * headroomBackoff_, thresholds_.maxBackoffMultiplier);
        } else {
            headroomBackoff_ = 1;
        }
    } else if (notch < autoNotchIndex_) {
        lastUpStepAt_ = t;
    }
    // Samples measured at the old notch say nothing about the new one, so all windows and timers
    // start empty.
    gpuOverloadWindow_.clear();
    ++notchChangeCount_;
    autoNotchIndex_ = notch;
    lastChangeAt_ = t;
    overloadSince_.reset();
    headroomSince_.reset();
    hopWindow_.clear();
    gpuWindow_.clear();
}

// The floor is stored in the fixed modes as well, for resetAutoState to use later. Cooling only
// lowers the floor; the notch itself then climbs back through headroom samples.
void RenderScaleController::recordThermalState(ThermalState state) {
    bool base = hardwareTier_ == HardwareProfile::Tier::base;
    switch (state) {
        case ThermalState::critical:
            thermalFloorIndex_ = 2;
            break;
        case ThermalState::serious:
            thermalFloorIndex_ = base ? 2 : 1;
            break;
        case ThermalState::fair:
            thermalFloorIndex_ = base ? 1 : 0;
            break;
        case ThermalState::nominal:
            thermalFloorIndex_ = 0;
            break;
    }
    if (mode_ == Mode::automatic && autoNotchIndex_ < thermalFloorIndex_) {
        changeNotch(thermalFloorIndex_, now_());
    }
}

void RenderScaleController::recordMemoryPressure() {
    // Stops at notch 2, since the last notch lowers the frame rate but not the resolution.
    if (mode_ == Mode::automatic && autoNotchIndex_ <= 1) {
        changeNotch(autoNotchIndex_ + 1, now_());
    }
}

}  // namespace lumetra
