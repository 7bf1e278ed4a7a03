#include "Control/ControlWidestMessage.h"
#include "Control/Transports/HubServerFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumetra {
namespace {

using testing::closeOf;
using testing::ControlServerFixture;
using testing::RawWebSocket;
using testing::widestLegalMessage;

// Real seconds allowed for what must happen; a wide decode is slow in a sanitizer build.
constexpr double bound = 60;

// Decodes as the server does, noting on which thread and how many messages the main thread had
// handled by then; while held, the worker waits before decoding (bounded, so that a failing
// test cannot hang in its teardown, which joins the worker).
struct WatchedDecoder {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    std::vector<std::string> threads;
    std::vector<std::size_t> handledAtStart;
    const std::atomic<std::size_t>* handled = nullptr;

    ControlMessage decode(std::vector<std::uint8_t> bytes, bool fingerprinted) {
        {
            std::unique_lock lock(mutex);
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            threads.emplace_back(name);
            handledAtStart.push_back(handled->load());
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(60), [&] { return !held; });
        }
        return ControlMessage::decode(std::move(bytes), fingerprinted);
    }
    void hold(bool on) {
        {
            std::lock_guard lock(mutex);
            held = on;
        }
        changed.notify_all();
    }
    std::size_t entered() {
        std::lock_guard lock(mutex);
        return threads.size();
    }
};

// The hub's backend, counting the messages handled and noting whether all were on main.
struct CountingBackend final : ControlServerBackend {
    ControlServerBackend& inner;
    MainQueue& queue;
    std::atomic<std::size_t> handled{0};
    bool allOnMain = true;

    CountingBackend(ControlServerBackend& inner, MainQueue& queue) : inner(inner), queue(queue) {}
    std::string discoverReply() override { return inner.discoverReply(); }
    std::string stateSnapshot() override { return inner.stateSnapshot(); }
    std::optional<std::string> perfSnapshot() override { return inner.perfSnapshot(); }
    std::string handleCommand(const ControlMessage& body, const std::string& key) override {
        note();
        return inner.handleCommand(body, key);
    }
    void handleSessionMessage(WSConnection& session, const ControlMessage& message) override {
        note();
        inner.handleSessionMessage(session, message);
    }
    void sessionClosed(const UUID& id) override { inner.sessionClosed(id); }
    void note() {
        allOnMain = allOnMain && queue.isCurrentThread();
        ++handled;
    }
};

// The control server over the hub with the decode worker watched.
class ControlServerDecodeTest : public testing::HubServerFixture {
protected:
    std::shared_ptr<WatchedDecoder> decoder = std::make_shared<WatchedDecoder>();
    std::unique_ptr<CountingBackend> counting;

    void SetUp() override {
        HubServerFixture::SetUp();
        counting = std::make_unique<CountingBackend>(*backend, *queue);
        decoder->handled = &counting->handled;
        server = std::make_unique<ControlServerFixture>(
            ControlAccessScope::localhostOnly, testing::testToken, 0, queue, counting.get(),
            [decoder = decoder](std::vector<std::uint8_t> bytes, bool fingerprinted) {
                return decoder->decode(std::move(bytes), fingerprinted);
            });
        ASSERT_TRUE(server->start());
    }
    void TearDown() override {
        decoder->hold(false);
        server.reset();
        counting.reset();
        HubServerFixture::TearDown();
    }
    static nlohmann::json parsed(const std::optional<RawWebSocket::Frame>& frame) {
        return frame ? nlohmann::json::parse(frame->payload, nullptr, false) : nlohmann::json();
    }
};

