/*
 * Runs FrontRoomClient against a real front on loopback and checks its states, delegate events and
 * error texts. The fixture builds the client from `configuration` and `options` inside `connect`,
 * so a test sets those first and swaps in another front before guests join. Guests speak the
 * front's JSON protocol directly, and what they do comes back as text lines from the recording
 * delegate. Helpers take the place of the network and the media server: a relay that can be cut, a
 * listener that stays mute, and a media link that offers a real test stream or fails in a chosen
 * way. Callbacks arrive on other threads, so tests wait on results, promises or the delegate
 * before they check state.
 */
#include "Receiver/FrontRoomClient.h"

#include "Receiver/FrontRoomClientTestSupport.h"
#include "RoomFront/FrontTestHarness.h"
#include "TestSupport/WebRTCTestPublisher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <thread>

namespace lumetra {
namespace {

using testing::CountingRenderer;
using testing::Front;
using testing::json;
using testing::RecordingDelegate;
using testing::Result;

// A loopback relay to the front whose connections the test can cut (both ends see the stream
// end without a close frame) and whose listener it can close.
class CuttableRelay {
public:
    // The listener is bound and listening before the constructor returns, so `port()` is final by
    // then and a client may dial at once, even if the acceptor thread has not run yet.
    explicit CuttableRelay(std::uint16_t target) : target_(target) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // The port stays zero, which lets the kernel pick a free one; `getsockname` then reads
        // back the number chosen.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    // The order matters. Shutting the listener ends `acceptLoop` and cutting the connections ends
    // the pumps. The acceptor is joined before `pumps_` is walked because it is the thread that
    // adds to it. Descriptors are closed last, so no pump can still be using a number the system
    // has given to something else.
    ~CuttableRelay() {
        closeListener();
        cut();
        acceptor_.join();
        for (auto& pump : pumps_)
            pump.join();
        for (int fd : fds_)
            ::close(fd);
    }
    std::uint16_t port() const { return port_; }
    // Ends every relayed connection.
    void cut() {
        // The acceptor appends to `fds_` under the same lock. Descriptors are shut down but not
        // closed here, since the pumps still hold them; those of earlier connections stay in the
        // list, and shutting them down again does no harm.
        std::lock_guard lock(mutex_);
        for (int fd : fds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    void closeListener() {
        // The exchange lets only the first call through. A test may close the listener and the
        // destructor calls this again, by which time `acceptLoop` may have closed the descriptor
        // and its number may belong to another socket.
        if (!listenerClosed_.exchange(true))
            ::shutdown(listener_, SHUT_RDWR);
    }

private:
    // Runs on the acceptor thread until `accept` fails, which is how `closeListener` stops it. The
    // listener descriptor is closed here, by the thread that waits on it, and not by whoever asks
    // for the end.
    void acceptLoop() {
        while (true) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                break;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(target_);
            ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
            // Taken after the dial to the front, so `cut` is not held up by it. Both descriptors
            // and both pumps are then added in one step.
            std::lock_guard lock(mutex_);
            fds_.push_back(client);
            fds_.push_back(server);
            // One thread for each direction. The descriptors are captured by value because `fds_`
            // may reallocate as it grows.
            pumps_.emplace_back([client, server] { pump(client, server); });
            pumps_.emplace_back([client, server] { pump(server, client); });
        }
        ::close(listener_);
    }
    // Copies bytes one way until the stream ends, fails or takes less than was read. Both sockets
    // are then shut down, which also wakes the pump of the other direction, so one lost side ends
    // the whole connection.
    static void pump(int from, int to) {
        char buffer[65536];
        while (true) {
            const auto n = ::recv(from, buffer, sizeof buffer, 0);
            // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
            // would kill the test process.
            if (n <= 0 || ::send(to, buffer, std::size_t(n), MSG_NOSIGNAL) != n)
                break;
        }
        ::shutdown(to, SHUT_RDWR);
        ::shutdown(from, SHUT_RDWR);
    }

    std::uint16_t target_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> listenerClosed_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    // Client and front sockets of the relayed connections, kept until the destructor even after
    // they have ended.
    std::vector<int> fds_;
    std::vector<std::thread> pumps_;
};

// Holds one front, one client and one delegate per test. The delegate is kept when `connect`
// replaces the client, so its record runs across the attempts of a test.
class FrontRoomClientTest : public ::testing::Test {
protected:
    std::string url(std::uint16_t port) {
        return "ws://127.0.0.1:" + std::to_string(port) + "/rtc";
    }

