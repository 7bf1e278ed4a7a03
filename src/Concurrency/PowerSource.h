#pragma once

#include "Platform/MainQueue.h"

#include <filesystem>
#include <functional>
#include <string>

namespace lumetra {

// Whether the machine runs on battery, and a handler for power-source changes.
class PowerSourceProviding {
public:
    virtual ~PowerSourceProviding() = default;
    virtual bool isOnBattery() const = 0;
    // Does nothing when already started. The handler runs on the main thread.
    virtual void start(std::function<void()> onChange) = 0;
    virtual void stop() = 0;
};

// The power source from the kernel's power-supply class (/sys/class/power_supply): on battery
// when no mains or USB supply is online and a battery is discharging. The kernel sends no
// notification that needs no extra daemon, so the state is read every few seconds on the main
// queue and the handler runs when it changes. Main thread only.
class IOKitPowerSource final : public PowerSourceProviding {
public:
    static constexpr double kPollInterval = 5.0;

    explicit IOKitPowerSource(std::filesystem::path root = "/sys/class/power_supply",
                              MainQueue* queue = nullptr);
    ~IOKitPowerSource() override;

    bool isOnBattery() const override;
    void start(std::function<void()> onChange) override;
    void stop() override;
    bool isStarted() const { return timer_.isActive(); }

    // Reads the folder: true when on battery as above; false when no information is found.
    static bool readOnBattery(const std::filesystem::path& root);

private:
    // Every supply's type, online flag and status, to notice any change.
    static std::string readSignature(const std::filesystem::path& root);

    std::filesystem::path root_;
    MainQueue* queue_;
    TimerHandle timer_;
    std::function<void()> handler_;
    std::string lastSignature_;
};

}  // namespace lumetra
