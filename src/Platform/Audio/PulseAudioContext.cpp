/*
 * Keeps a client context for the sound server on a threaded PulseAudio main loop and hands it to
 * callers once it is ready. connect() replaces any old context with a new one, whose state changes
 * reach stateCallback; that answers queued requests and, after keepConnected, arms a timer that
 * calls connect() again. The loop's lock guards the context, the waiters and the timer, except in
 * construction and destruction, when the loop's thread is not running. Without a loop, requests
 * fail at once with the stored reason.
 */
#include "Platform/Audio/PulseAudioContext.h"

#include "Platform/Runtime/Log.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop-api.h>
#include <pulse/rtclock.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>

namespace lumetra {

PulseAudioContext::PulseAudioContext(std::string applicationName)
    : applicationName_(std::move(applicationName)) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) {
        failure_ = "could not create the sound server loop";
        return;
    }
    // No lock is needed yet: the loop's thread starts only after this, so nothing else can touch
    // the context.
    connect();
    pa_threaded_mainloop_set_name(loop_, "lumetra.pulse");
    pa_threaded_mainloop_start(loop_);
}

void PulseAudioContext::connect() {
    cancelReconnect();
    if (context_ != nullptr) {
        // Disconnecting puts the old context in the terminated state. With its callback still set,
        // that would run stateCallback and fail waiters that are meant for the new context.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    failure_.clear();
    ++generation_;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), applicationName_.c_str());
    if (context_ == nullptr) {
        failure_ = "could not create the sound server context";
        return;
    }
    pa_context_set_state_callback(context_, &PulseAudioContext::stateCallback, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        failure_ = pa_strerror(pa_context_errno(context_));
        noteOutage(failure_);
    }
}

void PulseAudioContext::noteOutage(const std::string& reason) {
    // Once per outage: a server that stays away is asked again and again.
    if (!inOutage_) {
        inOutage_ = true;
        Log::audio.error("[PulseAudio] no connection to the sound server: {}", reason);
    }
}

void PulseAudioContext::shutdown() {
    if (loop_ != nullptr && !stopped_) {
        // Stopping joins the loop's thread, so a caller holding the lock would deadlock. The flag
        // lets the destructor come here again after an owner has already called it.
        stopped_ = true;
        pa_threaded_mainloop_stop(loop_);
    }
}

PulseAudioContext::~PulseAudioContext() {
    shutdown();
    // The timer and the context both hang on the loop's API, so they go before the loop is freed.
    cancelReconnect();
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_ != nullptr) {
        pa_threaded_mainloop_free(loop_);
    }
}

void PulseAudioContext::withLock(const std::function<void()>& body) {
    if (loop_ == nullptr) {
        body();
        return;
    }
    pa_threaded_mainloop_lock(loop_);
    body();
    pa_threaded_mainloop_unlock(loop_);
}

std::string PulseAudioContext::lastError() const {
    // A reason stored by the constructor or connect() wins over the context's own error number;
    // connect() clears it at each new attempt.
    if (!failure_.empty()) {
        return failure_;
    }
    return context_ != nullptr ? pa_strerror(pa_context_errno(context_)) : "no context";
}

void PulseAudioContext::whenReady(std::function<void(pa_context*)> ready,
                                  std::function<void(const std::string&)> failed) {
    // Queued before connect() can run below, so that a state change raised there already finds the
    // request.
    waiters_.push_back({std::move(ready), std::move(failed)});
    if (loop_ == nullptr) {
        settleWaiters();
        return;
    }
    if (context_ == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
        connect();  // a lost server may be back: try once more for this request
    }
    const auto state = context_ != nullptr ? pa_context_get_state(context_) : PA_CONTEXT_FAILED;
    // A context still connecting needs nothing here, since stateCallback settles the request
    // later. If both that and the deferred call run, the second finds an empty list.
    if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) {
        // Settle from the loop's thread, as a state change would, so callers see one order.
        pa_mainloop_api_once(
            pa_threaded_mainloop_get_api(loop_),
            [](pa_mainloop_api*, void* self) {
                static_cast<PulseAudioContext*>(self)->settleWaiters();
            },
            this);
    }
}

void PulseAudioContext::keepConnected(std::function<void(pa_context*)> ready) {
    everyReady_ = std::move(ready);
    if (loop_ == nullptr) {
        return;
    }
    const auto state = context_ != nullptr ? pa_context_get_state(context_) : PA_CONTEXT_FAILED;
    // A ready context gets its call before this method returns, and a failed one gets a timer. One
    // still connecting needs neither: stateCallback reads everyReady_ when the outcome is known.
    if (state == PA_CONTEXT_READY) {
        everyReady_(context_);
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        scheduleReconnect();
    }
}

void PulseAudioContext::stateCallback(pa_context* context, void* data) {
    auto* self = static_cast<PulseAudioContext*>(data);
    const auto state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        self->inOutage_ = false;
        self->reconnectDelay_ = firstReconnectDelay;
        if (self->everyReady_) {
            self->everyReady_(context);
        }
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        self->noteOutage(pa_strerror(pa_context_errno(context)));
        if (self->everyReady_) {
            self->scheduleReconnect();
        }
    }
    self->settleWaiters();
}

void PulseAudioContext::scheduleReconnect() {
    if (reconnect_ != nullptr || context_ == nullptr) {
        return;
    }
    // The waits run 0.5, 1, 2, 4, 8 and then 8 seconds again, until a ready connection sets the
    // next one back to 0.5. The first is 500000 in PulseAudio's microseconds.
    const auto delay = pa_usec_t(reconnectDelay_ * PA_USEC_PER_SEC);
    reconnectDelay_ = std::min(reconnectDelay_ * 2, maxReconnectDelay);
    // The event belongs to the loop, not to the failed context it is made through.
    reconnect_ = pa_context_rttime_new(
        context_, pa_rtclock_now() + delay,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
            static_cast<PulseAudioContext*>(data)->connect();  // frees the event first
        },
        this);
}

void PulseAudioContext::cancelReconnect() {
    // connect() also arrives here from the timer's own callback. Without the reset to null, the
    // event would be freed twice and scheduleReconnect would never arm another.
    if (reconnect_ != nullptr) {
        pa_threaded_mainloop_get_api(loop_)->time_free(reconnect_);
        reconnect_ = nullptr;
    }
}

void PulseAudioContext::settleWaiters() {
    const auto state = context_ != nullptr ? pa_context_get_state(context_) : PA_CONTEXT_FAILED;
    if (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
        return;
    }
    // Taken out before any callback runs: one that calls whenReady then adds to the member list,
    // not to the vector being walked, and no waiter is answered twice.
    auto waiters = std::move(waiters_);
    waiters_.clear();
    if (state == PA_CONTEXT_READY) {
        for (auto& waiter : waiters) {
            waiter.ready(context_);
        }
        return;
    }
    const std::string reason = lastError();
    for (auto& waiter : waiters) {
        waiter.failed(reason);
    }
}

}  // namespace lumetra
