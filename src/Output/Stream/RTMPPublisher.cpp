/*
 * Runs a live publishing session over RTMP and redials when it breaks. Public calls post their
 * work to queue_, where the session state is kept; callbacks of the connection and the timers hop
 * there too, carrying a generation or timer id so that late ones fall away. The path leads from
 * dial through handshake, connect, createStream and publish to live, each step under a timeout.
 * lost tears down and arms a redial, while fail ends the run until the next start. Media is taken
 * only while live, and the queued bytes decide when video is dropped or the connection given up.
 */
#include "Output/Stream/RTMPPublisher.h"

#include "Output/Stream/FLVTag.h"
#include "Output/Stream/RTMPBytes.h"
#include "Output/Stream/StreamKeyStore.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Net/TCPClientConnection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumetra {

namespace {

constexpr std::uint32_t pingRequest = 6;
constexpr std::uint32_t pingResponse = 7;

// Clamped first because casting a double outside the 32-bit range is undefined. NaN would pass
// through the clamp, so the caller has to rule it out, as audioOnQueue does.
std::uint32_t clampedMilliseconds(double value) {
    return std::uint32_t(std::clamp(value, 0.0, 4294967295.0));
}

}  // namespace

std::string RTMPPublisher::appVersion() {
#ifdef LUMETRA_VERSION
    const std::string version = LUMETRA_VERSION;
    return version.empty() ? "dev" : version;
#else
    return "dev";
#endif
}

// The object must be owned by a shared_ptr before its first use, since post calls shared_from_this
// and the callbacks rely on weak_from_this.
std::shared_ptr<RTMPPublisher> RTMPPublisher::make(StreamEndpoint endpoint, std::string key,
                                                   StreamMetadata metadata, Bytes avcC, Bytes asc,
                                                   Environment environment) {
    return std::shared_ptr<RTMPPublisher>(
        new RTMPPublisher(std::move(endpoint), std::move(key), metadata, std::move(avcC),
                          std::move(asc), std::move(environment)));
}

RTMPPublisher::RTMPPublisher(StreamEndpoint endpoint, std::string key, StreamMetadata metadata,
                             Bytes avcC, Bytes asc, Environment environment)
    : endpoint_(std::move(endpoint)),
      key_(std::move(key)),
      metadata_(metadata),
      queue_(std::make_unique<IOQueue>(queueName)),
      schedule_(std::move(environment.scheduler)),
      now_(std::move(environment.now)),
      jitter_(std::move(environment.jitter)),
      logSink_(std::move(environment.logSink)),
      makeConnection_(std::move(environment.makeConnection)),
      trust_(std::move(environment.trust)),
      random_(std::random_device{}()),
      avcC_(std::move(avcC)),
      asc_(std::move(asc)) {
    // Each of the hooks tested from here on gets a working default if the environment left it
    // empty, so the other methods call them without a test. The defaults capture the raw queue
    // pointer or this, which holds because the publisher owns both the hooks and the queue.
    if (!schedule_) {
        schedule_ = [queue = queue_.get()](double seconds, std::function<void()> work) {
            return queue->schedule(seconds, std::move(work));
        };
    }
    if (!now_) {
        now_ = systemWallClock();
    }
    if (!jitter_) {
        jitter_ = [this] { return std::uniform_real_distribution<double>(-1.0, 1.0)(random_); };
    }
    if (!logSink_) {
        logSink_ = [](const std::string& line) { Log::stream.info("{}", line); };
    }
    if (!makeConnection_) {
        makeConnection_ = [queue = queue_.get()](const NetworkEndpoint& where,
                                                 const ConnectionParameters& how) {
            return std::shared_ptr<ClientConnection>(TCPClientConnection::make(*queue, where, how));
        };
    }
}

RTMPPublisher::~RTMPPublisher() {
    // Nothing else can reach this publisher now, so its connection can never be used again.
    disarmAll();
    if (conn_) {
        conn_->cancel();
    }
}

void RTMPPublisher::post(std::function<void(RTMPPublisher&)> work) {
    // The work keeps the publisher until it has run, so a stop right before the last release
    // still unpublishes.
    queue_->async([self = shared_from_this(), work = std::move(work)] { work(*self); });
}

void RTMPPublisher::drain() {
    queue_->drain();
}

// Public operations.

