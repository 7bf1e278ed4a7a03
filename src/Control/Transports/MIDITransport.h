#pragma once

#include "Control/ControlCommand.h"
#include "Control/Transports/MIDIBinding.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/MIDI/MIDIInputSystem.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace lumetra {

class ControlHub;
class MainQueue;
class MIDILearnMap;

// A step of the MIDI set-up that failed, with the platform's text. The one case keeps the
// design's name.
struct MIDITransportError {
    enum class Kind { coreMIDI };

    Kind kind = Kind::coreMIDI;
    std::string description;
};

// MIDI input into the hub: a client and a virtual destination named "Lumetra Control" and an
// input port "Lumetra Input" connected to every source the platform lists (looked for again
// every 2 s; a source gone from the list is closed and forgotten, so one plugged back in is
// connected again). Control changes, note-ons and program changes act through the learn map's
// bindings, unbound note-ons fire "midi-note-N", and MIDI clock, start, continue and stop set
// the tempo clock. Nothing is sent out.
//
// Main thread, except the receivers, which run on the platform's MIDI thread, copy the bytes
// and a time and post them. Owned through a shared_ptr; posted work holds it weakly.
class MIDITransport : public std::enable_shared_from_this<MIDITransport> {
public:
    static constexpr const char* clientName = "Lumetra Control";
    static constexpr const char* inputPortName = "Lumetra Input";
    static constexpr double sourcePollInterval = 2.0;
    static constexpr std::size_t ticksPerQuarterNote = 24;
    // A tick this long after the one before starts a new tempo window, seconds.
    static constexpr double tickGapReset = 0.5;
    static constexpr double fallbackBPM = 120;

    // The newest tick times in seconds, at most 24, in a ring made once.
    class TickWindow {
    public:
        std::size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        double front() const { return times_[head_]; }
        double back() const { return times_[(head_ + count_ - 1) % times_.size()]; }
        void clear() { head_ = count_ = 0; }
        // Past 24 the oldest goes.
        void push(double time) {
            if (count_ == times_.size()) {
                times_[head_] = time;
                head_ = (head_ + 1) % times_.size();
            } else {
                times_[(head_ + count_++) % times_.size()] = time;
            }
        }

    private:
        std::array<double, ticksPerQuarterNote> times_{};
        std::size_t head_ = 0;
        std::size_t count_ = 0;
    };

    struct ClockState {
        TickWindow tickTimestamps;
        bool playing = false;
        double lastSentBpm = 0;
        bool lastSentPlaying = false;
    };

    // clock: monotonic seconds on the receivers' time base (the main queue's).
    MIDITransport(std::shared_ptr<ControlHub> hub, MIDILearnMap& learnMap,
                  std::shared_ptr<MainQueue> mainQueue, std::unique_ptr<MIDIInputSystem> system,
                  MonotonicClock clock);
    ~MIDITransport();
    MIDITransport(const MIDITransport&) = delete;
    MIDITransport& operator=(const MIDITransport&) = delete;

    std::expected<void, MIDITransportError> createClient();
    std::expected<void, MIDITransportError> createVirtualDestination();
    std::expected<void, MIDITransportError> createInputPort();
    // Closes the sources gone from the list, connects the new ones; a source that fails is
    // logged and tried again at the next pass.
    void connectSources();
    // The three steps in order, stopping at the first failure, then the connection pass and
    // its 2 s timer.
    std::expected<void, MIDITransportError> start();
    // Disposes the port, the destination and the client. Clock state and a learn target stay.
    void stop();

    // MIDI 1.0 bytes with an optional time per byte (seconds, same base as the clock).
    void handleRawMIDIBytes(std::span<const std::uint8_t> bytes,
                            std::span<const double> times = {});

    // The next control change, note-on or program change is bound to target instead of acting.
    void armLearning(MIDIBinding::Action target);
    void cancelLearning();
    bool isLearning() const { return learningTarget_.has_value(); }

    const std::set<std::string>& connectedSources() const { return connectedSources_; }
    const ClockState& clockState() const { return clockState_; }

    // What the parser takes of one platform message: a channel message with its data bytes
    // or one real-time byte; sysex and system common messages give nothing. At most 3 bytes.
    struct KeptBytes {
        std::array<std::uint8_t, 3> bytes{};
        std::size_t size = 0;
    };
    static KeptBytes keepMIDI1Message(std::span<const std::uint8_t> message);

    // Within 20 to 300 (300 from 300 up), rounded half away from zero to 0.1.
    static double roundedBpm(double raw);

private:
    void handleCC(int channel, int controller, int value);
    void handleNoteOn(int channel, int note, int velocity);
    void handleProgramChange(int channel, int program);
    // True when a learn target took the source.
    bool captureLearning(MIDISource source);
    void dispatchTrigger(const std::string& name, double velocity, std::string source);
    void applyTemplate(const std::string& uuid);
    void handleClockTick(double time);
    void sendClockUpdate(bool force, bool restartAtZero);
    double computeBpm() const;
    MIDIInputSystem::Receiver makeReceiver();

    std::shared_ptr<ControlHub> hub_;
    MIDILearnMap& learnMap_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::unique_ptr<MIDIInputSystem> system_;
    MonotonicClock clock_;
    bool client_ = false;
    bool virtualDestination_ = false;
    bool inputPort_ = false;
    std::set<std::string> connectedSources_;
    std::optional<MIDIBinding::Action> learningTarget_;
    ClockState clockState_;
    Cancellable sourcePoll_;
};

}  // namespace lumetra
