/*
 * Drives an RTMPPublisher in tests without a network or real time. A stepped clock holds the
 * publisher's timers until a test advances it, and fake connections record what is sent and keep
 * the handlers for the test to call. The harness wires both into the publisher's environment and
 * plays the server: ready, handshake, then command replies. It settles the publisher after each
 * such step, so a test sees the finished effect before going on. Shared state sits behind mutexes,
 * and handlers are called with the mutex released.
 */
#include "PublisherTestSupport.h"

#include <gtest/gtest.h>

namespace lumetra::testing {

// Entries are keyed by due time and then by sequence number, so work due at the same time runs in
// the order it was scheduled. A negative delay counts as 0. The returned functions point to this
// object, which must outlive them.
RTMPPublisher::Scheduler SteppedScheduler::scheduler() {
    return [this](double seconds, std::function<void()> work) {
        auto cancelled = std::make_shared<bool>(false);
        {
            std::lock_guard guard(mutex_);
            entries_.emplace(std::pair{now_ + std::max(seconds, 0.0), sequence_++},
                             Entry{std::move(work), cancelled});
        }
        // Cancelling only sets a flag shared with the entry; advance() discards the entry when its
        // time comes. With ignoreCancels set the work still runs, as if the cancel had come too
        // late.
        return std::function<void()>([this, cancelled] {
            std::lock_guard guard(mutex_);
            if (!ignoreCancels) {
                *cancelled = true;
            }
        });
    };
}

double SteppedScheduler::now() const {
    std::lock_guard guard(mutex_);
    return now_;
}

std::size_t SteppedScheduler::pending() const {
    std::lock_guard guard(mutex_);
    std::size_t count = 0;
    for (const auto& [key, entry] : entries_) {
        count += *entry.cancelled ? 0 : 1;
    }
    return count;
}

// Runs due work in time order, including work scheduled meanwhile if it falls within the span.
// With a timer that rearms itself every 0.4 s, advance(1) from 0 runs it at 0.4 and 0.8 and leaves
// the one for 1.2 pending.
void SteppedScheduler::advance(double seconds) {
    double target = 0;
    {
        std::lock_guard guard(mutex_);
        target = now_ + seconds;
    }
    while (true) {
        Entry entry;
        {
            std::lock_guard guard(mutex_);
            auto next = entries_.begin();
            if (next == entries_.end() || next->first.first > target) {
                now_ = target;
                return;
            }
            // The clock moves to the entry's due time before the work runs, so work that reads
            // now() or schedules more counts from there.
            now_ = std::max(now_, next->first.first);
            entry = std::move(next->second);
            entries_.erase(next);
            if (*entry.cancelled) {
                continue;
            }
        }
        // Runs without the mutex, because the work may schedule, cancel or read the clock, and
        // each of these locks it.
        entry.work();
        if (settle) {
            settle();
        }
    }
}

void FakeConnection::setStateHandler(StateHandler handler) {
    std::lock_guard guard(mutex_);
    stateHandler_ = std::move(handler);
}

void FakeConnection::start() {
    std::lock_guard guard(mutex_);
    started_ = true;
}

void FakeConnection::receive(std::size_t, std::size_t, ReceiveHandler handler) {
    std::lock_guard guard(mutex_);
    receiveHandler_ = std::move(handler);
}

void FakeConnection::send(Bytes bytes, SendHandler completion) {
    std::lock_guard guard(mutex_);
    sends_.push_back(std::move(bytes));
    completions_.push_back(std::move(completion));
}

void FakeConnection::cancel() {
    std::lock_guard guard(mutex_);
    cancelled_ = true;
}

void FakeConnection::reportState(State state, const std::string& error) {
    StateHandler handler;
    {
        std::lock_guard guard(mutex_);
        // Copied so that it can be called unlocked: a handler may call send() or cancel() on this
        // connection, which take the same mutex.
        handler = stateHandler_;
    }
    ASSERT_TRUE(handler);
    handler(state, error);
}

bool FakeConnection::deliver(Bytes bytes, bool isComplete, std::optional<std::string> error) {
    ReceiveHandler handler;
    {
        std::lock_guard guard(mutex_);
        // Taking the handler out makes each receive() good for one delivery. It is cleared before
        // the call, so a handler that calls receive() again installs the next one. False means
        // that nobody was reading.
        handler = std::exchange(receiveHandler_, {});
    }
    if (!handler) {
        return false;
    }
    handler(std::move(bytes), isComplete, std::move(error));
    return true;
}

// Completes up to count pending sends, oldest first: with three pending and a count of 2, the
// third stays pending. Sends started by these completions are not completed in the same call,
// since the due ones were collected beforehand.
void FakeConnection::completeSends(std::optional<std::string> error, std::size_t count) {
    std::vector<SendHandler> due;
    {
        std::lock_guard guard(mutex_);
        std::size_t taken = 0;
        for (auto& completion : completions_) {
            if (completion && taken < count) {
                due.push_back(std::exchange(completion, {}));
                ++taken;
            }
        }
    }
    for (auto& completion : due) {
        completion(error);
    }
}

std::vector<Bytes> FakeConnection::sends() const {
    std::lock_guard guard(mutex_);
    return sends_;
}

std::size_t FakeConnection::pendingSends() const {
    std::lock_guard guard(mutex_);
    std::size_t count = 0;
    for (const auto& completion : completions_) {
        count += completion ? 1 : 0;
    }
    return count;
}

bool FakeConnection::started() const {
    std::lock_guard guard(mutex_);
    return started_;
}

bool FakeConnection::cancelled() const {
    std::lock_guard guard(mutex_);
    return cancelled_;
}

bool FakeConnection::receiving() const {
    std::lock_guard guard(mutex_);
    return static_cast<bool>(receiveHandler_);
}

// Throws if nothing has been sent. The reference points into sends_, which a later send may
// reallocate, so use it before the publisher can send again.
const Bytes& FakeConnection::c0c1() const {
    std::lock_guard guard(mutex_);
    return sends_.at(0);
}

void FakeConnection::forget() {
    std::lock_guard guard(mutex_);
    stateHandler_ = {};
    receiveHandler_ = {};
    completions_.clear();
}

// Skips the first two sends, C0+C1 and C2, which are not chunked. Chunk headers can refer back to
// earlier ones, so a new reader decodes the whole stream from its start on each call.
std::vector<RTMPMessage> FakeConnection::messages() const {
    const auto all = sends();
    RTMPChunkReader reader;
    std::vector<RTMPMessage> messages;
    for (std::size_t i = 2; i < all.size(); ++i) {
        auto read = reader.feed(all[i]);
        EXPECT_TRUE(read) << read.error().description();
        if (read) {
            messages.insert(messages.end(), read->begin(), read->end());
        }
    }
    return messages;
}

PublisherHarness::PublisherHarness(StreamMetadata metadata, std::string streamKey) {
    RTMPPublisher::Environment environment;
    environment.scheduler = clock.scheduler();
    // Wall time follows the stepped clock from a fixed start: at 2.5 s it is 1'700'000'002'500 ms.
    environment.now = [this] {
        return std::chrono::system_clock::time_point(
            std::chrono::milliseconds(std::int64_t(1'700'000'000'000 + clock.now() * 1000)));
    };
    environment.jitter = [this] { return jitter; };
    environment.logSink = [this](const std::string& line) {
        std::lock_guard guard(mutex_);
        lines_.push_back(line);
    };
    // Connections are kept after the publisher drops them, so a test can still inspect an earlier
    // one after a reconnect.
    environment.makeConnection = [this](const NetworkEndpoint& endpoint,
                                        const ConnectionParameters& parameters) {
        auto connection = std::make_shared<FakeConnection>(endpoint, parameters);
        std::lock_guard guard(mutex_);
        connections_.push_back(connection);
        return connection;
    };
    publisher =
        RTMPPublisher::make({false, "ingest.example", 1935, "live"}, std::move(streamKey), metadata,
                            {0x01, 0x64, 0x00, 0x1F}, {0x11, 0x90}, std::move(environment));
    publisher->setOnStateChange([this](const StreamPublisherState& state) {
        std::lock_guard guard(mutex_);
        states_.push_back(state);
    });
    publisher->setOnNeedsKeyframe([this] {
        std::lock_guard guard(mutex_);
        ++keyframeRequests_;
    });
    clock.settle = [this] { settle(); };
    settle();
}

// The order matters: the stop has to settle while the publisher and its fakes still exist, and the
// callbacks point into this harness. Forgetting the handlers last releases whatever they captured.
PublisherHarness::~PublisherHarness() {
    publisher->stop();
    settle();
    publisher.reset();
    for (const auto& connection : connections_) {
        connection->forget();
    }
}

FakeConnection& PublisherHarness::connection() const {
    std::lock_guard guard(mutex_);
    return *connections_.back();
}

std::size_t PublisherHarness::connectionCount() const {
    std::lock_guard guard(mutex_);
    return connections_.size();
}

std::shared_ptr<FakeConnection> PublisherHarness::connectionAt(std::size_t index) const {
    std::lock_guard guard(mutex_);
    return connections_.at(index);
}

std::vector<StreamPublisherState> PublisherHarness::states() const {
    std::lock_guard guard(mutex_);
    return states_;
}

std::vector<std::string> PublisherHarness::logLines() const {
    std::lock_guard guard(mutex_);
    return lines_;
}

bool PublisherHarness::logged(const std::string& line) const {
    for (const auto& entry : logLines()) {
        if (entry == line) {
            return true;
        }
    }
    return false;
}

int PublisherHarness::keyframeRequests() const {
    std::lock_guard guard(mutex_);
    return keyframeRequests_;
}

void PublisherHarness::deliver(const Bytes& bytes) {
    EXPECT_TRUE(connection().deliver(bytes)) << "the publisher was not reading";
    {
        // Counts the bytes the server sent; handshake() sets the count again afterwards.
        std::lock_guard guard(mutex_);
        afterHandshake_ += bytes.size();
    }
    settle();
}

std::uint64_t PublisherHarness::receivedAfterHandshake() const {
    std::lock_guard guard(mutex_);
    return afterHandshake_;
}

void PublisherHarness::ready() {
    connection().reportState(ClientConnection::State::ready);
    settle();
}

// The reply is S0 (version 3), S1 and S2, 1 + 1536 + 1536 = 3073 bytes, plus any bytes meant to
// arrive in the same read. Needs C0+C1 to have been sent.
void PublisherHarness::handshake(const Bytes& behindS2) {
    const Bytes& c0c1 = connection().c0c1();
    Bytes reply{0x03};
    reply.insert(reply.end(), 1536, 0x5A);                    // S1
    reply.insert(reply.end(), c0c1.begin() + 1, c0c1.end());  // S2 echoes C1
    reply.insert(reply.end(), behindS2.begin(), behindS2.end());
    // Chunk header state belongs to one connection, so each handshake starts with a new writer.
    serverWriter_ = RTMPChunkWriter();
    deliver(reply);
    std::lock_guard guard(mutex_);
    // Replaces the total that deliver() has just added: with 10 bytes behind S2 it goes from 3083
    // to 10.
    afterHandshake_ = behindS2.size();
}

void PublisherHarness::serverSends(const RTMPMessage& message) {
    auto bytes = serverWriter_.write(message);
    ASSERT_TRUE(bytes);
    deliver(*bytes);
}

RTMPMessage PublisherHarness::command(std::vector<AMF0Value> values) {
    return {RTMPMessage::commandType, RTMPMessage::commandChunkStream, 0, 0, AMF0::encode(values)};
}

// Takes a fresh connection to the published state. Replies are matched by transaction number, so 1
// must be the publisher's connect and 4 its createStream. Without a stream ID the second reply
// carries null in its place.
void PublisherHarness::goLive(std::optional<std::uint32_t> streamID) {
    ready();
    handshake();
    serverSends(command(
        {AMF0Value::string("_result"), AMF0Value::number(1), AMF0Value::null(),
         AMF0Value::makeObject({{"code", AMF0Value::string("NetConnection.Connect.Success")}})}));
    serverSends(command({AMF0Value::string("_result"), AMF0Value::number(4), AMF0Value::null(),
                         streamID ? AMF0Value::number(*streamID) : AMF0Value::null()}));
    serverSends(
        command({AMF0Value::string("onStatus"), AMF0Value::number(0), AMF0Value::null(),
                 AMF0Value::makeObject({{"level", AMF0Value::string("status")},
                                        {"code", AMF0Value::string("NetStream.Publish.Start")},
                                        {"description", AMF0Value::string("go")}})}));
}

}  // namespace lumetra::testing