void RTMPPublisher::setOnStateChange(std::function<void(const StreamPublisherState&)> handler) {
    post([handler = std::move(handler)](RTMPPublisher& self) mutable {
        self.onStateChange_ = std::move(handler);
    });
}

void RTMPPublisher::setOnNeedsKeyframe(std::function<void()> handler) {
    post([handler = std::move(handler)](RTMPPublisher& self) mutable {
        self.onNeedsKeyframe_ = std::move(handler);
    });
}

// Callers on other threads see this copy under the lock and never the working members, which
// belong to the queue. It is as fresh as the last publishStats.
RTMPPublisher::Stats RTMPPublisher::stats() const {
    std::lock_guard guard(statsLock_);
    return statsSnapshot_;
}

// Takes the state from stats() and not from state_, so it can be called off the queue.
std::string RTMPPublisher::description() const {
    return "RTMPPublisher(" + endpoint_.redacted() + ", " + stats().state.description() + ")";
}

void RTMPPublisher::start() {
    post([](RTMPPublisher& self) { self.startOnQueue(); });
}

void RTMPPublisher::stop() {
    post([](RTMPPublisher& self) { self.stopOnQueue(); });
}

void RTMPPublisher::updateSequenceHeaders(Bytes avcC, Bytes asc) {
    post([avcC = std::move(avcC), asc = std::move(asc)](RTMPPublisher& self) mutable {
        self.headersOnQueue(std::move(avcC), std::move(asc));
    });
}

void RTMPPublisher::enqueueVideo(Bytes nalus, bool isKeyframe, std::int64_t timestampMs) {
    post([nalus = std::move(nalus), isKeyframe, timestampMs](RTMPPublisher& self) {
        self.videoOnQueue(nalus, isKeyframe, timestampMs);
    });
}

void RTMPPublisher::enqueueAudio(Bytes frame, double timestampMs) {
    post([frame = std::move(frame), timestampMs](RTMPPublisher& self) {
        self.audioOnQueue(frame, timestampMs);
    });
}

// State, log, statistics.

std::string RTMPPublisher::masked(std::string text) const {
    return maskedStreamKey(std::move(text), key_);
}

// Masking happens here for each line, so server text that repeats the stream key is covered along
// with the publisher's own words.
void RTMPPublisher::log(const std::string& line) const {
    logSink_(masked(line));
}

void RTMPPublisher::setState(StreamPublisherState state) {
    const bool changed = !(state == state_);
    state_ = std::move(state);
    // The snapshot is renewed before the handler runs, so a handler that reads stats() finds the
    // new state there. Setting an equal state renews the snapshot but does not call the handler.
    publishStats();
    if (changed && onStateChange_) {
        onStateChange_(state_);
    }
}

void RTMPPublisher::publishStats() {
    std::lock_guard guard(statsLock_);
    statsSnapshot_ = {queuedBytes_, bytesSent_, droppedVideoFrames_, reconnects_, state_};
}

// Lifecycle.

void RTMPPublisher::startOnQueue() {
    // A second start during a run, including a wait for a redial, does nothing. After fail or stop
    // running_ is false, so start begins afresh with attempt_ at 0.
    if (running_) {
        return;
    }
    running_ = true;
    attempt_ = 0;
    log("start " + endpoint_.redacted());
    // Set here and not in dial, so later dials keep showing the reconnecting state until the
    // stream is live.
    setState(StreamPublisherState::connecting());
    dial();
}