    // A client connected to the front (or the relay's port), its delegate recording.
    std::expected<void, RoomClientError> connect(std::uint16_t port,
                                                 std::optional<std::string> token = std::nullopt) {
        // Each call makes a new client and drops the previous one, so changes to `configuration`
        // and `options` take effect at the next `connect`.
        client = std::make_unique<FrontRoomClient>(configuration);
        client->setDelegate(delegate);
        Result result;
        client->connect(url(port), token.value_or(front->receiverToken()), options,
                        result.completion());
        // Two layers: the outer value says whether the completion ran within ten seconds, the
        // inner one whether the connection succeeded. A missing completion is turned into an error
        // so that callers check a single result.
        auto outcome = result.get(10);
        if (!outcome)
            return std::unexpected(RoomClientError{"no completion"});
        return *outcome;
    }

    // A guest that publishes one video track; its SID.
    std::string publish(testing::FrontTestClient& guest, bool simulcast = false) {
        guest.sendJSON({{"type", "publish"},
                        {"rid", "p"},
                        {"kind", "video"},
                        {"source", "camera"},
                        {"width", 1280},
                        {"height", 720},
                        {"simulcast", simulcast},
                        {"sdp", "v=0"}});
        // Waiting for the answer means the front has taken the track before the caller goes on.
        // Without an answer the SID is empty.
        const auto answer = guest.readType("publish-answer");
        return answer ? (*answer)["trackSid"].get<std::string>() : std::string();
    }

    // The client goes first, while the front it talks to still exists. Locals of the test body are
    // already gone at this point, so a client whose callbacks refer to them has to be reset within
    // the test.
    void TearDown() override {
        client.reset();
        front.reset();
    }

