#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace lumetra {

// A failed step of the platform's MIDI set-up: the step and the library's own message.
struct MIDIPlatformError {
    std::string description;
};

// The platform's MIDI input as the MIDI transport uses it: one client, a virtual destination
// that other programs send to, and an input port that sources are connected to by name.
// Nothing is ever sent out. Main thread, except the receivers.
class MIDIInputSystem {
public:
    // One MIDI 1.0 message and the monotonic time it arrived, seconds. Runs on the platform's
    // MIDI thread: it may only copy and hand on.
    using Receiver = std::function<void(std::span<const std::uint8_t> message, double time)>;

    virtual ~MIDIInputSystem() = default;

    virtual std::expected<void, MIDIPlatformError> createClient(const std::string& name) = 0;
    virtual std::expected<void, MIDIPlatformError> createVirtualDestination(const std::string& name,
                                                                            Receiver receiver) = 0;
    // Every source connected later delivers to receiver.
    virtual std::expected<void, MIDIPlatformError> createInputPort(const std::string& name,
                                                                   Receiver receiver) = 0;
    // The sources listed now; a name stays the same while its device stays plugged in.
    virtual std::vector<std::string> sourceNames() = 0;
    virtual std::expected<void, MIDIPlatformError> connectSource(const std::string& name) = 0;
    virtual void disconnectSource(const std::string& name) = 0;
    // Each closes what it made (the input port also its sources); nothing made, nothing done.
    virtual void disposeInputPort() = 0;
    virtual void disposeVirtualDestination() = 0;
    virtual void disposeClient() = 0;
};

}  // namespace lumetra