void RTMPPublisher::stopOnQueue() {
    // A publisher that has failed is not running either, but its state is not off, so a stop still
    // takes it there.
    if (!running_ && state_ == StreamPublisherState::off()) {
        return;
    }
    running_ = false;
    disarmAll();
    if (stage_ == Stage::live && conn_) {
        // Written while writer_ still holds the header state of this connection. Transactions 5
        // and 6 follow on from the 1 to 4 used to set the stream up.
        auto unpublish = writer_.write(RTMPMessage::fcUnpublish(key_, 5));
        auto remove = writer_.write(RTMPMessage::deleteStream(streamID_, 6));
        Bytes bytes;
        if (unpublish) {
            bytes = std::move(*unpublish);
        }
        if (remove) {
            bytes.insert(bytes.end(), remove->begin(), remove->end());
        }
        // Closed once the two messages are out, and within the grace time at the latest.
        std::shared_ptr<ClientConnection> connection = conn_;
        // The timer's cancel function sits in a shared holder so that the completion below can
        // call it. Both lambdas own the connection, which keeps it alive after conn_ is reset,
        // until the send completes or the grace time ends.
        auto backstop = std::make_shared<std::function<void()>>(
            schedule_(unpublishGrace, [connection] { connection->cancel(); }));
        // Goes straight to the connection and not through send(), whose limits could call for a
        // teardown and whose counters are about to be cleared.
        connection->send(std::move(bytes), [connection, backstop](std::optional<std::string>) {
            connection->cancel();
            (*backstop)();
        });
    } else if (conn_) {
        conn_->cancel();
    }
    // From here on, reports still under way from the old connection carry an outdated generation
    // and are ignored.
    ++generation_;
    conn_.reset();
    stage_ = Stage::idle;
    queuedBytes_ = 0;
    queuedSends_ = 0;
    log("stop");
    setState(StreamPublisherState::off());
}

void RTMPPublisher::dial() {
    ++generation_;
    if (conn_) {
        conn_->cancel();
        conn_.reset();
    }
    stage_ = Stage::tcp;
    // Handshake, reader and writer describe a single connection: chunk sizes return to their
    // defaults and no header may lean on one the new server has not seen. lastVideoTs_ and
    // lastAudioTs_ are left alone, so media times keep their lower bound across a redial.
    handshake_ = RTMPHandshake();
    reader_ = RTMPChunkReader();
    writer_ = RTMPChunkWriter();
    queuedBytes_ = 0;
    queuedSends_ = 0;
    acknowledgements_ = RTMPAckWindow();
    waitingKeyframe_ = true;
    resyncAfterDrop_ = false;

    ConnectionParameters parameters;
    parameters.useTLS = endpoint_.useTLS;
    parameters.trust = trust_;
    // About half a second of the stream, so that a stalled upload shows as backlog here.
    parameters.sendBufferBytes =
        std::max<std::size_t>(64 * 1024, std::size_t(nominalBytesPerSecond() / 2));
    // Port 0 stands for an endpoint without a port of its own and becomes 1935, the standard RTMP
    // port.
    const NetworkEndpoint where{endpoint_.host,
                                endpoint_.port == 0 ? std::uint16_t(1935) : endpoint_.port};
    conn_ = makeConnection_(where, parameters);
    if (!conn_) {
        stage_ = Stage::idle;
        lost("connection failed: no connection could be made");
        return;
    }
    const std::int64_t generation = generation_;
    std::weak_ptr<RTMPPublisher> weak = weak_from_this();
    // Installed before start() so that no early state is missed. The handler holds only a weak
    // pointer, so the connection does not keep the publisher alive, and it moves to queue_ before
    // touching any member.
    conn_->setStateHandler(
        [weak, generation](ClientConnection::State state, const std::string& error) {
            if (auto self = weak.lock()) {
                self->queue_->async([weak, generation, state, error] {
                    if (auto publisher = weak.lock()) {
                        publisher->connectionStateChanged(state, error, generation);
                    }
                });
            }
        });
    log("dialing " + endpoint_.redacted());
    conn_->start();
    // A failure reported during start() is still waiting in the queue at this point, so this timer
    // is in place first and lost can disarm it.
    arm(TimerKind::connect, stageTimeout,
        [](RTMPPublisher& self) { self.lost("connect timeout"); });
}

void RTMPPublisher::connectionStateChanged(ClientConnection::State state, const std::string& error,
                                           std::int64_t generation) {
    // A report posted by an earlier connection can still arrive after its teardown and must not
    // disturb the present one.
    if (generation != generation_ || !conn_) {
        return;
    }
    switch (state) {
        case ClientConnection::State::failed:
            lost("connection failed: " + error);
            break;
        case ClientConnection::State::ready:
            disarm(TimerKind::connect);
            stage_ = Stage::handshake;
            arm(TimerKind::stage, stageTimeout,
                [](RTMPPublisher& self) { self.lost("handshake timeout"); });
            startReceive();
            send(handshake_.c0c1());
            break;
        case ClientConnection::State::preparing:
        case ClientConnection::State::cancelled:
            break;
    }
}