    FrontRoomClient::Configuration configuration;
    RoomConnectOptions options;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::unique_ptr<Front> front = std::make_unique<Front>();
    std::unique_ptr<FrontRoomClient> client;
};

TEST_F(FrontRoomClientTest, ConnectsSeesTheRoomAndFollowsItsEvents) {
    json guestJoin;
    // This guest joins and publishes before the client connects, so it has to show up in the
    // participant list the client starts with. camera-4 joins later and is seen through events.
    auto phone = front->join(front->guestToken("camera-3"), &guestJoin);
    const std::string first = publish(*phone);
    ASSERT_FALSE(first.empty());

    ASSERT_TRUE(connect(front->port()));
    EXPECT_EQ(client->connectionState(), RoomConnectionState::connected);
    EXPECT_TRUE(delegate->await("state disconnected>connecting"));
    EXPECT_TRUE(delegate->await("state connecting>connected"));
    const auto participants = client->remoteParticipants();
    ASSERT_EQ(participants.size(), 1u);
    EXPECT_EQ(participants[0].identity, "camera-3");
    EXPECT_EQ(participants[0].sid, guestJoin["participant"]["sid"]);
    ASSERT_EQ(participants[0].videoPublications().size(), 1u);
    EXPECT_EQ(participants[0].videoPublications()[0].sid, first);
    // Connecting alone subscribes to nothing; the track is only listed.
    EXPECT_FALSE(participants[0].videoPublications()[0].isSubscribed);

    auto second = front->join(front->guestToken("camera-4"));
    EXPECT_TRUE(delegate->await("joined camera-4"));
    const std::string track = publish(*second);
    // `await` is given the start of a line and returns the whole of it, so the comparison also
    // checks the identity and the track SID.
    EXPECT_EQ(delegate->await("published"), "published camera-4 " + track);
    second->sendJSON({{"type", "mute"}, {"trackSid", track}, {"muted", true}});
    EXPECT_TRUE(delegate->await("muted camera-4 on"));
    second->sendJSON({{"type", "update-metadata"}, {"metadata", R"({"slot":4})"}});
    EXPECT_EQ(delegate->await("metadata"), R"(metadata camera-4 {"slot":4})");

    // Data both ways, the sender stamped by the front.
    second->sendJSON({{"type", "data"},
                      {"topic", "lumetra-control"},
                      {"payload", R"({"action":"activate"})"},
                      {"destinations", json::array()},
                      {"reliable", true}});
    EXPECT_EQ(delegate->await("data"), R"(data lumetra-control camera-4 {"action":"activate"})");
    Result sent;
    const std::string state = R"({"active":null})";
    // No destinations are named, and the guest that was there from the start receives the message.
    client->publishData({state.begin(), state.end()},
                        {.topic = "lumetra-state", .reliable = false, .destinationIdentities = {}},
                        sent.completion());
    ASSERT_TRUE(sent.get());
    const auto received = phone->readType("data");
    ASSERT_TRUE(received);
    EXPECT_EQ((*received)["topic"], "lumetra-state");
    EXPECT_EQ((*received)["payload"], state);
    // The client did not put this identity in the message; it belongs to the receiver token it
    // joined with.
    EXPECT_EQ((*received)["from"]["identity"], "mac-receiver");

    second->sendJSON({{"type", "unpublish"}, {"trackSid", track}});
    EXPECT_EQ(delegate->await("unpublished"), "unpublished camera-4 " + track);
    second->sendJSON({{"type", "leave"}});
    EXPECT_TRUE(delegate->await("left camera-4"));
    // camera-4 has left, so only camera-3 remains.
    EXPECT_EQ(client->remoteParticipants().size(), 1u);

    bool done = false;
    std::promise<void> disconnected;
    client->disconnect([&] {
        // Set before the promise, so the wait below guarantees that the test thread sees the
        // write.
        done = true;
        disconnected.set_value();
    });
    disconnected.get_future().wait();
    EXPECT_TRUE(done);
    EXPECT_TRUE(delegate->await("state connected>disconnecting"));
    EXPECT_TRUE(delegate->await("state disconnecting>disconnected"));
    EXPECT_TRUE(client->remoteParticipants().empty());
    EXPECT_TRUE(phone->readType("participant-left"));
}

TEST_F(FrontRoomClientTest, TheServersBareAddressDialsTheSignallingPath) {
    // The address is tried with and without a trailing slash. Neither form carries the path that
    // the fixture's `url` adds, so the client has to supply it in both cases.
    for (const std::string& address : {SignalingFront::roomAddress(front->port()),
                                       SignalingFront::roomAddress(front->port()) + "/"}) {
        client = std::make_unique<FrontRoomClient>(configuration);
        Result result;
        client->connect(address, front->receiverToken(), options, result.completion());
        const auto outcome = result.get(10);
        ASSERT_TRUE(outcome) << address;
        EXPECT_TRUE(*outcome) << address << ": " << outcome->error().description;
    }
}

TEST_F(FrontRoomClientTest, ARefusedConnectSaysWhy) {
    const auto badToken = connect(front->port(), "not-a-token");
    ASSERT_FALSE(badToken);
    EXPECT_TRUE(badToken.error().description.starts_with(
        "could not connect to the room: upgrade refused: HTTP/1.1 401"))
        << badToken.error().description;
    // The front's reason text follows the status.
    EXPECT_GT(badToken.error().description.size(),
              std::string("could not connect to the room: upgrade refused: HTTP/1.1 401 "
                          "Unauthorized: ")
                  .size())
        << badToken.error().description;
    EXPECT_TRUE(delegate->await("state connecting>disconnected"));

    // With its media link not ready the front refuses the upgrade even for a valid token, here
    // with a 503.
    front->media->ready = false;
    const auto unavailable = connect(front->port());
    ASSERT_FALSE(unavailable);
    EXPECT_NE(unavailable.error().description.find("503"), std::string::npos);
    EXPECT_NE(unavailable.error().description.find("media server unavailable"), std::string::npos)
        << unavailable.error().description;

    // Nothing listens: the dial's own failure.
    CuttableRelay relay(front->port());
    // The relay serves only to obtain a port number that was just free; once its listener is shut,
    // a dial to that port is refused.
    const std::uint16_t closed = relay.port();
    relay.closeListener();
    const auto nobody = connect(closed);
    ASSERT_FALSE(nobody);
    EXPECT_TRUE(
        nobody.error().description.starts_with("could not connect to the room: connect failed"))
        << nobody.error().description;

    client = std::make_unique<FrontRoomClient>(configuration);
    Result wrong;
    // The scheme is rejected before the address is used, so neither the port nor the token
    // matters.
    client->connect("http://127.0.0.1:7880/rtc", "t", options, wrong.completion());
    const auto refused = wrong.get();
    // The first test asks that the completion ran, the second that it carried an error; the order
    // also keeps an empty result from being dereferenced.
    ASSERT_TRUE(refused && !*refused);
    EXPECT_EQ(refused->error().description,
              "the room address http://127.0.0.1:7880/rtc is not a ws:// address");
}

// A listener that takes connections into its backlog and never answers.
class MuteListener {
public:
    // `accept` is never called. The kernel completes the TCP handshake for connections in the
    // backlog, so the dial succeeds and only the reply to the upgrade request is missing.
    MuteListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~MuteListener() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

TEST_F(FrontRoomClientTest, AConnectTimesOutOrIsUndoneByADisconnect) {
    MuteListener mute;
    // The connect deadline has to cover the wait for the upgrade's answer as well, since the dial
    // to this listener succeeds at once. The value reappears in the error text as 0.2 s.
    options.socketConnectTimeout = 0.2;
    const auto timedOut = connect(mute.port());
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error().description,
              "could not connect to the room: no answer from the room within 0.2 s");

