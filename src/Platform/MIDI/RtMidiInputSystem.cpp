/*
 * Receives MIDI through RtMidi and hands each message, with the time it arrived, to a receiver.
 * Each RtMidi object sits in an Input: one in client_ lists the sources and holds the virtual
 * port, and one in sources_ serves each connected source. createClient comes first, because the
 * virtual destination and connectSource refuse to work without a client, and connectSource also
 * needs createInputPort. Exceptions thrown while setting up are caught here and come back as
 * MIDIPlatformError values.
 */
#include "Platform/MIDI/RtMidiInputSystem.h"

#include <RtMidi.h>

#include <exception>

namespace lumetra {

// One RtMidi input object and what its callback needs; its address is the callback's user data.
struct RtMidiInputSystem::Input {
    std::unique_ptr<RtMidiIn> midi;
    // Null in the client's Input until a virtual destination is created; the inputs of sources get
    // the receiver shared through inputReceiver_.
    std::shared_ptr<Receiver> receiver;
    MonotonicClock clock;

    // Throws RtMidiError when the sequencer cannot be opened.
    static std::unique_ptr<Input> make(const std::string& clientName, MonotonicClock clock,
                                       std::shared_ptr<Receiver> receiver = nullptr) {
        auto input = std::make_unique<Input>();
        input->midi = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, clientName);
        input->clock = std::move(clock);
        input->receiver = std::move(receiver);
        return input;
    }

    // Clock and the other real-time messages are what the transport follows; sysex and active
    // sensing are not.
    void listen() {
        midi->ignoreTypes(/*midiSysex=*/true, /*midiTime=*/false, /*midiSense=*/true);
        // RtMidi keeps this raw address, so an Input must stay where it was made. It lives on the
        // heap, and moving its unique_ptr from spareInput_ into sources_ does not move the object.
        midi->setCallback(&deliver, this);
    }

    // RtMidi's input thread. Nothing may escape into the library.
    static void deliver(double, std::vector<unsigned char>* message, void* userData) noexcept {
        const auto* input = static_cast<const Input*>(userData);
        // Both the pointer and the function are tested, since calling an empty std::function
        // throws.
        if (!message || message->empty() || !input->receiver || !*input->receiver) {
            return;
        }
        // The function is noexcept, so an exception from the receiver or the clock would end the
        // program if it were not caught here. The message concerned is dropped.
        try {
            (*input->receiver)(std::span<const std::uint8_t>(message->data(), message->size()),
                               input->clock());
        } catch (...) {
        }
    }
};

namespace {

std::string messageOf(const std::exception& error) {
    if (const auto* midi = dynamic_cast<const RtMidiError*>(&error)) {
        return midi->getMessage();
    }
    return error.what();
}

// Puts the step before the library's message: step "input port failed" and message "x" give "input
// port failed: x".
MIDIPlatformError failed(std::string_view step, const std::exception& error) {
    return {std::string(step) + ": " + messageOf(error)};
}

}  // namespace

RtMidiInputSystem::RtMidiInputSystem(MonotonicClock clock) : clock_(std::move(clock)) {}

RtMidiInputSystem::~RtMidiInputSystem() {
    // The source inputs go first and the client last, because the virtual port belongs to the
    // client's own RtMidi object.
    disposeInputPort();
    disposeVirtualDestination();
    disposeClient();
}

std::expected<void, MIDIPlatformError> RtMidiInputSystem::createClient(const std::string& name) {
    try {
        // Assigned only once make has succeeded, so a failure leaves client_ and clientName_ as
        // they were. The name is kept for the inputs made later.
        client_ = Input::make(name, clock_);
        clientName_ = name;
        return {};
    } catch (const std::exception& error) {
        return std::unexpected(failed("ALSA sequencer client failed", error));
    }
}