// One receive is open at a time: received asks for the next only after it has handled this piece,
// which keeps the bytes in order for the handshake and the chunk reader.
void RTMPPublisher::startReceive() {
    if (!conn_) {
        return;
    }
    const std::int64_t generation = generation_;
    std::weak_ptr<RTMPPublisher> weak = weak_from_this();
    conn_->receive(
        1, 65536,
        [weak, generation](Bytes data, bool isComplete, std::optional<std::string> error) mutable {
            if (auto self = weak.lock()) {
                self->queue_->async([weak, generation, data = std::move(data), isComplete,
                                     error = std::move(error)]() mutable {
                    if (auto publisher = weak.lock()) {
                        publisher->received(generation, std::move(data), isComplete,
                                            std::move(error));
                    }
                });
            }
        });
}

void RTMPPublisher::received(std::int64_t generation, Bytes data, bool isComplete,
                             std::optional<std::string> error) {
    // Data that comes together with an error or the end of the stream is handled first, so a final
    // refusal from the server can still end in fail and not in a redial.
    if (generation == generation_ && !data.empty()) {
        handleInbound(data);
    }
    if (generation != generation_) {
        return;  // the handling may have torn the connection down
    }
    if (error) {
        lost("read error: " + *error);
    } else if (isComplete) {
        lost("closed by server");
    } else {
        startReceive();
    }
}

void RTMPPublisher::handleInbound(const Bytes& bytes) {
    if (stage_ == Stage::live) {
        // Any bytes count as a sign of life, even if they complete no message.
        armSilence();
    }
    if (stage_ != Stage::handshake) {
        processMessages(bytes);
        return;
    }
    auto reply = handshake_.feed(bytes);
    if (!reply) {
        lost("handshake failed: " + reply.error().description());
        return;
    }
    const std::int64_t sending = generation_;
    if (!reply->empty()) {
        send(std::move(*reply));
    }
    // send may have hit a queue limit and torn the connection down; the handshake must not lead
    // into a session then.
    if (sending != generation_) {
        return;
    }
    if (handshake_.isComplete()) {
        // The server may send its first chunks right behind S2. They are processed after
        // beginSession, so the stage is already awaitConnect when a reply among them is looked at.
        Bytes leftover = handshake_.takeLeftover();
        const std::int64_t generation = generation_;
        beginSession();
        if (!leftover.empty() && generation == generation_) {
            processMessages(leftover);
        }
    }
}

// Queues bytes on the connection and counts them until their completion. A full queue is treated
// as a lost connection and the bytes are not sent, so callers that go on to change the stage
// compare generation_ before and after.
void RTMPPublisher::send(Bytes bytes) {
    if (!conn_ || bytes.empty()) {
        return;
    }
    const auto count = std::int64_t(bytes.size());
    if (queuedSends_ >= maximumQueuedSends) {
        lost("protocol error: more than " + std::to_string(maximumQueuedSends) + " sends queued");
        return;
    }
    // Allows 8 seconds of media plus a fixed extra, and so lies above the limit in
    // exceedsHardLimit: at 125,000 bytes per second that is 1,000,000 bytes plus the extra.
    if (double(queuedBytes_ + count) > 8 * nominalBytesPerSecond() + queuedBytesBeyondMedia) {
        lost("protocol error: send queue above " +
             std::to_string(std::int64_t(8 * nominalBytesPerSecond()) + queuedBytesBeyondMedia) +
             " bytes");
        return;
    }
    queuedBytes_ += count;
    ++queuedSends_;
    publishStats();
    const std::int64_t generation = generation_;
    std::weak_ptr<RTMPPublisher> weak = weak_from_this();
    conn_->send(std::move(bytes), [weak, generation, count](std::optional<std::string> error) {
        if (auto self = weak.lock()) {
            self->queue_->async([weak, generation, count, error = std::move(error)] {
                auto publisher = weak.lock();
                // The counters were cleared when the connection changed, so a completion from
                // before must not be subtracted from the new ones.
                if (!publisher || generation != publisher->generation_) {
                    return;
                }
                publisher->queuedBytes_ =
                    std::max<std::int64_t>(publisher->queuedBytes_ - count, 0);
                publisher->queuedSends_ = std::max<std::int64_t>(publisher->queuedSends_ - 1, 0);
                if (error) {
                    publisher->lost("write error: " + *error);
                    return;
                }
                // Counted on completion and not when queued, so the silence check compares only
                // what the connection has reported as sent.
                publisher->bytesSent_ += count;
                publisher->publishStats();
            });
        }
    });
}