    // Long enough that the second attempt can only be ended by the `disconnect` below and not by
    // its own deadline.
    options.socketConnectTimeout = 10;
    client = std::make_unique<FrontRoomClient>(configuration);
    client->setDelegate(delegate);
    Result pending;
    client->connect(url(mute.port()), "t", options, pending.completion());
    ASSERT_TRUE(delegate->await("state disconnected>connecting"));
    std::promise<void> disconnected;
    client->disconnect([&] { disconnected.set_value(); });
    disconnected.get_future().wait();
    // The disconnect has to finish the pending `connect` too: its completion runs with an error
    // instead of being dropped.
    const auto undone = pending.get();
    ASSERT_TRUE(undone && !*undone);
    EXPECT_EQ(undone->error().description, "the connection was cancelled");
    EXPECT_TRUE(delegate->await("state connecting>disconnecting"));
    EXPECT_TRUE(delegate->await("state disconnecting>disconnected"));
    EXPECT_EQ(client->connectionState(), RoomConnectionState::disconnected);
}

TEST_F(FrontRoomClientTest, ADroppedSocketIsResumedAndGivesUpWhenTheFrontStaysAway) {
    auto phone = front->join(front->guestToken("camera-3"));
    CuttableRelay relay(front->port());
    // Short delays and three attempts keep both the resumption and the final giving up quick; the
    // last part of the test allows five seconds for it.
    options.reconnectAttemptDelay = 0.05;
    options.reconnectMaxDelay = 0.1;
    options.reconnectAttempts = 3;
    ASSERT_TRUE(connect(relay.port()));
    const auto before = client->remoteParticipants();
    ASSERT_EQ(before.size(), 1u);
    ASSERT_TRUE(delegate->await("state connecting>connected"));
    // Takes the client's own join out of the guest's stream, so that the next message the guest
    // reads can be used as evidence after the cut.
    const auto self = phone->readType("participant-joined");
    ASSERT_TRUE(self);

    relay.cut();
    EXPECT_TRUE(delegate->await("state connected>reconnecting"));
    EXPECT_TRUE(delegate->await("state reconnecting>connected"));
    // The same session: the others saw no one leave or join.
    phone->sendJSON({{"type", "ping"}});
    // Reads the next message of whatever type. Had the front announced a leave or a new join
    // during the resumption, it would stand ahead of the pong and fail the check.
    const auto next = phone->readJSON();
    ASSERT_TRUE(next);
    EXPECT_EQ((*next)["type"], "pong") << next->dump();
    EXPECT_EQ(client->remoteParticipants().size(), 1u);
    // A change made while away comes as its event once back.
    relay.cut();
    EXPECT_TRUE(delegate->await("state connected>reconnecting"));
    // Joins once the client has reported the loss, so the news has to reach it through the resumed
    // session.
    auto late = front->join(front->guestToken("camera-5"));
    EXPECT_TRUE(delegate->await("joined camera-5"));
    EXPECT_TRUE(delegate->await("state reconnecting>connected"));

    // The listener is closed before the cut. The other way round, a quick attempt could still get
    // through and the session would resume.
    relay.closeListener();
    relay.cut();
    EXPECT_TRUE(delegate->await("state connected>reconnecting"));
    EXPECT_TRUE(delegate->await("state reconnecting>disconnected", 5));
    EXPECT_TRUE(client->remoteParticipants().empty());
    // Losing the session empties the participant list without reporting the participants as having
    // left.
    for (const auto& event : delegate->seen())
        EXPECT_FALSE(event.starts_with("left")) << event;
}

TEST_F(FrontRoomClientTest, TheFrontEndingTheSessionDisconnects) {
    ASSERT_TRUE(connect(front->port()));
    ASSERT_TRUE(delegate->await("state connecting>connected"));
    // The same identity joining elsewhere ends this session for good.
    auto other = front->join(front->receiverToken());
    // The state goes straight to disconnected: a session ended by the front is not resumed, unlike
    // one whose socket merely dropped.
    EXPECT_TRUE(delegate->await("state connected>disconnected"));
    EXPECT_EQ(client->connectionState(), RoomConnectionState::disconnected);
}

// A media link whose one publisher is a real webrtcbin sending a test picture: the subscriber's
// offer is the publisher's (every candidate in it), the answer and trickle go back to it.
class PublisherMediaLink final : public FrontMediaLink {
public:
    // deafFirst: the first subscription's offer comes from a peer that never hears the answer,
    // so its connection never comes up; the next is the publisher's.
    enum class Mode { publisher, silent, notSDP, deafFirst };
    explicit PublisherMediaLink(Mode value) : mode(value) {}
    ~PublisherMediaLink() override {
        // The thread uses `publisher` and `queue`, so it has to finish before the members are
        // destroyed.
        if (offering.joinable())
            offering.join();
    }

