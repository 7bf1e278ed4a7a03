/*
 * Resolves an identity away from the main thread and brings the result back to finish, which hands
 * it to the owner or books another try. Each preparation takes a generation, which tells whether
 * its result is still current, and a token, which tells whether its resolver call is the latest.
 * Timers and completions carry these numbers with a weak pointer, so a callback that was overtaken
 * can tell. Timeouts and failures go through scheduleRetry, which leads back to prepare while the
 * owner has no server.
 */
#include "Receiver/WebCameraTLSIdentity.h"

#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/SerialQueue.h"
#include "WebCamera/TLSIdentityStore.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

WebCameraTLSIdentity::Resolution WebCameraTLSIdentity::resolveStandard() {
    auto store = TLSIdentityStore::standard();
    auto identity = store.loadOrGenerateIdentity();
    if (!identity) {
        return {std::nullopt, identity.error().description(), false, std::nullopt};
    }
    return {TLSServerIdentity{identity->certificatePEM, identity->keyPEM}, std::nullopt, false,
            TLSIdentityStore::spkiSHA256OfPEM(identity->certificatePEM)};
}

WebCameraTLSIdentity::WebCameraTLSIdentity(std::shared_ptr<MainQueue> mainQueue, Owner owner)
    : mainQueue_(std::move(mainQueue)), owner_(std::move(owner)) {}