// A message too long for the length field is logged and dropped while the connection goes on; the
// writer recorded nothing for it, so the next header is still right. True means the message was
// written into chunks, not that send accepted them.
bool RTMPPublisher::sendMessage(const RTMPMessage& message, const char* what) {
    auto bytes = writer_.write(message);
    if (!bytes) {
        log(std::string("dropped ") + what + ": " + bytes.error().description());
        return false;
    }
    send(std::move(*bytes));
    return true;
}

// Timers.

void RTMPPublisher::arm(TimerKind kind, double seconds,
                        std::function<void(RTMPPublisher&)> handler) {
    disarm(kind);
    const std::int64_t id = ++timerSeq_;
    std::weak_ptr<RTMPPublisher> weak = weak_from_this();
    auto cancel = schedule_(seconds, [weak, kind, id, handler = std::move(handler)] {
        if (auto self = weak.lock()) {
            self->queue_->async([weak, kind, id, handler] {
                if (auto publisher = weak.lock()) {
                    publisher->fire(kind, id, handler);
                }
            });
        }
    });
    timers_[kind] = Timer{id, std::move(cancel)};
}

// The server owes an Acknowledgement once a window has arrived; below that it may rightly say
// nothing (a stream slower than the window per 30 s), so only a silence past a sent window loses.
void RTMPPublisher::armSilence() {
    sentAtLastInbound_ = bytesSent_;
    arm(TimerKind::silence, silenceTimeout, [](RTMPPublisher& self) { self.silenceElapsed(); });
}

void RTMPPublisher::silenceElapsed() {
    // Re-armed without armSilence, so sentAtLastInbound_ stays as it was and the bytes sent add up
    // over several quiet periods until they reach windowSize.
    if (bytesSent_ - sentAtLastInbound_ < std::int64_t(windowSize)) {
        arm(TimerKind::silence, silenceTimeout,
            [](RTMPPublisher& self) { self.silenceElapsed(); });
        return;
    }
    lost("no data from server for 30 s");
}

void RTMPPublisher::fire(TimerKind kind, std::int64_t id,
                         const std::function<void(RTMPPublisher&)>& handler) {
    auto timer = timers_.find(kind);
    if (timer == timers_.end() || timer->second.id != id) {
        return;  // cancelled, or replaced by a newer timer of its kind
    }
    // Erased before the handler runs, because the handler may arm the same kind again, as
    // silenceElapsed does, and that new entry must stay. The handler itself lives in the posted
    // work, not in the erased entry.
    timers_.erase(timer);
    handler(*this);
}

void RTMPPublisher::disarm(TimerKind kind) {
    if (auto timer = timers_.find(kind); timer != timers_.end()) {
        if (timer->second.cancel) {
            timer->second.cancel();
        }
        timers_.erase(timer);
    }
}

void RTMPPublisher::disarmAll() {
    for (auto& [kind, timer] : timers_) {
        if (timer.cancel) {
            timer.cancel();
        }
    }
    timers_.clear();
}

// Losing the connection.

void RTMPPublisher::lost(const std::string& reason) {
    if (!running_) {
        return;
    }
    log("lost: " + reason);
    teardown();
    ++attempt_;
    ++reconnects_;
    setState(StreamPublisherState::reconnecting(int(attempt_)));
    // attempt_ was raised just above, so it is at least 1: the first loss uses step 0, and from
    // the sixth on step 5 is used.
    const double base = backoffSteps[std::size_t(std::min<std::int64_t>(attempt_ - 1, 5))];
    const double j = jitter_();
    // Jitter moves the wait by up to a fifth either way: -1 gives 0.8, 0.5 gives 1.1. Values
    // outside -1 to 1 are held to those ends.
    const double factor = j < 1 ? 1 + 0.2 * std::max(j, -1.0) : 1.2;  // NaN gives 1.2
    arm(TimerKind::reconnect, std::max(base * factor, 0.0), [](RTMPPublisher& self) {
        if (self.running_) {
            self.dial();
        }
    });
}

