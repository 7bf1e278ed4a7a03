#include "Concurrency/AppActivityGuard.h"

namespace lumetra {

std::shared_ptr<AppActivityGuard> AppActivityGuard::make(std::shared_ptr<StagePowerAssertion> power,
                                                         Scheduler schedule,
                                                         std::function<bool()> isRecording,
                                                         std::function<int()> camerasReceiving) {
    return std::shared_ptr<AppActivityGuard>(
        new AppActivityGuard(std::move(power), std::move(schedule), std::move(isRecording),
                             std::move(camerasReceiving)));
}

AppActivityGuard::AppActivityGuard(std::shared_ptr<StagePowerAssertion> power, Scheduler schedule,
                                   std::function<bool()> isRecording,
                                   std::function<int()> camerasReceiving)
    : power_(std::move(power)),
      schedule_(std::move(schedule)),
      isRecording_(std::move(isRecording)),
      camerasReceiving_(std::move(camerasReceiving)) {}

AppActivityGuard::~AppActivityGuard() {
    if (cancelPoll_) {
        cancelPoll_();
    }
}

void AppActivityGuard::start() {
    if (cancelPoll_) {
        return;
    }
    cancelPoll_ = schedule_(pollInterval, [weak = weak_from_this()] {
        if (auto guard = weak.lock()) {
            guard->evaluate();
        }
    });
    evaluate();
}

void AppActivityGuard::evaluate() {
    ++pollCount_;
    // Both probes are read every time.
    const bool recording = isRecording_ ? isRecording_() : false;
    const int cameras = camerasReceiving_ ? camerasReceiving_() : 0;
    power_->setSessionActive(recording || cameras > 0);
}

}  // namespace lumetra
