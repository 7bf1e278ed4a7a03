#pragma once

#include "Platform/Runtime/Clocks.h"
#include "Platform/MIDI/MIDIInputSystem.h"

#include <map>
#include <memory>

namespace lumetra {

// MIDIInputSystem over RtMidi on the ALSA sequencer (never JACK). The client is one sequencer
// client that lists the sources and holds the virtual destination; RtMidi opens one source per
// input object, so each connected source has an input of its own under the input port's name.
// Sysex and active sensing are ignored; clock and the other real-time messages are taken.
class RtMidiInputSystem final : public MIDIInputSystem {
public:
    // clock stamps each message on the MIDI thread; it must be callable from any thread.
    explicit RtMidiInputSystem(MonotonicClock clock = systemMonotonicClock());
    ~RtMidiInputSystem() override;

    std::expected<void, MIDIPlatformError> createClient(const std::string& name) override;
    std::expected<void, MIDIPlatformError> createVirtualDestination(const std::string& name,
                                                                    Receiver receiver) override;
    std::expected<void, MIDIPlatformError> createInputPort(const std::string& name,
                                                           Receiver receiver) override;
    std::vector<std::string> sourceNames() override;
    std::expected<void, MIDIPlatformError> connectSource(const std::string& name) override;
    void disconnectSource(const std::string& name) override;
    void disposeInputPort() override;
    void disposeVirtualDestination() override;
    void disposeClient() override;

private:
    struct Input;

    MonotonicClock clock_;
    std::string clientName_;
    std::string inputPortName_;
    std::unique_ptr<Input> client_;
    bool virtualDestination_ = false;
    // The receiver of every source; shared so that each input's callback can reach it.
    std::shared_ptr<Receiver> inputReceiver_;
    // Made with the input port and taken by the first source connected.
    std::unique_ptr<Input> spareInput_;
    std::map<std::string, std::unique_ptr<Input>> sources_;
};

}  // namespace lumetra