// For refusals that a redial would not be expected to change. Unlike lost it arms no timer and
// clears running_, so only a new start dials again. The code comes from the server and is masked
// before it enters the state.
void RTMPPublisher::fail(const std::string& code, const std::optional<std::string>& detail) {
    log("failed: " + code + (detail ? " (" + *detail + ")" : ""));
    teardown();
    running_ = false;
    setState(StreamPublisherState::failed(masked(code)));
}

void RTMPPublisher::teardown() {
    disarmAll();
    // Raised before cancel(), so whatever the cancelled connection still reports is already out of
    // date.
    ++generation_;
    if (conn_) {
        conn_->cancel();
        conn_.reset();
    }
    stage_ = Stage::idle;
    queuedBytes_ = 0;
    queuedSends_ = 0;
}

// The session.

void RTMPPublisher::beginSession() {
    stage_ = Stage::awaitConnect;
    arm(TimerKind::stage, stageTimeout,
        [](RTMPPublisher& self) { self.lost("connect command timeout"); });
    // Set Chunk Size itself still goes out in 128-byte chunks.
    auto bytes = writer_.write(RTMPMessage::control(RTMPMessage::setChunkSizeType, chunkSize));
    // Raised after Set Chunk Size was written but before connect is, so connect is the first
    // message cut to the new size and the server has been told by then. If the send above tears
    // the connection down, send() finds no conn_ and the connect message goes nowhere.
    writer_.chunkSize = std::int32_t(chunkSize);
    if (bytes) {
        send(std::move(*bytes));
    }
    sendMessage(RTMPMessage::connect(endpoint_.app, endpoint_.tcUrl(), 1), "connect");
}

void RTMPPublisher::processMessages(const Bytes& bytes) {
    const std::int64_t generation = generation_;
    auto messages = reader_.feed(bytes);
    if (!messages) {
        lost("protocol error: " + messages.error().description());
        return;
    }
    // Counted before the messages are looked at. Handshake bytes are not part of this count, but
    // those left over behind S2 are.
    acknowledgements_.received(bytes.size());
    for (const RTMPMessage& message : *messages) {
        switch (message.type) {
            case RTMPMessage::userControlType:
                // Two bytes of event type and four of value are needed; a shorter message is
                // skipped. The value is returned unchanged in the ping response.
                if (message.payload.size() >= 6 &&
                    readBig(std::span(message.payload).first(2)) == pingRequest) {
                    const auto value = be32(readBig(std::span(message.payload).subspan(2, 4)));
                    sendMessage(
                        RTMPMessage::userControl(pingResponse, {value.begin(), value.end()}),
                        "ping response");
                }
                break;
            case RTMPMessage::commandType:
                // A command that does not decode or does not start with a name is passed over, and
                // the connection stays up.
                if (auto reply = message.commandReply(); reply && *reply) {
                    handleCommand(**reply);
                }
                break;
            case RTMPMessage::windowAcknowledgementSizeType:
                if (message.payload.size() >= 4) {
                    acknowledgements_.setWindow(readBig(std::span(message.payload).first(4)));
                }
                break;
            default:
                break;
        }
        // Handling a message may end in lost or fail; the rest of the batch then belongs to a
        // connection that is gone.
        if (generation_ != generation) {
            return;
        }
    }
    // Asked once after the whole batch, so one read leads to at most one acknowledgement however
    // many messages it held.
    if (auto sequence = acknowledgements_.due()) {
        sendMessage(RTMPMessage::control(RTMPMessage::acknowledgementType, *sequence),
                    "acknowledgement");
    }
}

