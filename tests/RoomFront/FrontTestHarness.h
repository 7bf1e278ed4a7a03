/*
 * Stands up a SignalingFront inside the test process, with a media link that answers at once and
 * timers on a clock the test moves. Front's constructor puts the clocks, scheduler, event log and
 * credentials into the configuration, starts the server and gives its queue to VirtualTime, which
 * needs it before advance can run a timer. Tokens signed with the credentials the front holds let
 * join open a WebSocket client on port(). Requests the front makes of its media link end up as
 * lines of text in FakeMediaLink, where a test looks them up by prefix.
 */
#pragma once

#include "RoomFront/FrontTestClient.h"

#include "Diagnostics/EventLog.h"
#include "Pairing/RoomAccessToken.h"
#include "Platform/Net/IOQueue.h"
#include "RoomFront/FrontMediaLink.h"
#include "RoomFront/SignalingFront.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace lumetra::testing {

using json = nlohmann::json;

inline const ServerCredentials kCredentials{"APIfront", "front-secret"};

// Answers every media request at once, as a ready server would.
class FakeMediaLink final : public FrontMediaLink {
public:
    std::atomic<bool> ready{true};
    // Guards calls. A test that reads calls directly must hold it too, as called() does.
    std::mutex mutex;
    std::vector<std::string> calls;
    // Where the last data forwarder sends.
    std::atomic<std::uint16_t> dataPort{0};

    bool isReady() const override { return ready; }
    // Runs answer and then up before returning, so the caller must be ready for both callbacks
    // inside its own call to publish.
    void publish(const std::string&, const std::string& trackSid, const std::string& identity,
                 const std::string& offer, SDPCompletion answer,
                 std::function<void()> up) override {
        note("publish " + trackSid + " " + identity + " " + offer);
        answer(std::string("answer-sdp"));
        up();
    }
    void republish(const std::string&, const std::string& trackSid, const std::string& offer,
                   SDPCompletion answer) override {
        note("republish " + trackSid + " " + offer);
        answer(std::string("answer-sdp"));
    }
    void unpublish(const std::string& trackSid) override { note("unpublish " + trackSid); }
    void forwardData(const std::string&, const std::string& trackSid, std::uint16_t port,
                     Completion completion) override {
        note("forward " + trackSid);
        // Stored before the completion runs, so whatever the completion sets off already finds the
        // new port.
        dataPort = port;
        completion({});
    }
    void subscribe(const std::string& sid, const std::string& trackSid,
                   SDPCompletion offer) override {
        note("subscribe " + sid + " " + trackSid);
        offer(std::string("offer-sdp"));
    }
    void startSubscription(const std::string&, const std::string& trackSid,
                           const std::string& answer, Completion completion) override {
        note("start " + trackSid + " " + answer);
        completion({});
    }
    // The last argument is dropped: a request for TR_a at width 640 is noted as "substream TR_a
    // 640".
    void setSubstream(const std::string&, const std::string& trackSid, int width, int) override {
        note("substream " + trackSid + " " + std::to_string(width));
    }
    void setLayer(const std::string&, const std::string& trackSid, int layer, int layers) override {
        note("layer " + trackSid + " " + std::to_string(layer) + "/" + std::to_string(layers));
    }
    void unsubscribe(const std::string&, const std::string& trackSid) override {
        note("unsubscribe " + trackSid);
    }
    void trickle(const std::string&, const std::string& trackSid,
                 const std::optional<std::string>& candidate) override {
        note("trickle " + trackSid + " " + candidate.value_or("null"));
    }
    void detachAll(const std::string& sid) override { note("detach " + sid); }

    // Searches everything noted so far, so an earlier call keeps matching. "publish TR_1" also
    // matches a call for TR_12; end the prefix with a space to pin the SID.
    bool called(const std::string& prefix) {
        std::lock_guard lock(mutex);
        return std::ranges::any_of(calls, [&](const auto& c) { return c.starts_with(prefix); });
    }

private:
    void note(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
};

// The front's timers on a virtual clock: advance runs what fell due, on the front's queue.
class VirtualTime {
public:
    std::atomic<double> now{1000};
    // Borrowed from the front and set by Front's constructor. advance uses it as soon as a timer
    // falls due.
    IOQueue* queue = nullptr;

    // Stores the work under a new id with its absolute due time: 5 seconds armed at 1000 falls due
    // at 1005. The returned function cancels by id, and since ids are not reused, cancelling after
    // the timer fired does nothing.
    SignalingFront::Scheduler scheduler() {
        return [this](double seconds, std::function<void()> work) {
            std::lock_guard lock(mutex_);
            const auto id = next_++;
            timers_[id] = {now + seconds, std::move(work)};
            return std::function<void()>([this, id] {
                std::lock_guard lock(mutex_);
                timers_.erase(id);
            });
        };
    }
    // The same timers for deadlines armed with a label and a queue of their own.
    std::function<std::function<void()>(const std::string&, double, IOQueue&,
                                        std::function<void()>)>
    deadlines() {
        return [this](const std::string&, double seconds, IOQueue& queue,
                      std::function<void()> work) {
            // Kept as a pointer, so that queue must outlive the timer. advance drains its own
            // queue alone; work for a different one may still be pending when advance returns.
            auto* target = &queue;
            return scheduler()(seconds, [target, work = std::move(work)] { target->async(work); });
        };
    }

