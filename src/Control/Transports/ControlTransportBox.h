#pragma once

#include "Control/ControlAccessPolicy.h"
#include "Control/Transports/BusyPortRetry.h"
#include "Control/Transports/ControlHubServerBackend.h"
#include "Control/Transports/HTTPWebSocketTransport.h"
#include "Control/Transports/MIDITransport.h"
#include "Control/Transports/OSCTransport.h"
#include "Platform/Runtime/MainQueue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

class ControlAccessStore;
class ControlHub;
class MIDIInputSystem;
class MIDILearnMap;
class TemplateStoreControlling;
class UserDefaults;

// One row of the control exposure list: where a transport listens and who can reach it.
struct TransportExposure {
    std::string name;
    std::string detail;
    bool lanExposed = false;
    // Open to network peers in every scope under its own sender rules (the room data channel).
    bool byDesign = false;
    // False while the transport is not listening (it failed to start).
    bool running = true;

    bool operator==(const TransportExposure&) const = default;
};

// Owns the control server, OSC and the MIDI input: starts them once, stops them, restarts them
// when the scope or the token changes, keeps why one failed to start and publishes the exposure
// rows. Main thread.
class ControlTransportBox : public std::enable_shared_from_this<ControlTransportBox> {
public:
    struct Environment {
        std::shared_ptr<ControlHub> hub;
        TemplateStoreControlling* templates = nullptr;
        std::shared_ptr<MainQueue> mainQueue;
        ControlAccessStore* accessStore = nullptr;
        UserDefaults* defaults = nullptr;
        std::uint16_t httpPort = HTTPWebSocketTransport::defaultPort;
        std::uint16_t oscPort = OSCTransport::defaultPort;
        // MIDI starts only with a learn map and the switch on ("LUMETRA_MIDI").
        MIDILearnMap* learnMap = nullptr;
        bool midiEnabled = true;
        // The platform MIDI for each start; RtMidi on the ALSA sequencer when none is given.
        std::function<std::unique_ptr<MIDIInputSystem>()> makeMIDISystem;
    };

    // "LUMETRA_HTTP_PORT", "LUMETRA_OSC_PORT": decimal digits with an optional "+", at most
    // 65535; else the fallback.
    static std::uint16_t portFromEnvironment(const char* value, std::uint16_t fallback);
    // "LUMETRA_MIDI": absent or exactly "1" is on, anything else off.
    static bool midiEnabledFromEnvironment(const char* value);

    explicit ControlTransportBox(Environment environment);
    ~ControlTransportBox();

    void startAll();
    void stopAll();
    void setScope(ControlAccessScope scope);
    // A new token through the access store, then a restart when started; false when none could
    // be made (the old token stays).
    bool rotateToken();

    const ControlAccessPolicy& accessPolicy() const { return policy_; }
    const std::vector<TransportExposure>& exposure() const { return exposure_; }
    std::vector<std::string> exposureSummary() const;
    void refreshExposure();

    HTTPWebSocketTransport* http() const { return http_.get(); }
    OSCTransport* osc() const { return osc_.get(); }
    // Absent when MIDI is off or failed to start.
    MIDITransport* midi() const { return midi_.get(); }

    // A row's state while its port is held by another process.
    static constexpr std::string_view waitingForThePort = "WAITING FOR THE PORT";

    static std::string detail(const std::string& port, const std::optional<std::string>& failure,
                              std::string_view open);

private:
    Environment environment_;
    ControlAccessPolicy policy_;
    std::unique_ptr<ControlHubServerBackend> backend_;
    std::shared_ptr<HTTPWebSocketTransport> http_;
    std::shared_ptr<OSCTransport> osc_;
    std::unique_ptr<BusyPortRetry> httpRetry_;
    std::unique_ptr<BusyPortRetry> oscRetry_;
    std::shared_ptr<MIDITransport> midi_;
    bool started_ = false;
    std::map<std::string, std::string> startFailures_;
    std::vector<TransportExposure> exposure_;
};

}  // namespace lumetra
