#include "Receiver/RoomReceiver.h"

#include "Diagnostics/EventLog.h"
#include "Pairing/QRGenerator.h"
#include "Pairing/WebJoinSecret.h"
#include "Persistence/AppStorage.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/SerialQueue.h"
#include "WebCamera/TLSIdentityStore.h"
#include "WebCamera/WebCameraServer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lumetra {

namespace {

constexpr int pairingQRSize = 320;

std::optional<std::string> environmentValue(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

// --- Reads of the server ---

bool RoomReceiver::webCameraIsRunning() const {
    return webCameraServer && webCameraServer->isRunning();
}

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

RoomReceiver::WebCameraTLSResolution RoomReceiver::resolveWebCameraTLSIdentity() {
    auto store = TLSIdentityStore::standard();
    auto identity = store.loadOrGenerateIdentity();
    if (!identity) {
        return {std::nullopt, identity.error().description(), false, std::nullopt};
    }
    return {TLSServerIdentity{identity->certificatePEM, identity->keyPEM}, std::nullopt, false,
            TLSIdentityStore::spkiSHA256OfPEM(identity->certificatePEM)};
}

void RoomReceiver::prepareWebCameraServerIfNeeded() {
    if (webCameraServer) {
        if (mode_ == Mode::running) {
            webCameraServer->start();
        }
        return;
    }
    if (webCameraPreparationRunning) {
        return;
    }
    if (webCameraResolverInFlight) {
        scheduleWebCameraTLSRetry();
        return;
    }
    const auto generation = ++webCameraPreparationGeneration;
    const auto delay = webCameraDeadlineScheduler
                           ? webCameraDeadlineScheduler
                           : WebCameraDelay([queue = mainQueue_](double seconds, auto action) {
                                 queue->postAfter(seconds, std::move(action));
                             });
    std::weak_ptr<RoomReceiver> weak = weak_from_this();
    delay(webCameraPreparationDeadline, [weak, generation] {
        auto self = weak.lock();
        if (!self || self->webCameraPreparationGeneration != generation ||
            !self->webCameraPreparationRunning) {
            return;
        }
        ++self->webCameraPreparationGeneration;
        self->webCameraPreparationRunning = false;
        self->webCameraPreparationNeedsRerun = false;
        self->webCameraTLSFailure = "TLS identity timed out";
        Log::webcam.error(
            "[WebCamera] WebCamera TLS identity preparation timed out; retry scheduled");
        self->scheduleWebCameraTLSRetry();
        self->publishChange();
    });
    webCameraResolverInFlight = true;
    const auto token = ++webCameraResolverToken;
    delay(2 * webCameraPreparationDeadline, [weak, token] {
        auto self = weak.lock();
        if (self && self->webCameraResolverToken == token && self->webCameraResolverInFlight) {
            self->webCameraResolverInFlight = false;
            Log::webcam.error(
                "[WebCamera] WebCamera TLS resolver stuck past 2x the deadline; resetting so a "
                "retry can proceed");
        }
    });
    webCameraPreparationRunning = true;
    auto completion = [weak, generation, token](WebCameraTLSResolution result) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (token == self->webCameraResolverToken) {
            self->webCameraResolverInFlight = false;
        }
        if (generation != self->webCameraPreparationGeneration) {
            if (self->webCameraServer || self->webCameraPreparationRunning ||
                token != self->webCameraResolverToken) {
                return;
            }
            Log::webcam.notice("[WebCamera] Late TLS resolver result honoured while still waiting");
        }
        self->webCameraPreparationRunning = false;
        if (self->webCameraPreparationNeedsRerun) {
            self->webCameraPreparationNeedsRerun = false;
            Log::webcam.notice(
                "[WebCamera] Network changed during TLS preparation; preparing again");
            if (!self->webCameraServer) {
                self->prepareWebCameraServerIfNeeded();
            }
            return;
        }
        if (result.identity || result.allowsPlainHTTP) {
            if (!self->webCameraBindFailing) {
                self->webCameraTLSFailure.reset();
                self->webCameraTLSRetryAttempt = 0;
            }
            if (result.identity) {
                const auto fingerprint = TLSIdentityStore::certificateSHA256Fingerprint(
                    {result.identity->certificatePEM, result.identity->keyPEM});
                const bool changed = fingerprint != self->webCameraCertificateFingerprint ||
                                     result.spki != self->webCameraSPKI;
                self->webCameraCertificateFingerprint = fingerprint;
                self->webCameraSPKI = result.spki;
                if (changed) {
                    self->refreshPairingQR(false, false);
                }
            }
            self->webCameraAllowsPlainHTTPFlag = result.allowsPlainHTTP;
            self->webCameraServer = self->makeWebCameraServer(std::move(result.identity));
            if (self->mode_ == Mode::running) {
                self->webCameraServer->start();
            }
            self->publishChange();
            return;
        }
        self->webCameraTLSFailure = result.errorDescription.value_or("TLS identity unavailable");
        self->webCameraCertificateFingerprint.reset();
        self->webCameraSPKI.reset();
        self->refreshPairingQR(false, false);
        Log::webcam.error(
            "[WebCamera] WebCamera TLS identity unavailable; web camera server stays down: {}",
            *self->webCameraTLSFailure);
        self->scheduleWebCameraTLSRetry();
        self->publishChange();
    };
    if (webCameraResolverRunner) {
        webCameraResolverRunner(webCameraTLSResolver, std::move(completion));
        return;
    }
    // One queue for every resolution, never destroyed: a queue owned by its own task could
    // drop its last reference on its own thread, which cannot join itself.
    static SerialQueue* const resolverQueue = new SerialQueue("lumetra.webcam.tls-resolver");
    resolverQueue->async([resolver = webCameraTLSResolver, mainQueue = mainQueue_,
                          completion = std::move(completion)]() mutable {
        auto result = resolver();
        mainQueue->post([completion = std::move(completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
    });
}

std::shared_ptr<WebCameraServer> RoomReceiver::makeWebCameraServer(
    std::optional<TLSServerIdentity> identity) {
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
    configuration.isReceiverActive = [weak] {
        auto self = weak.lock();
        return self && self->webCameraActivity.isActive();
    };
    configuration.joinSecret = webJoinSecretBox;
    configuration.admitClient = makeWebAdmission(store, webJoinSecretBox, weak, mainQueue);
    configuration.pairExchange = [weak, mainQueue](std::string code, auto completion) {
        mainQueue->post([weak, code = std::move(code), completion = std::move(completion)] {
            auto self = weak.lock();
            completion(self ? self->pairingExchangeOutcome(code)
                            : PairingExchange::Outcome::invalid());
        });
    };
    configuration.renewer = [weak, mainQueue](std::string bearer, bool rejoin, auto completion) {
        mainQueue->post([weak, bearer = std::move(bearer), rejoin,
                         completion = std::move(completion)]() mutable {
            auto self = weak.lock();
            if (!self) {
                completion(std::unexpected("receiver is gone"));
                return;
            }
            self->renewPairingTokenEvictingStale(bearer, rejoin, std::move(completion));
        });
    };
    configuration.limits =
        WebCameraServer::Limits::forApp(&environmentValue, webCameraProductionBuild, *eventLog_);
    configuration.deadlineScheduler = WebCameraDeadlines::live();
    configuration.scope = webCameraListenScope;
    configuration.relayUpstreamPort = roomPort;
    configuration.eventLog = eventLog_;
    auto server = WebCameraServer::make(std::move(configuration));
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

void RoomReceiver::scheduleWebCameraTLSRetry() {
    if (webCameraTLSRetryScheduled) {
        return;
    }
    webCameraTLSRetryScheduled = true;
    const int attempt = std::clamp(webCameraTLSRetryAttempt, 0, 10);
    const double delay = std::min(5.0 * std::pow(2.0, attempt), 60.0);
    ++webCameraTLSRetryAttempt;
    std::weak_ptr<RoomReceiver> weak = weak_from_this();
    auto action = [weak] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        self->webCameraTLSRetryScheduled = false;
        if (!self->webCameraServer) {
            self->prepareWebCameraServerIfNeeded();
        }
    };
    if (webCameraRetryScheduler) {
        webCameraRetryScheduler(delay, std::move(action));
    } else {
        mainQueue_->postAfter(delay, std::move(action));
    }
}

void RoomReceiver::webCameraListenerStateChanged(const WebCameraServer* server,
                                                 std::optional<std::string> reason) {
    if (!webCameraServer || webCameraServer.get() != server) {
        return;
    }
    if (reason) {
        Log::webcam.error("[WebCamera] WebCamera listener failed, retrying with backoff: {}",
                          *reason);
        webCameraBindFailing = true;
        webCameraTLSFailure = *reason;
        webCameraCertificateFingerprint.reset();
        webCameraSPKI.reset();
        refreshPairingQR(false, false);
        webCameraServer->stop();
        webCameraServer.reset();
        scheduleWebCameraTLSRetry();
    } else if (webCameraBindFailing || pairingQRPort != webCameraPort()) {
        if (pairingQRPort != webCameraPort()) {
            refreshPairingQR(false, false);
        }
        webCameraBindFailing = false;
        webCameraTLSFailure.reset();
        webCameraTLSRetryAttempt = 0;
    }
    publishChange();
    writeDevPairingDump();
}

// --- The pairing code ---

void RoomReceiver::refreshPairingQR(bool rotateWebSecret, bool revokingWebSecret) {
    pendingSlotIdentity_ = store->pendingIdentity();
    pairingCodes_.issue(now());
    if (!webJoinSecretBox) {
        webJoinSecretBox = std::make_shared<WebJoinSecret>();
        webJoinSecret = webJoinSecretBox->value();
    }
    if (rotateWebSecret) {
        webJoinSecret = webJoinSecretBox->rotate(revokingWebSecret);
    }
    std::optional<std::string> link;
    if (hasNetwork() && webCameraCertificateFingerprint &&
        !webCameraCertificateFingerprint->empty()) {
        link = PairingCodes::link(lanIP(), webCameraPort(), pairingCode,
                                  *webCameraCertificateFingerprint, webCameraSPKI);
    }
    if (link) {
        pairingURL = link;
        pairingQRPort = webCameraPort();
        pairingQR = QRGenerator::make(*link, pairingQRSize);
    } else {
        pairingURL.reset();
        pairingQR.reset();
    }
    schedulePairingRefresh();
    publishChange();
    writeDevPairingDump();
}

void RoomReceiver::schedulePairingRefresh() {
    pairingRefreshTimer.reset();
    const double delay = pairingCodes_.refreshDelay(now());
    std::weak_ptr<RoomReceiver> weak = weak_from_this();
    pairingRefreshTimer = mainQueue_->scheduleOnce(delay, [weak] {
        if (auto self = weak.lock()) {
            self->refreshPairingQR(true, false);
        }
    });
}

PairingExchange::Outcome RoomReceiver::pairingExchangeOutcome(const std::string& code) {
    if (mode_ != Mode::running || !hasNetwork() || !webCameraCertificateFingerprint ||
        code.empty()) {
        return PairingExchange::Outcome::invalid();
    }
    const auto match = pairingCodes_.take(code, now());
    if (match == PairingCodes::Match::current) {
        const std::string identity = pendingSlotIdentity_;
        const auto port = webCameraPort();
        PairingExchange::Payload payload{
            .host = bonjourHost(),
            .ip = lanIP(),
            .port = port,
            .room = roomName,
            .identity = identity,
            .token = mintToken(identity, true, false),
            .wsUrl = "wss://" + lanIP() + ":" + std::to_string(port) + "/rtc",
            .fp = PairingCodes::fingerprintText(*webCameraCertificateFingerprint),
            .spki = webCameraSPKI};
        eventLog_->record("pairing", "pairing code consumed for " + identity);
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