    Mode mode;
    testing::WebRTCTestPublisher publisher{320, 240};
    std::unique_ptr<testing::WebRTCTestPublisher> deaf;
    // Counts only in `deafFirst` mode, where it tells the deaf peer's turn (1) from the
    // publisher's (2); in the other modes the increment is not reached. `asked` counts in them
    // all.
    std::atomic<int> subscribes = 0;
    // Every subscription asked of the link.
    std::atomic<int> asked = 0;
    std::thread offering;
    std::mutex mutex;
    std::vector<int> substreams;
    // Set by `attach` before any subscription; offers made on the `offering` thread are handed
    // back through it.
    IOQueue* queue = nullptr;

    void attach(IOQueue& frontQueue) override { queue = &frontQueue; }
    bool isReady() const override { return true; }
    void publish(const std::string&, const std::string&, const std::string&, const std::string&,
                 SDPCompletion answer, std::function<void()> up) override {
        // The guest's own SDP is ignored and its connection reported up at once. The picture a
        // subscriber gets comes from `publisher`, not from the guest.
        answer(std::string("answer-sdp"));
        up();
    }
    void unpublish(const std::string&) override {}
    void subscribe(const std::string&, const std::string&, SDPCompletion offer) override {
        ++asked;
        // The completion is dropped without being called, which leaves the client's deadline as
        // the only way out.
        if (mode == Mode::silent)
            return;
        // The increment returns the old value: the first call sees 0 and gets the deaf peer, the
        // second sees 1, falls through to the publisher and leaves the count at 2.
        if (mode == Mode::deafFirst && subscribes++ == 0) {
            deaf = std::make_unique<testing::WebRTCTestPublisher>(320, 240);
            offer(deaf->gatheredOffer());
            return;
        }
        if (mode == Mode::notSDP) {
            offer(std::string("not sdp"));
            return;
        }
        // The offer is made on a separate thread so the caller is not held up, then delivered on
        // the front's queue. A link can do this once only: assigning to a `std::thread` that is
        // still joinable terminates the process.
        offering = std::thread([this, offer] {
            const std::string sdp = publisher.gatheredOffer();
            queue->async([offer, sdp] { offer(sdp); });
        });
    }
    void startSubscription(const std::string&, const std::string&, const std::string& answer,
                           Completion completion) override {
        // In `deafFirst` mode the first answer arrives with the count at 1 and is withheld; the
        // second arrives at 2 and is passed on. The completion reports success either way, so the
        // client learns of the dead connection only by its deadline.
        if (mode != Mode::deafFirst || subscribes > 1)
            publisher.setAnswer(answer);
        completion({});
    }
    void setSubstream(const std::string&, const std::string&, int width, int) override {
        // Called from the front's side while the test reads the list on its own thread. Only the
        // width is kept, which is enough to tell the layers apart.
        std::lock_guard lock(mutex);
        substreams.push_back(width);
    }
    void unsubscribe(const std::string&, const std::string&) override {}
    void trickle(const std::string&, const std::string&,
                 const std::optional<std::string>& candidate) override {
        // No value marks the end of the candidates, and there is nothing to add for it.
        if (!candidate)
            return;
        // Candidates meant for the deaf peer must not reach the publisher, which has not made its
        // offer yet.
        if (mode == Mode::deafFirst && subscribes < 2)
            return;
        // Parsing with exceptions off gives a discarded value for bad input, and that fails the
        // object check below.
        const auto value = json::parse(*candidate, nullptr, false);
        if (value.is_object() && value.contains("candidate"))
            publisher.addCandidate(value.value("sdpMLineIndex", 0u), value["candidate"]);
    }
    void detachAll(const std::string&) override {}
};

class StatisticsRecorder final : public TrackStatisticsDelegate {
public:
    void didUpdateStatistics(const TrackStatistics& statistics) override {
        std::lock_guard lock(mutex);
        last = statistics;
        ++reports;
        changed.notify_all();
    }
    // Waits for the total since the recorder was made, not for new reports; it returns at once if
    // `count` has already been reached.
    bool await(int count, double seconds = 5) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                [&] { return reports >= count; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    TrackStatistics last;
    int reports = 0;
};

TEST_F(FrontRoomClientTest, APublishersFramesReachTheSubscribedTrack) {
    auto link = std::make_shared<PublisherMediaLink>(PublisherMediaLink::Mode::publisher);
    // The default front is replaced before anyone joins. The test keeps its own pointer to the
    // link so that it can read what the front asked of it.
    front = std::make_unique<Front>(link);
    auto phone = front->join(front->guestToken("camera-3"));
    const std::string track = publish(*phone, true);
    // Short intervals, so that layer changes and statistics show up within the waits below. Both
    // are read when `connect` builds the client.
    configuration.adaptiveStreamInterval = 0.05;
    configuration.statisticsInterval = 0.2;
    ASSERT_TRUE(connect(front->port()));

    Result subscribed;
    client->setSubscribed(track, true, subscribed.completion());
    const auto outcome = subscribed.get(10);
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(*outcome) << outcome->error().description;
    EXPECT_EQ(delegate->await("subscribed"), "subscribed camera-3 " + track + " (flagged)");
    EXPECT_TRUE(client->remoteParticipants()[0].publications[0].isSubscribed);
    auto remote = delegate->track(track);
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->sid(), track);

