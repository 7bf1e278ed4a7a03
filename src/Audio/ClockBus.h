#pragma once

#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/Signal.h"

#include <chrono>
#include <optional>

namespace lumetra {

// One frame's view of the tempo clock.
struct ClockSnapshot {
    double bpm = 120;
    // Extrapolated to the snapshot's time.
    double positionBeats = 0;
    // Extrapolated, in [0, 1).
    double phase = 0;
    bool playing = false;
    // True when a source updated the clock less than 1.5 s ago (wall clock).
    bool isActive = false;

    bool operator==(const ClockSnapshot&) const = default;
};

// The shared tempo clock. Between updates it runs on from an anchor (a beat position and phase
// at a monotonic time) at the current tempo. Main thread only; no lock.
//
// Time arguments and the anchor are seconds of system uptime; freshness uses the wall clock.
// Updates carrying a non-finite value are ignored whole.
class ClockBus : public ObservableObject {
public:
    enum class Source { external, audio };

    // An outside clock that spoke this recently keeps the clock from the audio analysis.
    static constexpr double activityWindowSeconds = 1.5;

    explicit ClockBus(MonotonicClock uptime = systemMonotonicClock(),
                      WallClock wallClock = systemWallClock());

    static ClockBus& shared();

    double bpm() const { return bpm_; }
    // As last given by a source, not extrapolated.
    double positionBeats() const { return positionBeats_; }
    // As last stored by an update, in [0, 1].
    double phase() const { return phase_; }
    bool playing() const { return playing_; }
    Source source() const { return source_; }

    ClockSnapshot snapshot(double uptime) const;

    // Tempo is checked by the caller (20 to 300 bpm). Returns false when a value is not finite
    // and the update was ignored.
    bool updateFromExternal(double bpm, std::optional<double> positionBeats,
                            std::optional<double> phase, bool playing);
    // Returns false when the update was ignored (non-finite value, or an outside clock spoke
    // within the activity window).
    bool updateFromAudio(double bpm, double positionBeats, double phase);

    // Wraps into [0, 1): the remainder with the sign of x, plus 1 when negative.
    static double wrapPhase(double x);
    // Into [0, 1]; a phase that is not a number becomes 1.
    static double clampPhase(double p);

private:
    double beatsAdvanced(double uptime) const;
    bool isFresh(std::chrono::system_clock::time_point now) const;
    template <typename T>
    void publish(T& field, T value);

    MonotonicClock uptime_;
    WallClock wallClock_;

    double bpm_ = 120;
    double positionBeats_ = 0;
    double phase_ = 0;
    bool playing_ = false;
    Source source_ = Source::external;

    // Never updated: the distant past.
    std::optional<std::chrono::system_clock::time_point> lastUpdate_;
    double anchorTime_ = 0;
    double anchorPosition_ = 0;
    double anchorPhase_ = 0;
};

}  // namespace lumetra
