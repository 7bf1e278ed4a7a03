/*
 * Builds and supervises the web camera server and trades pairing codes for room credentials.
 * Preparation starts with the TLS identity, whose ready callback creates the server and starts it
 * in running mode. Listener reports, pairing requests and token renewals are posted to the main
 * queue before they touch receiver state. When the link's data may have changed, the pairing code
 * is refreshed, which also publishes the change and rewrites the developer dump.
 */
#include "Receiver/RoomReceiver.h"

#include "Diagnostics/EventLog.h"
#include "Persistence/AppStorage.h"
#include "WebCamera/WebCameraServer.h"

#include <cstdlib>

namespace lumetra {

namespace {

// Copies the value out of the environment; a variable that is set but empty gives an empty string,
// not nullopt.
std::optional<std::string> environmentValue(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

// --- Reads of the server ---

bool RoomReceiver::webCameraIsRunning() const {
    return webCameraServer && webCameraServer->isRunning();
}

// Prefers the port the server reports it is listening on and falls back to the configured one, so
// links can be built before the server is up.
std::uint16_t RoomReceiver::webCameraPort() const {
    if (webCameraServer) {
        if (const auto port = webCameraServer->listeningPort()) {
            return *port;
        }
    }
    return webCameraListenPort;
}

std::optional<std::string> RoomReceiver::webCameraStartFailureReason() const {
    return webCameraServer ? webCameraServer->failureReason() : std::nullopt;
}

std::string RoomReceiver::webCameraListenerState() const {
    return webCameraServer ? webCameraServer->listenerState() : "not started";
}

// --- Preparation ---

void RoomReceiver::prepareWebCameraServerIfNeeded() {
    // An existing server is started only in running mode. Without one, only TLS is prepared here,
    // and the ready callback in webCameraTLSOwner makes the server later.
    if (webCameraServer) {
        if (mode_ == Mode::running) {
            webCameraServer->start();
        }
        return;
    }
    webCameraTLS_.prepare();
}

// The callbacks capture this directly, so whatever keeps the returned owner must not call it after
// the receiver is destroyed.
WebCameraTLSIdentity::Owner RoomReceiver::webCameraTLSOwner() {
    return {.hasServer = [this] { return webCameraServer != nullptr; },
            .ready =
                [this](std::optional<TLSServerIdentity> identity, bool pinsChanged) {
                    if (pinsChanged) {
                        refreshPairingQR(false, false);
                    }
                    webCameraServer = makeWebCameraServer(std::move(identity));
                    if (mode_ == Mode::running) {
                        webCameraServer->start();
                    }
                    publishChange();
                },
            .unavailable = [this] { refreshPairingQR(false, false); },
            .signalChanges = [this] { publishChange(); }};
}

std::shared_ptr<WebCameraServer> RoomReceiver::makeWebCameraServer(
    std::optional<TLSServerIdentity> identity) {
    // The server belongs to the receiver, so its callbacks hold the receiver weakly; a strong
    // pointer here would form a cycle and keep both alive.
    std::weak_ptr<RoomReceiver> weak = weak_from_this();
    const auto mainQueue = mainQueue_;
    WebCameraServer::Configuration configuration;
    configuration.port = webCameraListenPort;
    configuration.resourceRoot =
        webCameraResourceRoot ? webCameraResourceRoot : WebCameraServer::defaultResourceRoot();
    configuration.iconFile = WebCameraServer::defaultIconFile();
    configuration.identity = std::move(identity);
    const auto keys = credentials();
    configuration.apiKey = keys.apiKey;
    configuration.apiSecret = keys.apiSecret;
    configuration.room = roomName;
    // Unlike the callbacks below, this one answers on the calling thread without going through the
    // main queue; a receiver that is gone counts as inactive.
    configuration.isReceiverActive = [weak] {
        auto self = weak.lock();
        return self && self->webCameraActivity.isActive();
    };
    configuration.joinSecret = pairingQR_.joinSecretBox();
    configuration.admitClient =
        makeWebAdmission(store, pairingQR_.joinSecretBox(), weak, mainQueue);
    // The completion runs in either case: a request that outlives the receiver is answered as
    // invalid instead of being left open.
    configuration.pairExchange = [weak, mainQueue](std::string code, auto completion) {
        mainQueue->post([weak, code = std::move(code), completion = std::move(completion)] {
            auto self = weak.lock();
            completion(self ? self->pairingExchangeOutcome(code)
                            : PairingExchange::Outcome::invalid());
        });
    };
    // The same pattern as the pairing exchange, but the inner lambda is mutable because the
    // completion is moved on into the renewal.
    configuration.renewer = [weak, mainQueue](std::string bearer, bool rejoin, auto completion) {
        mainQueue->post([weak, bearer = std::move(bearer), rejoin,
                         completion = std::move(completion)]() mutable {
            auto self = weak.lock();
            if (!self) {
                completion(std::unexpected("receiver is gone"));
                return;
            }
            self->tokens_.renewEvictingStale(bearer, rejoin, std::move(completion));
        });
    };
    configuration.limits =
        WebCameraServer::Limits::forApp(&environmentValue, webCameraProductionBuild, *eventLog_);
    configuration.deadlineScheduler = WebCameraDeadlines::live();
    configuration.scope = webCameraListenScope;
    configuration.relayUpstreamPort = roomPort;
    configuration.eventLog = eventLog_;
    auto server = WebCameraServer::make(std::move(configuration));
    // A raw pointer that serves as an identity tag: webCameraListenerStateChanged compares it with
    // the current server and does not dereference it.
    const WebCameraServer* reporting = server.get();
    server->setOnListenerState([weak, mainQueue, reporting](std::optional<std::string> reason) {
        mainQueue->post([weak, reporting, reason = std::move(reason)] {
            if (auto self = weak.lock()) {
                self->webCameraListenerStateChanged(reporting, reason);
            }
        });
    });
    server->setOnInbound([weak, mainQueue](std::chrono::system_clock::time_point at) {
        mainQueue->post([weak, at] {
            if (auto self = weak.lock()) {
                self->noteInboundContact(at);
            }
        });
    });
    return server;
}

void RoomReceiver::webCameraListenerStateChanged(const WebCameraServer* server,
                                                 std::optional<std::string> reason) {
    // Reports arrive through the queue, so one from a server that has since been stopped or
    // replaced can still turn up and must not affect its successor.
    if (!webCameraServer || webCameraServer.get() != server) {
        return;
    }
    // A reason means the listener failed. The server is dropped before the retry is scheduled,
    // because prepareWebCameraServerIfNeeded goes back through TLS only when no server is left.
    if (reason) {
        webCameraTLS_.listenerFailed(*reason);
        refreshPairingQR(false, false);
        webCameraServer->stop();
        webCameraServer.reset();
        webCameraTLS_.scheduleRetry();
    } else if (webCameraTLS_.bindFailing() || pairingQR_.port() != webCameraPort()) {
        // The link carries the port: if it was built for 8080 and the server now listens on 8081,
        // it is rebuilt. A recovery on the same port keeps the present code.
        if (pairingQR_.port() != webCameraPort()) {
            refreshPairingQR(false, false);
        }
        webCameraTLS_.listenerReady();
    }
    publishChange();
    writeDevPairingDump();
}

// --- The pairing code ---

void RoomReceiver::refreshPairingQR(bool rotateWebSecret, bool revokingWebSecret) {
    // Read again on each refresh, so that the identity handed out by pairingExchangeOutcome is the
    // one the store holds as pending now.
    pendingSlotIdentity_ = store->pendingIdentity();
    std::optional<PairingQR::LinkTarget> target;
    // A link needs a network and a non-empty fingerprint. Otherwise the refresh runs with an empty
    // target.
    if (hasNetwork() && webCameraTLS_.fingerprint && !webCameraTLS_.fingerprint->empty()) {
        target = PairingQR::LinkTarget{lanIP(), webCameraPort(), *webCameraTLS_.fingerprint,
                                       webCameraTLS_.spki};
    }
    pairingQR_.refresh(now(), target, rotateWebSecret, revokingWebSecret);
    publishChange();
    writeDevPairingDump();
}

PairingExchange::Outcome RoomReceiver::pairingExchangeOutcome(const std::string& code) {
    // These checks come before take, so a request that cannot be answered does not use up the
    // code.
    if (mode_ != Mode::running || !hasNetwork() || !webCameraTLS_.fingerprint || code.empty()) {
        return PairingExchange::Outcome::invalid();
    }
    const auto match = pairingQR_.take(code, now());
    if (match == PairingCodes::Match::current) {
        // A copy, because refreshPairingQR below overwrites pendingSlotIdentity_ while this
        // identity is still in use.
        const std::string identity = pendingSlotIdentity_;
        const auto port = webCameraPort();
        PairingExchange::Payload payload{
            .host = bonjourHost(),
            .ip = lanIP(),
            .port = port,
            .room = roomName,
            .identity = identity,
            .token = tokens_.mint(identity, true, false),
            .wsUrl = "wss://" + lanIP() + ":" + std::to_string(port) + "/rtc",
            .fp = PairingCodes::fingerprintText(*webCameraTLS_.fingerprint),
            .spki = webCameraTLS_.spki};
        eventLog_->record("pairing", "pairing code consumed for " + identity);
        // The slot is reserved before the refresh, which then reads the pending identity as it
        // stands after the reservation.
        store->reserve(identity);
        refreshPairingQR(false, false);
        return PairingExchange::Outcome::paired(std::move(payload));
    }
    if (match == PairingCodes::Match::alreadyUsed) {
        eventLog_->record("pairing", "pairing refused: code already used");
        return PairingExchange::Outcome::alreadyUsed();
    }
    return PairingExchange::Outcome::invalid();
}

}  // namespace lumetra