    auto renderer = std::make_shared<CountingRenderer>();
    auto statistics = std::make_shared<StatisticsRecorder>();
    remote->addRenderer(renderer);
    remote->addStatisticsDelegate(statistics);
    ASSERT_TRUE(renderer->await(10));
    {
        std::lock_guard lock(renderer->mutex);
        EXPECT_EQ(renderer->width, 320);
        EXPECT_EQ(renderer->height, 240);
        EXPECT_TRUE(renderer->owned);
    }
    // Reporting is off until switched on.
    EXPECT_FALSE(statistics->await(1, 0.3));
    remote->setStatisticsReporting(true);
    ASSERT_TRUE(statistics->await(2));
    {
        std::lock_guard lock(statistics->mutex);
        ASSERT_EQ(statistics->last.inboundRtpStream.size(), 1u);
        const auto& inbound = statistics->last.inboundRtpStream[0];
        EXPECT_GT(inbound.bytesReceived.value_or(0), 0u);
        EXPECT_EQ(inbound.frameWidth, 320u);
        EXPECT_TRUE(inbound.framesPerSecond);
    }
    // The standby renderer's size became the simulcast layer asked of the front.
    {
        std::lock_guard lock(link->mutex);
        ASSERT_FALSE(link->substreams.empty());
        EXPECT_EQ(link->substreams.front(), 1920);
    }
    // The switch to 960 comes some time after the renderer is attached, so the list is checked
    // again after each new frame, for up to a hundred of them. The lock is released before each
    // wait, or `setSubstream` could not record the change.
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard lock(link->mutex);
            if (link->substreams.back() == 960)
                break;
        }
        renderer->await(renderer->count() + 1);
    }
    {
        std::lock_guard lock(link->mutex);
        EXPECT_EQ(link->substreams.back(), 960);
    }

