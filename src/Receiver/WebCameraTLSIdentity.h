#pragma once

#include "Platform/Net/NetError.h"
#include "Platform/Runtime/MainQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumetra {

// The web-camera server's TLS identity: its preparation off the main thread (one at a time,
// given up after the deadline, a resolver stuck past twice the deadline forgotten, a late result
// honoured while nothing newer started, one under way when the network changed run again), the
// retries while there is none (5, 10, 20, 40, then 60 s, one pending at most), the failure shown,
// and the certificate fingerprint and SPKI pin of the identity the server has. The server itself
// is its owner's. Main thread only.
class WebCameraTLSIdentity {
public:
    struct Resolution {
        std::optional<TLSServerIdentity> identity;
        std::optional<std::string> errorDescription;
        bool allowsPlainHTTP = false;
        std::optional<std::string> spki;
    };
    using Delay = std::function<void(double seconds, std::function<void()> action)>;
    // Runs the resolver once off the main thread and hands its result to the completion there.
    using ResolverRunner = std::function<void(std::function<Resolution()> resolver,
                                              std::function<void(Resolution)> completion)>;

    // What the owner of the server is asked and told.
    struct Owner {
        // Whether the server exists: a retry then prepares nothing, a late result is dropped.
        std::function<bool()> hasServer;
        // An identity is ready (or plain HTTP allowed): the owner makes and starts its server.
        // pinsChanged: the fingerprint or the pin is not the one before.
        std::function<void(std::optional<TLSServerIdentity> identity, bool pinsChanged)> ready;
        // There is none: the pins were dropped.
        std::function<void()> unavailable;
        // Runs before a value shown changes.
        std::function<void()> signalChanges;
    };

    // The identity of the "WebCamera" folder of the data folder, with its SPKI pin.
    static Resolution resolveStandard();

    WebCameraTLSIdentity(std::shared_ptr<MainQueue> mainQueue, Owner owner);
    WebCameraTLSIdentity(const WebCameraTLSIdentity&) = delete;
    WebCameraTLSIdentity& operator=(const WebCameraTLSIdentity&) = delete;

    // One preparation unless one runs; while a resolver is still in flight, a retry instead.
    void prepare();
    // The network changed: true when a preparation is under way, which then runs again once it
    // ends.
    bool rerunIfRunning();
    // One retry at most pending.
    void scheduleRetry();
    // The server's listener failed: the failure shows and the pins go.
    void listenerFailed(const std::string& reason);
    // The listener is ready: a bind failure and its retries are over.
    void listenerReady();
    void forgetPins();

    bool running() const { return running_; }
    bool rerunPending() const { return needsRerun_; }
    bool resolverInFlight() const { return resolverInFlight_; }
    const std::optional<std::string>& failure() const { return failure_; }
    bool bindFailing() const { return bindFailing_; }
    int retryAttempt() const { return retryAttempt_; }
    bool retryScheduled() const { return retryScheduled_; }
    bool allowsPlainHTTP() const { return allowsPlainHTTP_; }

    // The pins of the identity the server has; none while there is none.
    std::optional<std::string> fingerprint;
    std::optional<std::string> spki;

    std::function<Resolution()> resolver = &resolveStandard;
    // A queue of its own unless set.
    ResolverRunner runner;
    double deadline = 20;
    // The main queue's delays unless set.
    Delay deadlineScheduler;
    Delay retryScheduler;

private:
    void finish(std::uint64_t generation, std::uint64_t token, Resolution result);

    std::shared_ptr<MainQueue> mainQueue_;
    Owner owner_;
    std::uint64_t generation_ = 0;
    bool running_ = false;
    bool needsRerun_ = false;
    bool resolverInFlight_ = false;
    std::uint64_t resolverToken_ = 0;
    bool allowsPlainHTTP_ = false;
    std::optional<std::string> failure_;
    bool bindFailing_ = false;
    int retryAttempt_ = 0;
    bool retryScheduled_ = false;
    // Held weakly by the timers and the resolver's completion, which do nothing once it is gone.
    std::shared_ptr<WebCameraTLSIdentity*> alive_ = std::make_shared<WebCameraTLSIdentity*>(this);
};

}  // namespace lumetra
