#pragma once

#include <memory>
#include <optional>
#include <string>

namespace lumetra {

class MainQueue;
class SerialQueue;

// Whether the desktop asks for reduced motion. Linux has no one setting: the desktop portal's
// settings are read once, off the main thread. GNOME's enable-animations off or KDE's animation
// duration factor 0 mean reduce; no portal, or neither value, means motion. Main thread.
class ReduceMotionSetting {
public:
    struct PortalValues {
        std::optional<bool> gnomeEnableAnimations;
        std::optional<double> kdeAnimationDurationFactor;
    };

    // sessionBusAddress: a bus to ask instead of the session bus (tests run a private one).
    explicit ReduceMotionSetting(std::optional<std::string> sessionBusAddress = {});
    ~ReduceMotionSetting();
    ReduceMotionSetting(const ReduceMotionSetting&) = delete;
    ReduceMotionSetting& operator=(const ReduceMotionSetting&) = delete;

    // The process's setting; the application starts its read at launch.
    static ReduceMotionSetting& shared();

    // False until the read has answered.
    bool isOn() const { return *on_; }
    void setOn(bool on) { *on_ = on; }
    // Starts the one read; its answer is stored on the queue, which outlives this object. Later
    // calls do nothing.
    void read(MainQueue& queue);
    bool hasRead() const { return *answered_; }
    // Waits until the read has asked the portal and posted its answer.
    void drain();

    static bool reduces(const PortalValues& values);
    // Asks the portal and waits for its answers (a worker thread's call).
    static PortalValues readPortal(const std::optional<std::string>& sessionBusAddress);

private:
    const std::optional<std::string> sessionBusAddress_;
    std::shared_ptr<bool> on_ = std::make_shared<bool>(false);
    std::shared_ptr<bool> answered_ = std::make_shared<bool>(false);
    std::unique_ptr<SerialQueue> worker_;
};

}  // namespace lumetra
