#pragma once

#include <chrono>

namespace lumetra {

// The shared tempo clock as the beat engine writes it: the clock's plain and published fields,
// read and written on the main thread. The application wires it to ClockBus.
class TempoClockSink {
public:
    enum class Source { external, audio };

    virtual ~TempoClockSink() = default;

    virtual Source source() const = 0;
    virtual std::chrono::system_clock::time_point lastUpdate() const = 0;
    virtual double bpm() const = 0;
    virtual double positionBeats() const = 0;
    virtual double phase() const = 0;
    virtual bool playing() const = 0;

    virtual void setAnchorPosition(double beats) = 0;
    virtual void setAnchorPhase(double phase) = 0;
    // Monotonic uptime in seconds, the time base of the clock's snapshots.
    virtual void setAnchorTime(double uptime) = 0;
    virtual void setBpm(double bpm) = 0;
    virtual void setPositionBeats(double beats) = 0;
    virtual void setPhase(double phase) = 0;
    virtual void setPlaying(bool playing) = 0;
    virtual void setSource(Source source) = 0;
    virtual void setLastUpdate(std::chrono::system_clock::time_point date) = 0;
};

}  // namespace lumetra