void WebCameraTLSIdentity::prepare() {
    if (running_) {
        return;
    }
    // A timeout clears running_ while the resolver may still be working, so this second flag is
    // what holds back another call.
    if (resolverInFlight_) {
        scheduleRetry();
        return;
    }
    const auto generation = ++generation_;
    const auto delay = deadlineScheduler ? deadlineScheduler
                                         : Delay([queue = mainQueue_](double seconds, auto action) {
                                               queue->postAfter(seconds, std::move(action));
                                           });
    const std::weak_ptr<WebCameraTLSIdentity*> weak = alive_;
    // Acts only while its own preparation is the current one and still running; a finished or
    // replaced one is left alone.
    delay(deadline, [weak, generation] {
        const auto alive = weak.lock();
        if (!alive || (*alive)->generation_ != generation || !(*alive)->running_) {
            return;
        }
        auto* self = *alive;
        // Moving the generation on marks the outstanding result as late: if preparation 3 times
        // out, the count becomes 4 and finish receives 3.
        ++self->generation_;
        self->running_ = false;
        self->needsRerun_ = false;
        self->failure_ = "TLS identity timed out";
        Log::webcam.error(
            "[WebCamera] WebCamera TLS identity preparation timed out; retry scheduled");
        self->scheduleRetry();
        self->owner_.signalChanges();
    });
    resolverInFlight_ = true;
    const auto token = ++resolverToken_;
    // Checked by token because the timeout has already changed the generation by now. With the
    // deadline of 20 this fires at 40 s; it only clears the flag and does not stop the resolver.
    delay(2 * deadline, [weak, token] {
        const auto alive = weak.lock();
        if (alive && (*alive)->resolverToken_ == token && (*alive)->resolverInFlight_) {
            (*alive)->resolverInFlight_ = false;
            Log::webcam.error(
                "[WebCamera] WebCamera TLS resolver stuck past 2x the deadline; resetting so a "
                "retry can proceed");
        }
    });
    // Set before the runner is called: a runner that completes at once reaches finish inside that
    // call, and setting the flag afterwards would leave it true for good.
    running_ = true;
    auto completion = [weak, generation, token](Resolution result) {
        if (const auto alive = weak.lock()) {
            (*alive)->finish(generation, token, std::move(result));
        }
    };
    if (runner) {
        runner(resolver, std::move(completion));
        return;
    }
    // One queue for every resolution, never destroyed: a queue owned by its own task could
    // drop its last reference on its own thread, which cannot join itself.
    static SerialQueue* const resolverQueue = new SerialQueue("lumetra.webcam.tls-resolver");
    // The task takes copies of the resolver and the queue pointer, so it never touches this object
    // from the worker thread.
    resolverQueue->async([resolver = resolver, mainQueue = mainQueue_,
                          completion = std::move(completion)]() mutable {
        auto result = resolver();
        mainQueue->post([completion = std::move(completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
    });
}

void WebCameraTLSIdentity::finish(std::uint64_t generation, std::uint64_t token,
                                  Resolution result) {
    // An older call that ends late must not clear the flag of a newer one.
    if (token == resolverToken_) {
        resolverInFlight_ = false;
    }
    // A late result counts only with no server, nothing running and no newer call. After a first
    // timeout at 20 s, the retry at 25 s finds the resolver in flight and only books another, so a
    // result at 30 s is still taken.
    if (generation != generation_) {
        if (owner_.hasServer() || running_ || token != resolverToken_) {
            return;
        }
        Log::webcam.notice("[WebCamera] Late TLS resolver result honoured while still waiting");
    }
    running_ = false;
    // The result in hand is dropped, whether good or bad. running_ is already false here, without
    // which prepare would return at once.
    if (needsRerun_) {
        needsRerun_ = false;
        Log::webcam.notice("[WebCamera] Network changed during TLS preparation; preparing again");
        if (!owner_.hasServer()) {
            prepare();
        }
        return;
    }
    if (result.identity || result.allowsPlainHTTP) {
        // While the listener cannot bind, a good identity does not end the trouble: the failure
        // stays shown and the delays keep growing until listenerReady.
        if (!bindFailing_) {
            failure_.reset();
            retryAttempt_ = 0;
        }
        bool pinsChanged = false;
        if (result.identity) {
            const auto made = TLSIdentityStore::certificateSHA256Fingerprint(
                {result.identity->certificatePEM, result.identity->keyPEM});
            // Compared before the new values are stored. The pins are empty after forgetPins, so
            // the same certificate then counts as changed too.
            pinsChanged = made != fingerprint || result.spki != spki;
            fingerprint = made;
            spki = result.spki;
        }
        allowsPlainHTTP_ = result.allowsPlainHTTP;
        // The pins and the plain HTTP flag are set by now, so the owner can read them from within
        // ready.
        owner_.ready(std::move(result.identity), pinsChanged);
        return;
    }
    failure_ = result.errorDescription.value_or("TLS identity unavailable");
    forgetPins();
    owner_.unavailable();
    Log::webcam.error(
        "[WebCamera] WebCamera TLS identity unavailable; web camera server stays down: {}",
        *failure_);
    scheduleRetry();
    owner_.signalChanges();
}

// The request is noted only during a preparation; finish uses it up and a timeout drops it.
bool WebCameraTLSIdentity::rerunIfRunning() {
    if (running_) {
        needsRerun_ = true;
    }
    return running_;
}

void WebCameraTLSIdentity::scheduleRetry() {
    if (retryScheduled_) {
        return;
    }
    retryScheduled_ = true;
    // Attempt 0 waits 5 s and attempt 3 waits 40 s; attempt 4 would give 80 and is cut to 60. The
    // exponent stops at 10 while the counter runs on.
    const int attempt = std::clamp(retryAttempt_, 0, 10);
    const double delay = std::min(5.0 * std::pow(2.0, attempt), 60.0);
    ++retryAttempt_;
    auto action = [weak = std::weak_ptr<WebCameraTLSIdentity*>(alive_)] {
        const auto alive = weak.lock();
        if (!alive) {
            return;
        }
        auto* self = *alive;
        // Cleared before prepare, which may need to book the next retry itself when a resolver is
        // in flight.
        self->retryScheduled_ = false;
        if (!self->owner_.hasServer()) {
            self->prepare();
        }
    };
    if (retryScheduler) {
        retryScheduler(delay, std::move(action));
    } else {
        mainQueue_->postAfter(delay, std::move(action));
    }
}

void WebCameraTLSIdentity::listenerFailed(const std::string& reason) {
    Log::webcam.error("[WebCamera] WebCamera listener failed, retrying with backoff: {}", reason);
    bindFailing_ = true;
    failure_ = reason;
    forgetPins();
}

void WebCameraTLSIdentity::listenerReady() {
    bindFailing_ = false;
    failure_.reset();
    retryAttempt_ = 0;
}

void WebCameraTLSIdentity::forgetPins() {
    fingerprint.reset();
    spki.reset();
}

}  // namespace lumetra