    // Unsubscribed: no frame comes once it is done, and the renderer may go.
    Result unsubscribed;
    client->setSubscribed(track, false, unsubscribed.completion());
    ASSERT_TRUE(unsubscribed.get());
    // Counted only after the completion, since frames may still arrive while the unsubscription is
    // under way.
    const int frames = renderer->count();
    // Half a second holds fifteen frames of the publisher's.
    EXPECT_FALSE(renderer->await(frames + 1, 0.5));
    EXPECT_FALSE(client->remoteParticipants()[0].publications[0].isSubscribed);
    remote->removeRenderer(renderer);
}

// A connection that does not come up in time is asked of the front once more, and the track
// comes from the second.
TEST_F(FrontRoomClientTest, ASubscriptionWhoseConnectionDoesNotComeUpIsAskedAgainOnce) {
    auto link = std::make_shared<PublisherMediaLink>(PublisherMediaLink::Mode::deafFirst);
    front = std::make_unique<Front>(link);
    auto phone = front->join(front->guestToken("camera-3"));
    const std::string track = publish(*phone);
    // The first attempt has to run out this deadline before the second is made; the twenty seconds
    // below leave room for both.
    options.primaryTransportConnectTimeout = 2;
    ASSERT_TRUE(connect(front->port()));
    Result subscribed;
    client->setSubscribed(track, true, subscribed.completion());
    const auto outcome = subscribed.get(20);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(*outcome) << outcome->error().description;
    // One subscription for the deaf peer and one for the publisher.
    EXPECT_EQ(link->subscribes, 2);
    EXPECT_TRUE(client->remoteParticipants()[0].publications[0].isSubscribed);
}

// The first subscriber of a process waits seconds for GStreamer and its DTLS certificate on a
// busy machine. A subscription asked meanwhile waits for them before it is asked of the front,
// so its deadline runs from there (a front that never offers fails it 0.2 s after the release,
// not before); one given up meanwhile is never asked; one whose front offers comes up.
TEST_F(FrontRoomClientTest, ASubscriptionWaitsForThePeersPreparationBeforeItsDeadlineRuns) {
    for (auto mode : {PublisherMediaLink::Mode::silent, PublisherMediaLink::Mode::publisher}) {
        const bool silent = mode == PublisherMediaLink::Mode::silent;
        // The client of the previous round goes before its front is replaced.
        client.reset();
        auto link = std::make_shared<PublisherMediaLink>(mode);
        front = std::make_unique<Front>(link);
        auto phone = front->join(front->guestToken("camera-3"));
        const std::string track = publish(*phone);
        auto other = front->join(front->guestToken("camera-4"));
        const std::string given = publish(*other);
        std::mutex mutex;
        std::function<void()> prepared;
        // Keeps the callback instead of calling it, which holds the preparation open until the
        // test releases it. The lambda refers to locals of this loop round.
        configuration.whenPeersPrepared = [&](std::function<void()> done) {
            std::lock_guard lock(mutex);
            prepared = std::move(done);
        };
        // The silent front has to run into the deadline, so it is short; a real connection gets
        // time to come up.
        options.primaryTransportConnectTimeout = silent ? 0.2 : 10;
        ASSERT_TRUE(connect(front->port()));

        Result subscribed, givenUp, unsubscribed;
        client->setSubscribed(track, true, subscribed.completion());
        client->setSubscribed(given, true, givenUp.completion());
        // Withdraws the second subscription while the preparation is still held. Both calls
        // complete without waiting for it: this one succeeds and the subscription it undoes fails.
        client->setSubscribed(given, false, unsubscribed.completion());
        ASSERT_TRUE(unsubscribed.get());
        const auto dropped = givenUp.get();
        ASSERT_TRUE(dropped && !*dropped);
        if (silent) {
            // Three times the deadline while the preparation is held: nothing asked or failed.
            EXPECT_FALSE(subscribed.get(0.6));
        }
        EXPECT_EQ(link->asked, 0);
        {
            std::lock_guard lock(mutex);
            ASSERT_TRUE(prepared);
            prepared();
        }
        const auto outcome = subscribed.get(20);
        ASSERT_TRUE(outcome);
        // One request in both modes: the withdrawn track adds none, and a front that made no offer
        // is not asked a second time, unlike one whose offer led to no connection.
        EXPECT_EQ(link->asked, 1);
        if (silent) {
            ASSERT_FALSE(*outcome);
            EXPECT_EQ(outcome->error().description,
                      "subscription failed: the connection was not up within 0.2 s");
        } else {
            EXPECT_TRUE(*outcome) << outcome->error().description;
            EXPECT_EQ(delegate->await("subscribed"),
                      "subscribed camera-3 " + track + " (flagged)");
        }
        // The client goes while `mutex` and `prepared`, which its configuration refers to, are
        // still in scope.
        client.reset();
    }
}

TEST_F(FrontRoomClientTest, ASubscriptionThatDoesNotComeUpFails) {
    // Two ways to fail: with no offer the deadline decides, while an offer that cannot be parsed
    // fails with its own text.
    for (auto mode : {PublisherMediaLink::Mode::silent, PublisherMediaLink::Mode::notSDP}) {
        client.reset();
        auto link = std::make_shared<PublisherMediaLink>(mode);
        front = std::make_unique<Front>(link);
        auto phone = front->join(front->guestToken("camera-3"));
        const std::string track = publish(*phone);
        options.primaryTransportConnectTimeout = 0.2;
        ASSERT_TRUE(connect(front->port()));
        Result subscribed;
        client->setSubscribed(track, true, subscribed.completion());
        const auto outcome = subscribed.get();
        ASSERT_TRUE(outcome);
        ASSERT_FALSE(*outcome);
        const std::string expected =
            mode == PublisherMediaLink::Mode::silent
                ? "subscription failed: the connection was not up within 0.2 s"
                : "subscription failed: the offer is not SDP";
        EXPECT_EQ(outcome->error().description, expected);
        // The delegate is told of the failure with the same text as the completion.
        EXPECT_EQ(delegate->await("failed"), "failed " + track + " " + expected);
        EXPECT_FALSE(client->remoteParticipants()[0].publications[0].isSubscribed);
    }
    // An unknown publication fails at once.
    Result unknown;
    client->setSubscribed("TR_nothing", true, unknown.completion());
    const auto outcome = unknown.get();
    ASSERT_TRUE(outcome && !*outcome);
    EXPECT_EQ(outcome->error().description, "subscription failed: no publication TR_nothing");
}

}  // namespace
}  // namespace lumetra