    // Looks for the earliest due timer afresh each round, so work that arms another timer is
    // honoured. From 1000, advance(10) runs a timer that rearms itself every 3 seconds at 1003,
    // 1006 and 1009, then leaves the clock at 1010.
    void advance(double seconds) {
        const double target = now + seconds;
        while (true) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                auto due = timers_.end();
                for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                    // The strict comparison keeps the first of equal due times, and the map is
                    // ordered by id, so such timers run in the order they were armed.
                    if (it->second.first <= target &&
                        (due == timers_.end() || it->second.first < due->second.first))
                        due = it;
                }
                if (due == timers_.end())
                    break;
                // The clock must not run backwards for a timer whose due time has already passed.
                now = std::max(now.load(), due->second.first);
                work = std::move(due->second.second);
                timers_.erase(due);
            }
            // Done with mutex_ released, because the work may arm or cancel timers and both lock
            // it. Draining before the next round lets newly armed timers take part in the search.
            queue->async(std::move(work));
            queue->drain();
        }
        now = target;
    }

private:
    std::mutex mutex_;
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, std::pair<double, std::function<void()>>> timers_;
};

struct Front {
    VirtualTime time;
    EventLog log;
    std::shared_ptr<FakeMediaLink> media = std::make_shared<FakeMediaLink>();
    std::chrono::system_clock::time_point wallNow = std::chrono::system_clock::now();
    // Declared last so that this reference is dropped first: the configuration points at log and
    // its callbacks read time and wallNow.
    std::shared_ptr<SignalingFront> front;

    Front() : Front(nullptr) {}
    // With the media link given instead of the fake.
    // Phone SDK sessions get their subscriber connection only with dataPeers.
    // A generation check stands for the paired devices' retired tokens.
    explicit Front(std::shared_ptr<FrontMediaLink> link, bool dataPeers = false,
                   std::function<bool(const std::string&, std::int64_t)> generationCheck = {}) {
        SignalingFront::Configuration configuration;
        configuration.isCurrentTokenGeneration = std::move(generationCheck);
        if (!dataPeers)
            configuration.dataPeers = nullptr;
        // Port 0 lets the system choose a free port, which port() then reports.
        configuration.port = 0;
        configuration.credentials = [] { return kCredentials; };
        configuration.wallClock = [this] { return wallNow; };
        configuration.now = [this] { return time.now.load(); };
        configuration.scheduler = time.scheduler();
        configuration.eventLog = &log;
        // A null link selects the fake. With a link given, media stays in place but receives no
        // calls.
        front = SignalingFront::make(
            configuration, link ? std::move(link) : std::shared_ptr<FrontMediaLink>(media));
        time.queue = &front->queue();
        // An ASSERT cannot be used in a constructor, so a failed start is recorded and
        // construction goes on.
        EXPECT_TRUE(front->start().has_value());
    }

    std::uint16_t port() { return front->port(); }

    // Waits for the front's queue to have seen sockets come or go.
    void awaitConnections(std::size_t count) {
        // Polls for up to 400 × 5 ms, two seconds. The assertion after it leaves this method
        // alone, not the test that called it.
        for (int i = 0; i < 400 && front->openConnections() != count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(front->openConnections(), count);
    }

    // Issued at wallNow, the clock the front is also given, so moving wallNow ages a token without
    // waiting.
    std::string token(const std::string& identity, RoomAccessToken::Grants grants,
                      std::int64_t lifetime = 900) {
        return RoomAccessToken::sign(kCredentials, {identity, RoomAccessToken::issuedAtOf(wallNow),
                                                    lifetime, std::move(grants)});
    }
    std::string guestToken(const std::string& identity) {
        return token(identity, RoomAccessToken::guestGrants("lumetra-room"));
    }
    std::string receiverToken() {
        return token("mac-receiver", RoomAccessToken::receiverGrants("lumetra-room"), 604800);
    }

    // A joined session and its join message.
    std::unique_ptr<FrontTestClient> join(const std::string& token, json* joinMessage = nullptr,
                                          const std::string& extra = "") {
        // Reads the join message off the socket, so the caller's next read gets what follows it.
        // extra is appended to the query as it is and needs its own "&". On failure the client is
        // still returned and joinMessage stays untouched.
        auto client = std::make_unique<FrontTestClient>(port());
        const auto head = client->upgrade("/rtc?access_token=" + token + extra);
        EXPECT_TRUE(head.starts_with("HTTP/1.1 101")) << head;
        EXPECT_NE(head.find("Sec-WebSocket-Protocol: lumetra-room.1"), std::string::npos);
        auto message = client->readJSON();
        EXPECT_TRUE(message.has_value());
        if (message && joinMessage)
            *joinMessage = *message;
        if (message) {
            EXPECT_EQ((*message)["type"], "join");
        }
        return client;
    }
};

}  // namespace lumetra::testing