void RTMPPublisher::handleCommand(const RTMPMessage::CommandReply& reply) {
    // A send past the queue bound tears the connection down; nothing after it may act.
    const std::int64_t generation = generation_;
    if (const auto* result = std::get_if<RTMPMessage::Result>(&reply)) {
        // Stage and transaction both have to match, so a repeated or late _result does not advance
        // the session. Results for releaseStream (2) and FCPublish (3) match neither branch and
        // are ignored.
        if (stage_ == Stage::awaitConnect && result->transaction == 1) {
            sendMessage(
                RTMPMessage::control(RTMPMessage::windowAcknowledgementSizeType, windowSize),
                "window acknowledgement size");
            sendMessage(RTMPMessage::releaseStream(key_, 2), "releaseStream");
            sendMessage(RTMPMessage::fcPublish(key_, 3), "FCPublish");
            sendMessage(RTMPMessage::createStream(4), "createStream");
            // One test after the four messages is enough: once a send has torn the connection
            // down, the following ones return at once. Without it, the stage and its timer would
            // be set on a dead connection and trouble the waiting redial.
            if (generation != generation_) {
                return;
            }
            stage_ = Stage::awaitCreateStream;
            arm(TimerKind::stage, stageTimeout,
                [](RTMPPublisher& self) { self.lost("createStream timeout"); });
        } else if (stage_ == Stage::awaitCreateStream && result->transaction == 4) {
            // A result without a usable stream id is taken to mean stream 1.
            streamID_ = result->streamID.value_or(1);
            sendMessage(RTMPMessage::publish(key_, streamID_, "live"), "publish");
            if (generation != generation_) {
                return;
            }
            stage_ = Stage::awaitPublish;
            arm(TimerKind::stage, stageTimeout,
                [](RTMPPublisher& self) { self.lost("publish timeout"); });
        }
        return;
    }
    if (const auto* error = std::get_if<RTMPMessage::Error>(&reply)) {
        // Only connect and createStream are needed to go on, so only their errors end the run; an
        // error for releaseStream or FCPublish is logged.
        if (error->transaction == 1 || error->transaction == 4) {
            fail(error->code.value_or("rtmp.error"), error->description);
        } else {
            const double t = error->transaction;
            // A transaction that is no whole number in range is shown as it came.
            const std::string number = std::isfinite(t) && std::fabs(t) < 9.2e18
                                           ? std::to_string(std::int64_t(t))
                                           : std::to_string(t);
            log("ignored _error for transaction " + number + ": " + error->code.value_or("-"));
        }
        return;
    }
    if (const auto* status = std::get_if<RTMPMessage::OnStatus>(&reply)) {
        const std::string& code = status->code;
        // The length test keeps the subtraction from wrapping on codes shorter than the suffix.
        const bool closed = code.size() >= 7 && code.compare(code.size() - 7, 7, ".Closed") == 0;
        // Tested first, so a status of level "error" ends the run even if its code ends in
        // ".Closed", which would otherwise lead to a redial.
        if (status->level == "error" || code == "NetStream.Publish.BadName") {
            fail(code.empty() ? "rtmp.error" : code, status->description);
        } else if (code == "NetStream.Publish.Start" && stage_ == Stage::awaitPublish) {
            goLive();
        } else if (closed || code == "NetStream.Unpublish.Success") {
            lost("server status " + code);
        } else {
            log("status " + code);
        }
    }
}

void RTMPPublisher::goLive() {
    stage_ = Stage::live;
    disarm(TimerKind::stage);
    // Data rates are given in kilobits, so 6,000,000 bit/s becomes 6000. 7 and 10 are the FLV
    // codec numbers for AVC and AAC.
    std::vector<AMF0Property> properties{
        {"width", AMF0Value::number(metadata_.width)},
        {"height", AMF0Value::number(metadata_.height)},
        {"framerate", AMF0Value::number(metadata_.fps)},
        {"videodatarate", AMF0Value::number(double(metadata_.videoBitrate) / 1000.0)},
        {"videocodecid", AMF0Value::number(7)},
        {"audiocodecid", AMF0Value::number(10)},
        {"audiodatarate", AMF0Value::number(double(metadata_.audioBitrate) / 1000.0)},
        {"audiosamplerate", AMF0Value::number(48000)},
        {"audiosamplesize", AMF0Value::number(16)},
        {"stereo", AMF0Value::boolean(true)},
        {"encoder", AMF0Value::string("Lumetra/" + appVersion())},
    };
    const std::int64_t generation = generation_;
    sendMessage(RTMPMessage::setDataFrameMetadata(streamID_, std::move(properties)), "metadata");
    // Both decoder configurations go out ahead of any media. Frames cannot slip in between, since
    // they are handled by later work on the same queue.
    sendSequenceHeaders(0, 0);
    if (generation != generation_) {
        return;
    }
    // Frames before the first keyframe are skipped without being counted as dropped, because
    // resyncAfterDrop_ is false. The handler called at the end asks for that keyframe.
    waitingKeyframe_ = true;
    resyncAfterDrop_ = false;
    log("live");
    setState(StreamPublisherState::live(now_()));
    armSilence();
    // The backoff starts over only after the stream has stayed live for this long; a connection
    // lost sooner keeps climbing the steps.
    arm(TimerKind::stable, stableAfter, [](RTMPPublisher& self) { self.attempt_ = 0; });
    if (onNeedsKeyframe_) {
        onNeedsKeyframe_();
    }
}

