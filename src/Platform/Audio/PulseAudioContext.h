#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct pa_context;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace lumetra {

// One connection to the sound server on a threaded main loop of its own. The connection is made
// in the background at construction (the server from PULSE_SERVER, else the session's). All pa_
// calls on context() happen inside withLock or on the loop's thread (in pulse callbacks, which
// already hold the lock). Thread safe.
class PulseAudioContext {
public:
    // The wait before a lost connection is made again (keepConnected): doubled after each
    // failed attempt, at most the second.
    static constexpr double firstReconnectDelay = 0.5;  // seconds
    static constexpr double maxReconnectDelay = 8;

    explicit PulseAudioContext(std::string applicationName);
    ~PulseAudioContext();
    PulseAudioContext(const PulseAudioContext&) = delete;
    PulseAudioContext& operator=(const PulseAudioContext&) = delete;

    // Runs body under the loop's lock; never from a pulse callback.
    void withLock(const std::function<void()>& body);

    // Runs ready(context) on the loop's thread once the connection is up, or failed(reason) if
    // it cannot be made or is lost before. Call under the lock or from a pulse callback.
    void whenReady(std::function<void(pa_context*)> ready,
                   std::function<void(const std::string&)> failed);

    // From now on a lost connection is made again after a back-off, without waiting for a
    // request, and ready runs on the loop's thread for every context that becomes ready (the
    // current one too, when it is). Call under the lock, once.
    void keepConnected(std::function<void(pa_context*)> ready);

    // Stops the loop's thread: no callback runs after it returns. Owners whose callbacks refer
    // to their own members call it first thing in their destructor. Not under the lock.
    void shutdown();

    pa_context* context() const { return context_; }
    // Goes up each time a new context replaces the old one (a server restart). Loop lock.
    unsigned generation() const { return generation_; }
    std::string lastError() const;

private:
    void connect();
    static void stateCallback(pa_context* context, void* self);
    void settleWaiters();
    void noteOutage(const std::string& reason);
    void scheduleReconnect();
    void cancelReconnect();

    std::string applicationName_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    unsigned generation_ = 0;
    struct Waiter {
        std::function<void(pa_context*)> ready;
        std::function<void(const std::string&)> failed;
    };
    std::vector<Waiter> waiters_;
    std::string failure_;
    bool stopped_ = false;
    // Set when a failure has been logged; the next ready connection ends the outage.
    bool inOutage_ = false;
    std::function<void(pa_context*)> everyReady_;
    pa_time_event* reconnect_ = nullptr;
    double reconnectDelay_ = firstReconnectDelay;
};

}  // namespace lumetra
