/*
 * Builds the transports from environment_ and policy_, tears them down and describes them as
 * exposure rows. The transports get the policy when they are constructed, so setScope and
 * rotateToken change policy_ and then run stopAll and startAll. State changes of the HTTP and OSC
 * transports and their retries come back through a weak callback to refreshExposure, which
 * rebuilds exposure_ from nothing. The box must be owned by a shared_ptr before startAll, or that
 * callback has no object to reach.
 */
#include "Control/Transports/ControlTransportBox.h"

#include "Control/ControlAccessStore.h"
#include "Control/ControlWireEnum.h"
#include "Control/Transports/ListenerFailure.h"
#include "Platform/Runtime/Log.h"
#include "Platform/MIDI/RtMidiInputSystem.h"
#include "Platform/Files/UserDefaults.h"

namespace lumetra {

// For example "+7000" gives 7000 and "00080" gives 80, while "70000" has a legal length but
// exceeds 65535 and gives the fallback. "0" is accepted and returned as 0.
std::uint16_t ControlTransportBox::portFromEnvironment(const char* value, std::uint16_t fallback) {
    if (!value) {
        return fallback;
    }
    std::string_view text(value);
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    // Measured after the sign is removed, so "+65535" still fits. Five digits make at most 99999,
    // so the sum below cannot overflow.
    if (text.empty() || text.size() > 5) {
        return fallback;
    }
    std::uint32_t port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return fallback;
        }
        port = port * 10 + std::uint32_t(c - '0');
    }
    return port <= 65535 ? std::uint16_t(port) : fallback;
}

bool ControlTransportBox::midiEnabledFromEnvironment(const char* value) {
    return value == nullptr || std::string_view(value) == "1";
}

// policy_ is loaded through environment_, which must therefore be declared before it; accessStore
// must not be null.
ControlTransportBox::ControlTransportBox(Environment environment)
    : environment_(std::move(environment)), policy_(environment_.accessStore->load()) {}

ControlTransportBox::~ControlTransportBox() {
    stopAll();
}

void ControlTransportBox::startAll() {
    if (started_) {
        return;
    }
    // Set before any transport starts, because refreshExposure lists nothing while it is false and
    // callbacks may arrive during the start.
    started_ = true;
    startFailures_.clear();
    // The box owns the objects that keep this callback; a shared pointer in it would form a cycle
    // and the box would never be destroyed.
    std::weak_ptr<ControlTransportBox> weak = weak_from_this();
    const auto refresh = [weak] {
        if (auto self = weak.lock()) {
            self->refreshExposure();
        }
    };
    // New objects each start: a gate with empty lanes and a fresh aggregate limiter.
    backend_ = std::make_unique<ControlHubServerBackend>(environment_.hub, environment_.mainQueue);
    HTTPWebSocketTransport::Options options;
    options.port = environment_.httpPort;
    options.policy = policy_;
    http_ = std::make_shared<HTTPWebSocketTransport>(environment_.mainQueue, *backend_, options);
    // Set before the retry exists, since start is called only through the retry's function and its
    // first state change should be seen.
    http_->onStateChange = refresh;
    // A port held at launch is waited for: an orphan of an earlier run may still hold it.
    httpRetry_ = std::make_unique<BusyPortRetry>(
        environment_.mainQueue, [http = http_.get()] { return http->start(); }, refresh);
    osc_ = std::make_shared<OSCTransport>(environment_.hub, *environment_.templates,
                                          environment_.mainQueue, environment_.oscPort, policy_);
    osc_->onStateChange = refresh;
    oscRetry_ = std::make_unique<BusyPortRetry>(
        environment_.mainQueue, [osc = osc_.get()] { return osc->start(); }, refresh);
    // A retry that is neither waiting nor failed is listening and logs nothing.
    for (const auto& [name, retry] :
         {std::pair{"HTTP/WS", httpRetry_.get()}, std::pair{"OSC", oscRetry_.get()}}) {
        if (retry->waiting()) {
            Log::control.info("[ControlTransportBox] {} port in use; waiting for it", name);
        } else if (retry->failure()) {
            Log::control.error("[ControlTransportBox] {} failed to start: {}", name,
                               retry->failure()->description);
        }
    }
    if (environment_.midiEnabled && environment_.learnMap) {
        auto system = environment_.makeMIDISystem ? environment_.makeMIDISystem()
                                                  : std::make_unique<RtMidiInputSystem>();
        auto midi = std::make_shared<MIDITransport>(
            environment_.hub, *environment_.learnMap, environment_.mainQueue, std::move(system),
            [queue = environment_.mainQueue] { return queue->now(); });
        // MIDI is started once, without a retry. midi_ is set only on success, so a non-null midi_
        // means that it started; a failure is kept for its exposure row.
        if (auto started = midi->start(); !started) {
            // Dropping the transport disposes what it made.
            startFailures_["MIDI"] = started.error().description;
            Log::control.error("[ControlTransportBox] MIDI failed to start: {}",
                               started.error().description);
        } else {
            midi_ = std::move(midi);
        }
    }
    // MIDI has no state callback here, so its row depends on this call.
    refreshExposure();
}

void ControlTransportBox::stopAll() {
    // The order matters: the retries hold raw pointers to the transports and go first, and
    // backend_ goes after http_, which was given a reference to it. Each step copes with a null
    // member, so stopping twice or before a start does no harm.
    httpRetry_.reset();
    oscRetry_.reset();
    if (http_) {
        http_->stop();
        http_.reset();
    }
    backend_.reset();
    if (osc_) {
        osc_->stop();
        osc_.reset();
    }
    if (midi_) {
        midi_->stop();
        midi_.reset();
    }
    started_ = false;
    startFailures_.clear();
    // With started_ false this leaves the list empty, the room data row included.
    refreshExposure();
}

