#pragma once

#include "Concurrency/StagePowerAssertion.h"

#include <functional>
#include <memory>

namespace lumetra {

// Keeps the machine from idle sleep while a show runs: every 3 s it asks whether a recording
// runs or a camera is connected, and holds the stage power assertion's idle-sleep assertion
// while either is so. There is no stop: the poll lasts as long as the guard. Main thread only.
//
// (The design also begins one user-initiated process activity, so that the system neither
// throttles nor ends the process on its own; Linux has no such request, and does neither.)
class AppActivityGuard : public std::enable_shared_from_this<AppActivityGuard> {
public:
    // Runs the handler every interval seconds on the main thread; returns its cancel. The
    // application's is the output driver's (ProgramRecordingDriver::runLoopScheduler).
    using Scheduler =
        std::function<std::function<void()>(double interval, std::function<void()> handler)>;

    static constexpr double pollInterval = 3.0;

    // An absent probe answers false or 0.
    static std::shared_ptr<AppActivityGuard> make(std::shared_ptr<StagePowerAssertion> power,
                                                  Scheduler schedule,
                                                  std::function<bool()> isRecording,
                                                  std::function<int()> camerasReceiving);
    ~AppActivityGuard();
    AppActivityGuard(const AppActivityGuard&) = delete;
    AppActivityGuard& operator=(const AppActivityGuard&) = delete;

    // Starts the poll and evaluates once at once; a second call does nothing.
    void start();

    // How many times the probes were evaluated.
    int pollCount() const { return pollCount_; }
    StagePowerAssertion& power() { return *power_; }

private:
    AppActivityGuard(std::shared_ptr<StagePowerAssertion> power, Scheduler schedule,
                     std::function<bool()> isRecording, std::function<int()> camerasReceiving);
    void evaluate();

    std::shared_ptr<StagePowerAssertion> power_;
    Scheduler schedule_;
    std::function<bool()> isRecording_;
    std::function<int()> camerasReceiving_;
    std::function<void()> cancelPoll_;
    int pollCount_ = 0;
};

}  // namespace lumetra
