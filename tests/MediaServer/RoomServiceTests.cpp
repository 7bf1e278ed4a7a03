/*
 * Tests the room service client, the session swap decisions and the eviction of a stale session
 * before a re-join, with no server and no real waiting. The client tests put a recording transport
 * under the client, which keeps the request and answers inside the call, so the result can be read
 * on the next line. The eviction tests script a fake administration whose answers share one manual
 * queue with the delays of the eviction. Their order matters: script the fake, start the run,
 * advance the queue, then read the result and the log.
 */
#include "Diagnostics/EventLog.h"
#include "Pairing/RoomAccessToken.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/RejoinEviction.h"
#include "Receiver/SessionSwap.h"
#include "RoomFront/RoomServiceClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>

namespace lumetra {
namespace {

using Clock = std::chrono::system_clock;
const ServerCredentials kCredentials{"APIkey", "secret"};

struct RecordingTransport {
    std::vector<RoomServiceClient::Request> requests;
    std::expected<RoomServiceClient::Response, RoomServiceError> answer =
        RoomServiceClient::Response{200, "{}"};

    // The returned function holds a pointer to this object, so the recorder must outlive the
    // client built on it. It reads the answer at the time of the call, which lets a test change
    // the answer between two requests of one client.
    RoomServiceClient::Transport transport() {
        return [this](RoomServiceClient::Request request, auto completion) {
            requests.push_back(std::move(request));
            completion(answer);
        };
    }
};

// The clock is frozen at the given time, so a token's expiry can be compared exactly.
RoomServiceClient makeClient(RecordingTransport& transport, Clock::time_point now) {
    return RoomServiceClient(
        "http://127.0.0.1:7880", [] { return kCredentials; }, transport.transport(),
        [now] { return now; });
}

TEST(RoomServiceClient, ListAnswersAreReadAsThePartSays) {
    struct Case {
        const char* name;
        RoomServiceClient::Response response;
        std::expected<std::vector<std::string>, RoomServiceError> expected;
    };
    using E = RoomServiceError;
    // A 404 reads as an empty list, not as an error, while a 500 keeps its status in the error. A
    // body that is not a JSON object is an invalid response, but an object without participants is
    // just empty. Entries with a missing or non-string identity are skipped; the order stays and
    // the second "a" is kept.
    const std::vector<Case> cases = {
        {"empty list", {200, R"({"participants":[]})"}, std::vector<std::string>{}},
        {"404", {404, "nope"}, std::vector<std::string>{}},
        {"500", {500, ""}, std::unexpected(E{E::Kind::http, 500, ""})},
        {"array body", {200, "[]"}, std::unexpected(E{E::Kind::invalidResponse, 0, ""})},
        {"not JSON", {200, "{"}, std::unexpected(E{E::Kind::invalidResponse, 0, ""})},
        {"no participants", {200, "{}"}, std::vector<std::string>{}},
        {"mixed entries",
         {200,
          R"({"participants":[{"identity":"a"},{"sid":"x"},{"identity":5},{"identity":"b"},{"identity":"a"}]})"},
         std::vector<std::string>{"a", "b", "a"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoomServiceClient::parseList(c.response), c.expected) << c.name;
    }
}

TEST(RoomServiceClient, RequestsCarryASixtySecondAdminTokenAndSortedBodies) {
    RecordingTransport transport;
    // A whole number of seconds, so the expiry read back from the token can equal this time plus
    // 60 s with nothing lost to rounding.
    const auto now = Clock::time_point(std::chrono::seconds(1'800'000'000));
    auto client = makeClient(transport, now);
    bool removed = false;
    client.removeParticipant("lumetra-room", "camera-3",
                             [&](auto result) { removed = result.has_value(); });
    ASSERT_TRUE(removed);
    ASSERT_EQ(transport.requests.size(), 1u);
    const auto& request = transport.requests[0];
    EXPECT_EQ(request.url, "http://127.0.0.1:7880/twirp/livekit.RoomService/RemoveParticipant");
    EXPECT_EQ(request.body, R"({"identity":"camera-3","room":"lumetra-room"})");
    EXPECT_EQ(request.timeout, 5);
    // Stops the test here on a mismatch, since the next line indexes the second header.
    ASSERT_EQ(request.headers.size(), 2u);
    const auto bearer = request.headers[1].second;
    ASSERT_TRUE(bearer.starts_with("Bearer "));
    const auto verified = RoomAccessToken::verify(bearer.substr(7), kCredentials, now, 0);
    ASSERT_TRUE(verified.has_value());
    EXPECT_TRUE(verified->roomAdmin);
    EXPECT_EQ(verified->claims.room, "lumetra-room");
    EXPECT_EQ(verified->claims.expiresAt, now + std::chrono::seconds(60));
    // The expiry itself is already too late: the token that verifies at the time of issue is
    // refused exactly 60 seconds on.
    EXPECT_FALSE(
        RoomAccessToken::verify(bearer.substr(7), kCredentials, now + std::chrono::seconds(60), 0));
}

TEST(RoomServiceClient, RemoveAcceptsGoneParticipantsAndPassesTransportErrorsOn) {
    RecordingTransport transport;
    auto client = makeClient(transport, Clock::now());
    struct Case {
        std::expected<RoomServiceClient::Response, RoomServiceError> answer;
        bool succeeds;
    };
    const RoomServiceError timeout{RoomServiceError::Kind::transport, 0, "timed out"};
    const std::vector<Case> cases = {{RoomServiceClient::Response{204, ""}, true},
                                     {RoomServiceClient::Response{404, ""}, true},
                                     {RoomServiceClient::Response{401, ""}, false},
                                     {std::unexpected(timeout), false}};
    for (const auto& c : cases) {
        transport.answer = c.answer;
        // The outer optional tells a completion that never ran from one that ran with an error.
        std::optional<std::expected<void, RoomServiceError>> result;
        client.removeParticipant("r", "i", [&](auto r) { result = r; });
        ASSERT_TRUE(result);
        EXPECT_EQ(result->has_value(), c.succeeds);
    }
    // The transport still holds the timeout of the last case above, and this listing relies on it;
    // a case added after that one would change what is expected here.
    std::optional<std::expected<std::vector<std::string>, RoomServiceError>> listed;
    client.listParticipants("r", [&](auto r) { listed = r; });
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->error(), timeout);
}

TEST(SessionSwap, DecisionsTable) {
    const SessionSwap::Registry registry = {{"camera-1", "PA_old"}, {"camera-2", ""}};
    struct Case {
        const char* identity;
        const char* sid;
        std::optional<std::string> stale;
    };
    // A stale session is reported only when both the registered and the incoming sid are non-empty
    // and they differ. For camera-1, registered as PA_old, an incoming PA_new makes PA_old stale,
    // while an empty sid or PA_old again does not. An unknown camera-9 and camera-2 with its empty
    // entry have nothing to replace.
    const std::vector<Case> cases = {
        {"camera-9", "PA_new", std::nullopt}, {"camera-2", "PA_new", std::nullopt},
        {"camera-1", "", std::nullopt},       {"camera-1", "PA_old", std::nullopt},
        {"camera-1", "PA_new", "PA_old"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SessionSwap::decide(c.identity, c.sid, registry).replaceStale, c.stale)
            << c.identity << " " << c.sid;
        EXPECT_EQ(SessionSwap::isStaleDisconnect(c.identity, c.sid, registry), c.stale.has_value());
    }
}

// A room administration whose answers the test scripts; every completion comes on the queue.
class FakeAdmin final : public RoomParticipantRemoving {
public:
    explicit FakeAdmin(ManualMainQueue& queue) : queue_(queue) {}
    bool removeFails = false;
    // Lists still containing the identity before it goes; -1 never goes.
    int listedPolls = 0;
    double removeDelay = 0;
    int removes = 0;
    int lists = 0;

    void removeParticipant(const std::string&, const std::string&,
                           RemoveCompletion completion) override {
        ++removes;
        // Failure is decided when the posted work runs, not when the removal is asked for.
        queue_.postAfter(removeDelay, [this, completion] {
            if (removeFails)
                completion(
                    std::unexpected(RoomServiceError{RoomServiceError::Kind::http, 500, ""}));
            else
                completion({});
        });
    }
    void listParticipants(const std::string&, ListCompletion completion) override {
        ++lists;
        // Counted with the current call included: with listedPolls at 1 the first list still has
        // camera-3 and the second does not; with 0 it is gone from the first. The other identity
        // stays in both answers, so a list without camera-3 is never an empty one.
        const bool listed = listedPolls < 0 || lists <= listedPolls;
        queue_.post([completion, listed] {
            completion(listed ? std::vector<std::string>{"camera-3", "mac-receiver"}
                              : std::vector<std::string>{"mac-receiver"});
        });
    }

private:
    ManualMainQueue& queue_;
};

struct EvictionRun {
    // Must stay declared before the fake, whose initializer takes a reference to it.
    ManualMainQueue queue;
    EventLog log;
    std::shared_ptr<FakeAdmin> admin = std::make_shared<FakeAdmin>(queue);
    std::optional<bool> result;
    double finishedAt = -1;

    void start(bool rejoin = true, std::optional<std::string> sid = "PA_old") {
        const double start = queue.now();
        const auto sleep = [this](double seconds, std::function<void()> work) {
            queue.postAfter(seconds, std::move(work));
        };
        // Both delay functions run on the manual queue. The clock passed in starts at 100, unlike
        // the queue's own time, so the milliseconds in the event come out right only as a
        // difference of two readings.
        RejoinEviction::perform(
            {"camera-3", std::move(sid), rejoin, "lumetra-room", 2.0, 0.2}, admin, sleep, sleep,
            [this, start] { return queue.now() - start + 100; }, log,
            [this](bool flag) {
                result = flag;
                finishedAt = queue.now();
            });
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& entry : log.snapshot()) {
            if (entry.category == "receiver")
                out.push_back(entry.text);
        }
        return out;
    }
};

// The queue is never advanced, so the result must be set before the call returns; an unset result
// would not equal false either.
TEST(RejoinEviction, NothingHappensWithoutRejoinOrARegisteredSession) {
    for (const auto& [rejoin, sid] : std::vector<std::pair<bool, std::optional<std::string>>>{
             {false, "PA_old"}, {true, std::nullopt}, {true, ""}}) {
        EvictionRun run;
        run.start(rejoin, sid);
        EXPECT_EQ(run.result, false);
        EXPECT_EQ(run.admin->removes, 0);
    }
}

TEST(RejoinEviction, GoneAtTheSecondPollIsOneGoneInEvent) {
    EvictionRun run;
    run.admin->listedPolls = 1;
    run.start();
    // Goes past the 2 s limit as well, so a second event from the time limit would show up in the
    // texts.
    run.queue.advance(3);
    EXPECT_EQ(run.result, true);
    EXPECT_EQ(run.texts(), std::vector<std::string>{
                               "evicted stale session: camera-3 (re-join, gone in 200 ms)"});
}

TEST(RejoinEviction, AFailedRemoveEndsAtOnceWithoutAnEvent) {
    EvictionRun run;
    run.admin->removeFails = true;
    run.start();
    run.queue.advance(3);
    EXPECT_EQ(run.result, false);
    // The queue's time begins at 1000, so this bounds the time since the start.
    EXPECT_LT(run.finishedAt - 1000, 0.01);
    EXPECT_TRUE(run.texts().empty());
    EXPECT_EQ(run.admin->lists, 0);
}

TEST(RejoinEviction, AlwaysListedEndsOnceAtTheTimeLimit) {
    EvictionRun run;
    run.admin->listedPolls = -1;
    run.start();
    run.queue.advance(5);
    ASSERT_TRUE(run.result.has_value());
    const auto texts = run.texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "evicted stale session: camera-3 (re-join, still listed after 2000 ms)");
}

// The removal takes 3 s against a limit of 2 s, and advancing by 5 s lets its late success arrive
// too; even then the result stays false and no event is logged.
TEST(RejoinEviction, ARemoveStillPendingWhenTheWatchdogFiresRecordsNothing) {
    EvictionRun run;
    run.admin->removeDelay = 3;
    run.start();
    run.queue.advance(5);
    EXPECT_EQ(run.result, false);
    EXPECT_TRUE(run.texts().empty());
}

}  // namespace
}  // namespace lumetra