void ControlTransportBox::setScope(ControlAccessScope scope) {
    if (scope == policy_.scope) {
        return;
    }
    environment_.defaults->setString(std::string(ControlAccessStore::scopeKey),
                                     std::string(wireString(scope)));
    policy_.scope = scope;
    // Remembered first because stopAll clears started_. A box that was stopped stays stopped and
    // uses the new scope at its next start.
    const bool wasStarted = started_;
    stopAll();
    if (wasStarted) {
        startAll();
    }
}

bool ControlTransportBox::rotateToken() {
    // Renewed before anything is stopped, so on failure the running transports carry on
    // undisturbed.
    auto renewed = environment_.accessStore->renewToken();
    if (!renewed) {
        return false;
    }
    policy_.authToken = renewed->authToken;
    const bool wasStarted = started_;
    stopAll();
    if (wasStarted) {
        startAll();
    }
    return true;
}

// A failure takes the place of the open text: "UDP 9000" with the failure "denied" gives "UDP 9000
// · NOT LISTENING (denied)", and without one "UDP 9000 · this computer only".
std::string ControlTransportBox::detail(const std::string& port,
                                        const std::optional<std::string>& failure,
                                        std::string_view open) {
    if (failure) {
        return port + " \u00B7 NOT LISTENING (" + *failure + ")";
    }
    return port + " \u00B7 " + std::string(open);
}

void ControlTransportBox::refreshExposure() {
    exposure_.clear();
    if (!started_) {
        return;
    }
    const bool lan = policy_.scope == ControlAccessScope::lan;
    // While a retry waits the row says so; once the tries ended, why the last bind failed.
    const auto detailOf = [](const std::string& port, const BusyPortRetry* retry,
                             const std::optional<std::string>& current, std::string_view open) {
        if (retry && retry->waiting()) {
            return port + " \u00B7 " + std::string(waitingForThePort);
        }
        // The transport's own reason wins; the retry's last bind failure fills in when the
        // transport reports none.
        std::optional<std::string> failure = current;
        if (!failure && retry && retry->failure()) {
            failure = ListenerFailure::describe(*retry->failure());
        }
        return detail(port, failure, open);
    };
    // A missing retry counts as not listening. That covers a callback arriving in startAll before
    // the retry is stored; the refresh at the end of startAll then corrects the row.
    const auto listening = [](const BusyPortRetry* retry,
                              const std::optional<std::string>& current) {
        return !current && retry && !retry->waiting() && !retry->failure();
    };
    // The bound port once listening (a start on port 0 takes a free one), else the configured.
    if (http_) {
        const auto port = http_->resolvedPort().value_or(environment_.httpPort);
        // The values follow the field order of TransportExposure: lanExposed, byDesign, running.
        // In LAN scope with the port still awaited, both lanExposed and running are false.
        exposure_.push_back(
            {"HTTP/WS",
             detailOf("port " + std::to_string(port), httpRetry_.get(), http_->failureReason(),
                      lan ? "LAN (token required)" : "this computer only"),
             lan && listening(httpRetry_.get(), http_->failureReason()), false,
             listening(httpRetry_.get(), http_->failureReason())});
    }
    if (osc_) {
        const auto port = osc_->resolvedPort().value_or(environment_.oscPort);
        exposure_.push_back(
            {"OSC",
             detailOf("UDP " + std::to_string(port), oscRetry_.get(), osc_->failureReason(),
                      lan ? "LAN (unauthenticated)" : "this computer only"),
             lan && listening(oscRetry_.get(), osc_->failureReason()), false,
             listening(oscRetry_.get(), osc_->failureReason())});
    }
    if (midi_) {
        // running keeps its default of true. When MIDI is switched off neither branch applies and
        // there is no MIDI row.
        exposure_.push_back({"MIDI", "virtual port \u00B7 apps on this computer", false, false});
    } else if (const auto it = startFailures_.find("MIDI"); it != startFailures_.end()) {
        exposure_.push_back({"MIDI", "NOT RUNNING (" + it->second + ")", false, false, false});
    }
    // Added whenever the box is started, whatever the scope; no member of the box stands behind
    // this row.
    exposure_.push_back(
        {"Room data",
         "cameras: phone actions only \u00B7 integrations: controller identities only", true,
         true});
}

// The rows date from the last refreshExposure, but the counters are read now, so the counts can be
// newer than the text before them.
std::vector<std::string> ControlTransportBox::exposureSummary() const {
    std::vector<std::string> lines;
    for (const auto& row : exposure_) {
        std::string line = row.name + ": " + row.detail;
        // Rows are matched by name, so these strings must equal the ones refreshExposure writes.
        // Counters at zero add nothing: three limited messages give "OSC: UDP 9000 · this computer
        // only · 3 dropped (rate limit)".
        if (row.name == "HTTP/WS" && http_) {
            if (const auto dropped = http_->droppedOutboundCount(); dropped > 0) {
                line += " \u00B7 " + std::to_string(dropped) + " outbound dropped (slow client)";
            }
        }
        if (row.name == "OSC" && osc_) {
            const auto counters = osc_->counters();
            if (counters.dropped > 0) {
                line += " \u00B7 " + std::to_string(counters.dropped) + " dropped (rate limit)";
            }
            if (counters.oversize > 0) {
                line +=
                    " \u00B7 " + std::to_string(counters.oversize) + " oversize datagrams dropped";
            }
            if (counters.refusedByHub > 0) {
                line += " \u00B7 " + std::to_string(counters.refusedByHub) + " refused by the hub";
            }
            if (counters.notUnderstood > 0) {
                line += " \u00B7 " + std::to_string(counters.notUnderstood) +
                        " not understood (last " + counters.lastNotUnderstood + ")";
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace lumetra
