/*
 * Follows thermal state, power source, power saver and memory pressure, and reports changes to the
 * log, the event log and optional callbacks. Thermal state and memory are polled: sampleNow reads
 * them through offMain and posts the outcome to the main queue, where the handlers update the
 * fields. Power changes arrive through callbacks that start installs. healthChip and powerLine
 * only format the stored fields. Call make first, then start.
 */
#include "Diagnostics/SystemPressureMonitor.h"

#include "Concurrency/ProcessWorkers.h"
#include "Diagnostics/EventLog.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"

namespace lumetra {

namespace {

const char* onOff(bool value) {
    return value ? "on" : "off";
}
const char* batteryOrAC(bool onBattery) {
    return onBattery ? "battery" : "AC";
}

}  // namespace

// The callbacks rely on weak_from_this, which works only for an object held by a shared_ptr.
std::shared_ptr<SystemPressureMonitor> SystemPressureMonitor::make(Environment environment) {
    return std::shared_ptr<SystemPressureMonitor>(
        new SystemPressureMonitor(std::move(environment)));
}

// Fills the gaps in the environment and takes the first power readings without reporting them.
// lowPowerMode has no fallback and must be set. Callbacks wait for start, because weak_from_this
// is still empty during construction.
SystemPressureMonitor::SystemPressureMonitor(Environment environment)
    : env_(std::move(environment)) {
    if (!env_.mainQueue) {
        env_.mainQueue = MainQueue::sharedPointer();
    }
    if (!env_.eventLog) {
        env_.eventLog = &EventLog::shared();
    }
    if (!env_.offMain) {
        env_.offMain = [](std::function<void()> work) {
            // Created on first use and shared by the monitors that rely on this default.
            static SerialQueue& queue = ProcessWorkers::makeQueue("lumetra.pressure");
            queue.async(std::move(work));
        };
    }
    isLowPowerMode_ = env_.lowPowerMode();
    onBattery_ = env_.powerSource && env_.powerSource->isOnBattery();
}

void SystemPressureMonitor::start(bool observeMemoryPressure) {
    // A second call does nothing, even with a different observeMemoryPressure.
    if (started_) {
        return;
    }
    started_ = true;
    observeMemory_ = observeMemoryPressure;
    if (env_.powerSource) {
        // The callbacks hold the monitor weakly. A strong pointer stored in its own environment or
        // timer could keep it alive for ever.
        env_.powerSource->start([weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->handlePowerChange();
            }
        });
    }
    if (env_.followLowPowerMode) {
        // The main queue is captured separately, so the callback can post without touching the
        // monitor, which is looked up only once the posted work runs.
        env_.followLowPowerMode([weak = weak_from_this(), main = env_.mainQueue] {
            main->post([weak] {
                if (auto self = weak.lock()) {
                    self->handlePowerChange();
                }
            });
        });
    }
    timer_ = env_.mainQueue->scheduleRepeating(pollInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->sampleNow();
        }
    });
    // Gives a first reading now instead of one poll interval later.
    sampleNow();
}

void SystemPressureMonitor::sampleNow() {
    // The work gets its own copies of what it reads, so it uses no member away from the main queue
    // and still runs if the monitor is gone.
    env_.offMain([weak = weak_from_this(), thermal = env_.thermal, memory = env_.memory,
                  observeMemory = observeMemory_, main = env_.mainQueue] {
        const ThermalState state = thermal->read();
        // Stays empty when memory is not observed, no sample could be read, or isNewEvent turns
        // the sample down. handleMemoryPressure is then not called.
        std::optional<unsigned long> flags;
        if (observeMemory) {
            if (const auto sample = memory->read(); sample && memory->isNewEvent(*sample)) {
                // A stall of every task at the warning level is the critical case.
                flags = sample->fullAvg10 >= MemoryPressureReader::warningSomeAvg10
                            ? MemoryPressureFlag::critical
                            : MemoryPressureFlag::warning;
            }
        }
        main->post([weak, state, flags] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            self->handleThermalChange(state);
            if (flags) {
                self->handleMemoryPressure(*flags);
            }
        });
    });
}

void SystemPressureMonitor::handleThermalChange(ThermalState state) {
    // Polling repeats the same state many times, and only a change gets past this check.
    if (lastReportedThermal_ == state) {
        return;
    }
    // Remembers whether this is the first reading. That one is logged and passed to onThermal but
    // not recorded as an event: serious, serious, fair gives two log lines and one event, for
    // fair.
    const bool hadReport = lastReportedThermal_.has_value();
    lastReportedThermal_ = state;
    const auto name = SystemHealthAdvisory::thermalName(state);
    Log::render.notice("[SystemPressure] thermal state {}", name);
    if (currentThermalState_ != state) {
        // publishChange is called while the field still holds the old value, here and in
        // handlePowerChange.
        publishChange();
        currentThermalState_ = state;
    }
    if (hadReport) {
        env_.eventLog->record("pressure", "thermal state " + std::string(name));
    }
    if (onThermal) {
        onThermal(state);
    }
}

// Both power callbacks end here, so both values are read again and each is reported only if it
// differs from the stored one. Without a power source the computer counts as running on AC.
void SystemPressureMonitor::handlePowerChange() {
    const bool lowPower = env_.lowPowerMode();
    if (lowPower != isLowPowerMode_) {
        publishChange();
        isLowPowerMode_ = lowPower;
        Log::render.notice("[SystemPressure] low power mode {}", onOff(lowPower));
        env_.eventLog->record("pressure", std::string("low power mode ") + onOff(lowPower));
    }
    const bool battery = env_.powerSource && env_.powerSource->isOnBattery();
    if (battery != onBattery_) {
        publishChange();
        onBattery_ = battery;
        Log::render.notice("[SystemPressure] power source {}", batteryOrAC(battery));
        env_.eventLog->record("pressure", std::string("power source ") + batteryOrAC(battery));
    }
}

// Does not filter repeats; sampleNow has already done that. Flags without the critical bit are
// recorded as a warning.
void SystemPressureMonitor::handleMemoryPressure(unsigned long flags) {
    Log::render.notice("[SystemPressure] memory pressure {}", flags);
    env_.eventLog->record("pressure", (flags & MemoryPressureFlag::critical) != 0
                                          ? "memory pressure critical"
                                          : "memory pressure warning");
    if (onMemoryPressure) {
        onMemoryPressure(flags);
    }
}

// Uses the values stored by the last handlers and reads nothing afresh.
std::optional<SystemHealthAdvisory::Chip> SystemPressureMonitor::healthChip() const {
    return SystemHealthAdvisory::chip(onBattery_, isLowPowerMode_, currentThermalState_);
}

std::string SystemPressureMonitor::powerLine() const {
    return SystemHealthAdvisory::powerLine(onBattery_, isLowPowerMode_, currentThermalState_);
}

}  // namespace lumetra