TEST_F(ControlServerDecodeTest, TheMainQueueRunsWhileAWideMessageDecodesOnTheWorker) {
    auto client = RawWebSocket::open(*server);
    ASSERT_TRUE(client);
    decoder->hold(true);
    ASSERT_TRUE(client->sendText(widestLegalMessage("wide")));
    ASSERT_TRUE(server->pumpUntil([&] { return decoder->entered() == 1; }, bound));
    // The decode is under way, and the main queue's tasks run meanwhile.
    int ran = 0;
    for (int i = 0; i < 100; ++i) {
        queue->post([&] { ++ran; });
        queue->runUntilIdle();
    }
    EXPECT_EQ(ran, 100);
    EXPECT_EQ(counting->handled, 0u);
    // A small message behind it is neither read nor answered first.
    ASSERT_TRUE(client->sendText(R"({"sv":1,"id":"small","type":"ping"})"));
    EXPECT_FALSE(client->next(0.2));
    EXPECT_EQ(decoder->entered(), 1u);

    decoder->hold(false);
    const auto wide = parsed(client->nextText(bound));
    EXPECT_EQ(wide["type"], "pong");
    EXPECT_EQ(wide["id"], "wide");
    EXPECT_EQ(parsed(client->nextText(bound))["id"], "small");

    // A POST "/command" body takes the same road.
    auto poster = testing::RawSocket::connect("127.0.0.1", server->port());
    ASSERT_TRUE(poster);
    const std::string body = R"({"sv":1,"id":"posted","type":"ping"})";
    ASSERT_TRUE(poster->sendAll("POST /command HTTP/1.1\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body));
    const auto response = server->readUntilClosed(*poster, nullptr, bound);
    EXPECT_EQ(testing::statusOf(response), "200 OK");
    EXPECT_EQ(nlohmann::json::parse(testing::bodyOf(response), nullptr, false)["id"], "posted");

    EXPECT_EQ(decoder->threads, std::vector<std::string>(3, "control.decode"));
    EXPECT_EQ(counting->handled, 3u);
    EXPECT_TRUE(counting->allOnMain);
}

TEST_F(ControlServerDecodeTest, APipelinedMixOfSmallAndWideMessagesIsAnsweredInOrder) {
    auto client = RawWebSocket::open(*server);
    ASSERT_TRUE(client);
    // Wide messages over several reads, small enough to keep a sanitizer build quick.
    constexpr std::size_t wide = 192 * 1024;
    const std::vector<std::string> messages = {
        R"({"sv":1,"id":"a","type":"ping"})",
        widestLegalMessage("b", wide),
        R"({"sv":1,"id":"c","type":"param.set","path":"visual.viz-a.gain","value":0.5})",
        R"({"sv":1,"id":"d","type":"nonsense"})",
        widestLegalMessage("e", wide),
        "{",
        R"({"sv":1,"id":"f","type":"ping"})",
    };
    std::vector<std::uint8_t> burst;
    for (const auto& message : messages) {
        const auto frame = RawWebSocket::masked(0x81, message);
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    // The server reads only as it handles, so the burst goes from a thread of its own.
    std::thread sender([&] { client->sendRaw(burst); });
    std::vector<nlohmann::json> replies;
    while (replies.size() < messages.size()) {
        auto frame = client->nextText(bound);
        if (!frame) {
            break;
        }
        replies.push_back(parsed(frame));
    }
    sender.join();
    ASSERT_EQ(replies.size(), messages.size());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"pong", "a"}, {"pong", "b"}, {"ack", "c"}, {"error", "d"},
        {"pong", "e"}, {"error", ""}, {"pong", "f"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(replies[i]["type"], expected[i].first) << i << replies[i].dump();
        EXPECT_EQ(replies[i].value("id", ""), expected[i].second) << i;
    }
    EXPECT_EQ(replies[3]["code"], "error.unknown_type");
    EXPECT_EQ(replies[5]["code"], "error.invalid_envelope");
    // Each message went to the worker only once the one before had been handled on main.
    EXPECT_EQ(decoder->handledAtStart, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(ControlServerDecodeTest, AConnectionClosedWhileItsMessageDecodesDropsTheResult) {
    auto gone = RawWebSocket::open(*server);
    ASSERT_TRUE(gone);
    decoder->hold(true);
    ASSERT_TRUE(gone->sendText(R"({"sv":1,"id":"gone","type":"ping"})"));
    ASSERT_TRUE(server->pumpUntil([&] { return decoder->entered() == 1; }, bound));
    // Nothing is read while the message decodes, so the session falls silent and is closed.
    queue->advance(WSConnection::closeAfterSilence + WSConnection::heartbeatPeriod);
    auto closing = gone->next(bound);
    while (closing && closing->opcode == 0x9) {
        closing = gone->next(bound);
    }
    ASSERT_TRUE(closing);
    EXPECT_EQ(closeOf(closing->payload).second, "idle timeout");
    gone.reset();  // the peer's end of the closing handshake
    ASSERT_TRUE(server->pumpUntil([&] { return server->server->connectionCount() == 0; }, bound));
    decoder->hold(false);

    // The worker is serial: once a later message is answered, the first result has come back.
    auto later = RawWebSocket::open(*server);
    ASSERT_TRUE(later);
    ASSERT_TRUE(later->sendText(R"({"sv":1,"id":"later","type":"ping"})"));
    EXPECT_EQ(parsed(later->nextText(bound))["id"], "later");
    EXPECT_EQ(counting->handled, 1u);

    // A server stopped and destroyed while a message decodes waits for the worker and drops
    // the result too.
    decoder->hold(true);
    ASSERT_TRUE(later->sendText(R"({"sv":1,"id":"stopped","type":"ping"})"));
    ASSERT_TRUE(server->pumpUntil([&] { return decoder->entered() == 3; }, bound));
    server->server->stop();
    later.reset();
    decoder->hold(false);
    server.reset();
    queue->runUntilIdle();
    EXPECT_EQ(counting->handled, 1u);
}

}  // namespace
}  // namespace lumetra
