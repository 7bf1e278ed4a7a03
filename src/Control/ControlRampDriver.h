#pragma once

#include "Control/ControlCommand.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Clocks.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class MainQueue;

// The running glides of the tempo and of look parameters, at most one per wire path, all
// stepped together by one 1/60 s main-queue timer that runs only while a glide is active.
// Progress comes from the clock, not from counting steps, so a late step does not stretch a
// glide. Knows nothing of the pipeline: `apply` sets a value at a path. Main thread only.
class ControlRampDriver {
public:
    static constexpr double tickSeconds = 1.0 / 60.0;

    struct Active {
        double start = 0;
        double target = 0;
        // Monotonic seconds.
        double startedAt = 0;
        ControlRamp ramp;
    };

    // Sets the value at the path; false when the path names nothing now (its glide is then
    // dropped where it stands).
    using Apply = std::function<bool(const std::string& path, double value)>;
    // After a step: the paths that received a value, and those that finished (they are in
    // both lists); each ascending.
    using OnStep = std::function<void(const std::vector<std::string>& stepped,
                                      const std::vector<std::string>& finished)>;

    // now: monotonic seconds.
    ControlRampDriver(MainQueue& queue, MonotonicClock now);

    void setApply(Apply apply) { apply_ = std::move(apply); }
    void setOnStep(OnStep onStep) { onStep_ = std::move(onStep); }

    const std::map<std::string, Active, std::less<>>& active() const { return active_; }
    double now() const { return now_(); }

    // Replaces any glide on the path; start the ticker after adding.
    void add(std::string path, Active ramp);
    // Ends the glide on the path where it stands; stops the ticker when none is left.
    void remove(std::string_view path);
    void startTickerIfNeeded();
    void stopTickerIfIdle();
    bool isTicking() const { return ticker_.isActive(); }
    // Every glide ends where it stands.
    void cancelAll();

    // One step at monotonic time t.
    void advance(double t);

    // The share of the way at u in [0, 1].
    static double eased(ControlRamp::Curve curve, double u);

private:
    MainQueue& queue_;
    MonotonicClock now_;
    Apply apply_;
    OnStep onStep_;
    std::map<std::string, Active, std::less<>> active_;
    TimerHandle ticker_;
    // Reused by every step.
    std::vector<std::string> stepped_;
    std::vector<std::string> finished_;
};

}  // namespace lumetra