std::expected<void, MIDIPlatformError> RtMidiInputSystem::createVirtualDestination(
    const std::string& name, Receiver receiver) {
    if (!client_) {
        return std::unexpected(MIDIPlatformError{"virtual destination failed: no client"});
    }
    try {
        client_->receiver = std::make_shared<Receiver>(std::move(receiver));
        // The callback is set before the port opens; RtMidi would otherwise put early messages in
        // its own queue instead of delivering them.
        client_->listen();
        client_->midi->openVirtualPort(name);
        // Set only after the port has opened; disposeVirtualDestination closes nothing without it.
        virtualDestination_ = true;
        return {};
    } catch (const std::exception& error) {
        return std::unexpected(failed("virtual destination failed", error));
    }
}

std::expected<void, MIDIPlatformError> RtMidiInputSystem::createInputPort(const std::string& name,
                                                                          Receiver receiver) {
    try {
        auto shared = std::make_shared<Receiver>(std::move(receiver));
        // No port is opened yet. Making the RtMidi object now lets a sequencer that cannot be
        // opened fail here and not at the first connection.
        spareInput_ = Input::make(clientName_, clock_, shared);
        // From here on connectSource accepts calls, as it takes a set receiver to mean that the
        // input port exists.
        inputReceiver_ = std::move(shared);
        inputPortName_ = name;
        return {};
    } catch (const std::exception& error) {
        return std::unexpected(failed("input port failed", error));
    }
}

std::vector<std::string> RtMidiInputSystem::sourceNames() {
    std::vector<std::string> names;
    if (!client_) {
        return names;
    }
    try {
        const unsigned count = client_->midi->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            // A port without a name is left out, since sources are connected by name.
            if (auto name = client_->midi->getPortName(i); !name.empty()) {
                names.push_back(std::move(name));
            }
        }
    } catch (const std::exception&) {
        // A list that cannot be read now is read again at the next pass.
    }
    return names;
}

std::expected<void, MIDIPlatformError> RtMidiInputSystem::connectSource(const std::string& name) {
    if (!client_ || !inputReceiver_) {
        return std::unexpected(MIDIPlatformError{"no input port"});
    }
    try {
        // The index of a name can change between passes: look it up now.
        const unsigned count = client_->midi->getPortCount();
        // An index equal to count means not found. With 3 ports it starts at 3, and a match at
        // port 1 sets it to 1 and ends the loop. If two ports share a name, the first one is
        // taken.
        unsigned index = count;
        for (unsigned i = 0; i < count && index == count; ++i) {
            if (client_->midi->getPortName(i) == name) {
                index = i;
            }
        }
        if (index == count) {
            return std::unexpected(MIDIPlatformError{"source no longer listed"});
        }
        // The move leaves spareInput_ empty, so later sources make an input of their own. If
        // opening the port throws, the local input is destroyed and sources_ stays unchanged.
        std::unique_ptr<Input> input = std::move(spareInput_);
        if (!input) {
            input = Input::make(clientName_, clock_, inputReceiver_);
        }
        input->listen();
        input->midi->openPort(index, inputPortName_);
        // An entry already under this name is replaced and its input destroyed.
        sources_[name] = std::move(input);
        return {};
    } catch (const std::exception& error) {
        return std::unexpected(MIDIPlatformError{messageOf(error)});
    }
}

void RtMidiInputSystem::disconnectSource(const std::string& name) {
    // Destroying the input closes its port and joins its thread.
    sources_.erase(name);
}

void RtMidiInputSystem::disposeInputPort() {
    sources_.clear();
    spareInput_.reset();
    // Without the receiver, connectSource refuses until createInputPort is called again.
    inputReceiver_.reset();
}

void RtMidiInputSystem::disposeVirtualDestination() {
    if (client_ && virtualDestination_) {
        try {
            // Closing joins the input thread; only then is the callback let go.
            client_->midi->closePort();
            client_->midi->cancelCallback();
        } catch (const std::exception&) {
        }
    }
    // Cleared even when closing threw, so a second call does nothing. The client itself stays and
    // can still list sources.
    virtualDestination_ = false;
}

void RtMidiInputSystem::disposeClient() {
    // Afterwards sourceNames returns an empty list and connectSource an error.
    client_.reset();
}

}  // namespace lumetra
