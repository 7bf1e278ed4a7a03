/*
 * Joins two connections into one byte pipe whose steps all run on a single queue. start() arms the
 * timers and opens the upstream; when that is ready the stored request head is written, and only
 * then does one pump per direction begin, each alternating a read with a write. Connection
 * callbacks hop onto the queue and hold the relay weakly, so one that arrives late finds it gone
 * or torn and does nothing. Failures, timeouts and ends of stream all lead to teardown(), which
 * acts once.
 */
#include "WebCamera/SignalingRelay.h"

#include "Platform/Net/ClientConnection.h"
#include "Platform/Net/IOQueue.h"
#include "Platform/Net/TCPClientConnection.h"
#include "Platform/Runtime/Log.h"
#include "RoomFront/SignalingFront.h"

#include <cstdio>

namespace lumetra {

namespace {
std::string seconds(double value) {
    // Written as a real number: 5 is "5.0".
    char buffer[32];
    // %g drops trailing zeros and keeps six significant digits, so 2.5 stays "2.5" while 5 comes
    // out as "5" and gets its ".0" below.
    std::snprintf(buffer, sizeof buffer, "%g", value);
    std::string text = buffer;
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}
}  // namespace

const std::vector<std::uint8_t>& SignalingRelay::upstreamUnavailableResponse() {
    // Built on the first call and shared afterwards. Content-Length counts the body "upstream
    // unavailable", 8 + 1 + 11 = 20 bytes, so a new text needs a new number.
    static const std::vector<std::uint8_t> bytes = [] {
        const std::string text =
            "HTTP/1.1 503 Service Unavailable\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 20\r\n"
            "Connection: close\r\n"
            "\r\n"
            "upstream unavailable";
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }();
    return bytes;
}

std::shared_ptr<SignalingRelay> SignalingRelay::make(std::shared_ptr<ClientConnection> downstream,
                                                     const std::string& upstreamHost,
                                                     std::uint16_t upstreamPort, IOQueue& queue,
                                                     double connectTimeout,
                                                     WebCameraDeadlineScheduler deadlineScheduler,
                                                     std::function<void()> onTeardown) {
    // Only creates the connection; it is opened in start(), once the handlers are in place.
    auto upstream = TCPClientConnection::make(
        queue,
        NetworkEndpoint{upstreamHost,
                        upstreamPort == 0 ? SignalingFront::defaultPort : upstreamPort},
        ConnectionParameters{});
    return make(std::move(downstream), std::move(upstream), queue, connectTimeout,
                std::move(deadlineScheduler), std::move(onTeardown));
}

std::shared_ptr<SignalingRelay> SignalingRelay::make(std::shared_ptr<ClientConnection> downstream,
                                                     std::shared_ptr<ClientConnection> upstream,
                                                     IOQueue& queue, double connectTimeout,
                                                     WebCameraDeadlineScheduler deadlineScheduler,
                                                     std::function<void()> onTeardown) {
    // The constructor is private, which rules out std::make_shared. The relay must be owned by a
    // shared_ptr before start(), since the callbacks get their weak pointers from
    // weak_from_this().
    std::shared_ptr<SignalingRelay> relay(new SignalingRelay());
    relay->downstream_ = std::move(downstream);
    relay->upstream_ = std::move(upstream);
    // Kept as a plain pointer that callbacks copy as well, so the queue has to outlive the relay
    // and any callback still pending.
    relay->queue_ = &queue;
    relay->connectTimeout_ = connectTimeout;
    relay->deadlineScheduler_ = std::move(deadlineScheduler);
    relay->onTeardown_ = std::move(onTeardown);
    return relay;
}

// The check for a torn relay happens when the body runs, not when the timer fires, so a deadline
// already queued behind a teardown has no effect. The weak pointer keeps a pending timer from
// prolonging the relay's life.
std::function<void()> SignalingRelay::onQueue(std::function<void(SignalingRelay&)> body) {
    std::weak_ptr<SignalingRelay> weak = weak_from_this();
    IOQueue* queue = queue_;
    return [weak, queue, body = std::move(body)] {
        queue->async([weak, body] {
            auto self = weak.lock();
            if (self && !self->torn_)
                body(*self);
        });
    };
}

void SignalingRelay::start(std::vector<std::uint8_t> replaying) {
    replay_ = std::move(replaying);
    resetIdleTimer();
    std::weak_ptr<SignalingRelay> weak = weak_from_this();
    IOQueue* queue = queue_;
    // Set before upstream_->start(), so no early state change is missed. A strong pointer here
    // would form a cycle, as the relay owns the connection that holds this handler.
    upstream_->setStateHandler(
        [weak, queue](ClientConnection::State state, const std::string& error) {
            queue->async([weak, state, error] {
                auto self = weak.lock();
                if (self && !self->torn_)
                    self->upstreamState(static_cast<int>(state), error);
            });
        });
    const double timeout = connectTimeout_;
    cancelConnectTimeout_ = deadlineScheduler_(
        "relay-connect", timeout, *queue_, onQueue([timeout](SignalingRelay& self) {
            if (!self.upstreamReady_)
                self.teardown("upstream connect timed out after " + seconds(timeout) + "s", true);
        }));
    upstream_->start();
    // The browser's bytes wait until the head is written upstream, so they never overtake it.
}

// The state travels as an int because the header only forward-declares ClientConnection and so
// cannot name its nested State.
void SignalingRelay::upstreamState(int rawState, const std::string& error) {
    switch (static_cast<ClientConnection::State>(rawState)) {
        case ClientConnection::State::preparing:
            return;
        case ClientConnection::State::ready: {
            // A repeated ready must not send the head again or start a second pair of pumps.
            if (upstreamReady_)
                return;
            upstreamReady_ = true;
            if (cancelConnectTimeout_)
                cancelConnectTimeout_();
            cancelConnectTimeout_ = {};
            auto head = std::move(replay_);
            replay_.clear();
            std::weak_ptr<SignalingRelay> weak = weak_from_this();
            IOQueue* queue = queue_;
            upstream_->send(std::move(head), [weak, queue](std::optional<std::string> sendError) {
                queue->async([weak, sendError] {
                    auto self = weak.lock();
                    if (!self || self->torn_)
                        return;
                    if (sendError) {
                        self->teardown("upstream head write failed: " + *sendError, false);
                        return;
                    }
                    // From here the two directions run independently, yet share the idle timer and
                    // the torn flag.
                    self->pump(true);
                    self->pump(false);
                });
            });
            return;
        }
        case ClientConnection::State::failed:
            // The 503 goes out only while the upstream has not been ready. Later the browser may
            // already have part of a real response, and a second status line in the middle would
            // corrupt it.
            teardown("upstream connect failed: " + error, !upstreamReady_);
            return;
        case ClientConnection::State::cancelled:
            teardown("upstream cancelled before becoming ready", false);
            return;
    }
}

// One call moves one chunk: read, write to the other side, then call again from the write's
// completion. Each direction thus holds at most one chunk of up to 65536 bytes, and a slow
// receiver holds back the reading instead of filling memory.
void SignalingRelay::pump(bool fromDownstream) {
    auto& source = fromDownstream ? downstream_ : upstream_;
    std::weak_ptr<SignalingRelay> weak = weak_from_this();
    IOQueue* queue = queue_;
    source->receive(
        1, readSize,
        [weak, queue, fromDownstream](std::vector<std::uint8_t> data, bool complete,
                                      std::optional<std::string> error) {
            queue->async([weak, fromDownstream, data = std::move(data), complete, error]() mutable {
                auto self = weak.lock();
                if (!self || self->torn_)
                    return;
                if (error) {
                    self->teardown("receive error: " + *error, false);
                    return;
                }
                // An empty read that is not the end just reads again. It does not count as
                // traffic, so the idle deadline keeps running.
                if (data.empty()) {
                    if (complete)
                        self->teardown("source closed with no data", false);
                    else
                        self->pump(fromDownstream);
                    return;
                }
                self->resetIdleTimer();
                auto& destination = fromDownstream ? self->upstream_ : self->downstream_;
                IOQueue* queue = self->queue_;
                // complete is carried through the write, so the last bytes are handed over before
                // the teardown that their end of stream causes. The end of either side closes
                // both.
                destination->send(std::move(data),
                                  [weak = std::weak_ptr(self), queue, complete,
                                   fromDownstream](std::optional<std::string> sendError) {
                                      queue->async([weak, complete, fromDownstream, sendError] {
                                          auto self = weak.lock();
                                          if (!self || self->torn_)
                                              return;
                                          if (sendError)
                                              self->teardown("send error: " + *sendError, false);
                                          else if (complete)
                                              self->teardown("source closed", false);
                                          else
                                              self->pump(fromDownstream);
                                      });
                                  });
            });
        });
}

// The old deadline is cancelled before the new one is armed, or it would still end a busy relay.
// If the timer starts at 0 s and a chunk arrives at 50 s, the limit moves from 60 s to 110 s.
void SignalingRelay::resetIdleTimer() {
    if (cancelIdle_)
        cancelIdle_();
    cancelIdle_ =
        deadlineScheduler_("relay-idle", idleTimeout, *queue_, onQueue([](SignalingRelay& self) {
                               self.teardown("idle timeout (" + seconds(idleTimeout) +
                                                 "s with no traffic either direction)",
                                             false);
                           }));
}

void SignalingRelay::teardown(const std::string& reason, bool finalWrite) {
    // The first reason wins. The flag is set before anything is cancelled, so callbacks set off by
    // the cancelling find the relay torn and cannot replace the reason or report twice.
    if (torn_)
        return;
    torn_ = true;
    reason_ = reason;
    Log::livekit.info("SignalingRelay teardown: {}", reason);
    if (cancelIdle_)
        cancelIdle_();
    cancelIdle_ = {};
    if (cancelConnectTimeout_)
        cancelConnectTimeout_();
    cancelConnectTimeout_ = {};
    upstream_->cancel();
    // Moved to a local, so it runs at most once and does not depend on the relay: without a final
    // write, no member is touched after done(), and the owner may drop its pointer inside it.
    auto done = std::move(onTeardown_);
    if (!finalWrite) {
        downstream_->cancel();
        if (done)
            done();
        return;
    }
    // A strong pointer this time: it keeps the relay and the browser's connection alive until the
    // answer is written, even if the owner lets go. onQueue() would not do here, as it skips a
    // torn relay.
    auto self = shared_from_this();
    IOQueue* queue = queue_;
    downstream_->send(upstreamUnavailableResponse(),
                      [self, queue, done](std::optional<std::string>) {
                          // The send result is ignored, so the close and onTeardown follow a
                          // failed write too.
                          queue->async([self, done] {
                              // Closed after the peer's own end (or 1 s), so a late byte from the
                              // browser cannot turn the close into a reset that loses the answer.
                              self->downstream_->closeAfterSending(1);
                              if (done)
                                  done();
                          });
                      });
}

}  // namespace lumetra
