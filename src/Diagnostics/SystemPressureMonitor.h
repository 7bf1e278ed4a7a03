#pragma once

#include "Concurrency/PowerSource.h"
#include "Diagnostics/MemoryPressureReader.h"
#include "Diagnostics/SystemHealthAdvisory.h"
#include "Diagnostics/ThermalStateReader.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Signal.h"

#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class EventLog;
class MainQueue;

// Watches what degrades a live show: heat, Low Power Mode, battery and memory pressure. The
// thermal zones and the pressure file are read every 2 s off the main thread (the queue
// "lumetra.pressure"); what changed is handled on the main thread, which publishes it, logs it
// and calls the application back. Main thread, except where noted.
class SystemPressureMonitor final : public ObservableObject,
                                    public std::enable_shared_from_this<SystemPressureMonitor> {
public:
    // The platform's memory-pressure flags.
    enum MemoryPressureFlag : unsigned long { warning = 2, critical = 4 };
    static constexpr double pollInterval = 2;

    struct Environment {
        std::shared_ptr<MainQueue> mainQueue;
        std::shared_ptr<ThermalStateReader> thermal = std::make_shared<ThermalStateReader>();
        std::shared_ptr<MemoryPressureReader> memory = std::make_shared<MemoryPressureReader>();
        std::shared_ptr<PowerSourceProviding> powerSource;
        // Whether Low Power Mode is on; off where the system has no such mode.
        std::function<bool()> lowPowerMode = [] { return false; };
        // Starts following Low Power Mode; the handler may run on any thread. None where it is
        // only read with the power source.
        std::function<void(std::function<void()>)> followLowPowerMode;
        EventLog* eventLog = nullptr;
        // Runs a read off the main thread; by default on "lumetra.pressure". Tests run it inline.
        std::function<void(std::function<void()>)> offMain;
    };

    static std::shared_ptr<SystemPressureMonitor> make(Environment environment);

    // Set by the application before start.
    std::function<void(ThermalState)> onThermal;
    std::function<void(unsigned long flags)> onMemoryPressure;

    // Begins the readings; the first thermal reading is handled as the evaluation at start
    // (no event). A second call does nothing.
    void start(bool observeMemoryPressure);
    // One round of readings now (the timer's work); the results arrive on the main queue.
    void sampleNow();

    // Published.
    ThermalState currentThermalState() const { return currentThermalState_; }
    bool isLowPowerMode() const { return isLowPowerMode_; }
    bool onBattery() const { return onBattery_; }

    std::optional<SystemHealthAdvisory::Chip> healthChip() const;
    std::string powerLine() const;

    // The handlers, open for tests. Main thread.
    void handleThermalChange(ThermalState state);
    void handlePowerChange();
    void handleMemoryPressure(unsigned long flags);

private:
    explicit SystemPressureMonitor(Environment environment);

    Environment env_;
    ThermalState currentThermalState_ = ThermalState::nominal;
    bool isLowPowerMode_ = false;
    bool onBattery_ = false;
    std::optional<ThermalState> lastReportedThermal_;
    bool started_ = false;
    bool observeMemory_ = false;
    TimerHandle timer_;
};

}  // namespace lumetra
