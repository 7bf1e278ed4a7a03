#pragma once

#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"

#include <filesystem>
#include <functional>
#include <memory>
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
// when no mains or USB supply is online and a system battery is discharging (the batteries of
// mice, keyboards and headsets do not count). The kernel sends no notification that needs no
// extra daemon, so the folder is read every few seconds, off the main thread (some battery
// attributes ask the device and can take a while), and the handler runs on the main thread when
// anything changed. Main thread only.
class SysfsPowerSource final : public PowerSourceProviding {
public:
    static constexpr double kPollInterval = 5.0;
    // Runs a read away from the main thread. Tests pass one that runs it at once.
    using BackgroundRunner = std::function<void(std::function<void()>)>;

    explicit SysfsPowerSource(std::filesystem::path root = "/sys/class/power_supply",
                              std::shared_ptr<MainQueue> queue = nullptr,
                              BackgroundRunner runInBackground = {});
    ~SysfsPowerSource() override;

    // The state as last read; false until the first read has come back.
    bool isOnBattery() const override { return onBattery_; }
    void start(std::function<void()> onChange) override;
    void stop() override;
    bool isStarted() const { return timer_.isActive(); }

    // Reads the folder: true when on battery as above; false when no information is found.
    static bool readOnBattery(const std::filesystem::path& root);

private:
    struct Reading {
        std::string signature;  // every supply's type, scope, online flag and status
        bool onBattery = false;
    };
    static Reading read(const std::filesystem::path& root);
    void poll();
    void apply(const Reading& reading);

    std::filesystem::path root_;
    std::shared_ptr<MainQueue> queue_;
    std::unique_ptr<SerialQueue> readerQueue_;
    BackgroundRunner runInBackground_;
    TimerHandle timer_;
    std::function<void()> handler_;
    std::string lastSignature_;
    bool haveReading_ = false;
    bool onBattery_ = false;
    // Readings that come back after the source is gone are dropped.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace lumetra