// The media.

double RTMPPublisher::nominalBytesPerSecond() const {
    return (double(metadata_.videoBitrate) + double(metadata_.audioBitrate)) / 8.0;
}

// Has a side effect: above 8 seconds of backlog it tears the connection down, and the caller has
// to leave the frame unsent. Audio and video both pass through it.
bool RTMPPublisher::exceedsHardLimit() {
    if (double(queuedBytes_) > 8 * nominalBytesPerSecond()) {
        lost("send backlog above 8 s");
        return true;
    }
    return false;
}

void RTMPPublisher::videoOnQueue(const Bytes& nalus, bool isKeyframe, std::int64_t timestampMs) {
    if (stage_ != Stage::live || exceedsHardLimit()) {
        return;
    }
    if (!isKeyframe) {
        // Above 2 seconds of backlog video is thinned out, well before the 8 second limit: at
        // 125,000 bytes per second from beyond 250,000 bytes. Later frames build on the dropped
        // one, so all of them are skipped until a keyframe arrives. The flag also makes sure the
        // keyframe is asked for once per gap.
        if (!waitingKeyframe_ && double(queuedBytes_) > 2 * nominalBytesPerSecond()) {
            waitingKeyframe_ = true;
            resyncAfterDrop_ = true;
            if (onNeedsKeyframe_) {
                onNeedsKeyframe_();
            }
        }
        if (waitingKeyframe_) {
            if (resyncAfterDrop_) {
                ++droppedVideoFrames_;
            }
            publishStats();
            return;
        }
    } else {
        // A keyframe needs no earlier frame, so it ends the wait and is sent even while the
        // backlog is still above 2 seconds.
        waitingKeyframe_ = false;
        resyncAfterDrop_ = false;
    }
    auto timestamp = std::uint32_t(std::clamp<std::int64_t>(timestampMs, 0, 4294967295LL));
    // Never lets the time run back: 990 after 1000 is sent as 1000.
    timestamp = std::max(timestamp, lastVideoTs_);
    lastVideoTs_ = timestamp;
    sendMessage({RTMPMessage::videoType, RTMPMessage::videoChunkStream, streamID_, timestamp,
                 FLVTag::avcNALUs(nalus, isKeyframe, 0)},
                "video frame");
}

void RTMPPublisher::audioOnQueue(const Bytes& frame, double timestampMs) {
    if (stage_ != Stage::live || exceedsHardLimit()) {
        return;
    }
    // Clamped in floating point before the conversion; not finite counts as 0.
    const double rounded = std::isfinite(timestampMs) ? std::round(timestampMs) : 0.0;
    // Audio has a lower bound of its own, apart from video. With 0 sent last, 20.6 becomes 21.
    auto timestamp = std::max(clampedMilliseconds(rounded), lastAudioTs_);
    lastAudioTs_ = timestamp;
    sendMessage({RTMPMessage::audioType, RTMPMessage::audioChunkStream, streamID_, timestamp,
                 FLVTag::aacRaw(frame)},
                "audio frame");
}

void RTMPPublisher::headersOnQueue(Bytes avcC, Bytes asc) {
    const bool changed = avcC != avcC_ || asc != asc_;
    avcC_ = std::move(avcC);
    asc_ = std::move(asc);
    // When not live the new values are just kept and goLive sends them. When live, a change goes
    // out at once with the last media times, so these messages do not step back; unchanged values
    // send nothing.
    if (changed && stage_ == Stage::live) {
        sendSequenceHeaders(lastVideoTs_, lastAudioTs_);
    }
}

void RTMPPublisher::sendSequenceHeaders(std::uint32_t videoTs, std::uint32_t audioTs) {
    sendMessage({RTMPMessage::videoType, RTMPMessage::videoChunkStream, streamID_, videoTs,
                 FLVTag::avcSequenceHeader(avcC_)},
                "AVC sequence header");
    sendMessage({RTMPMessage::audioType, RTMPMessage::audioChunkStream, streamID_, audioTs,
                 FLVTag::aacSequenceHeader(asc_)},
                "AAC sequence header");
}

}  // namespace lumetra
