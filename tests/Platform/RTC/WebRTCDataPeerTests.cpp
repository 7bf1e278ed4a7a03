/*
 * Connects a WebRTCDataPeer to a test answerer and follows the whole exchange: offer, answer,
 * candidates in both directions, open channels, messages and close. The peer's callbacks record
 * states, open channels and the end of candidates under one mutex, and the test waits on a
 * condition variable until the connection is up. Sending is tried before, during and after that
 * time, as it must be refused outside it.
 */
#include "Platform/RTC/WebRTCDataPeer.h"

#include "TestSupport/WebRTCTestDataAnswerer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>

namespace lumetra {
namespace {

TEST(WebRTCDataPeer, OffersItsTwoChannelsAndSendsOnEachOnceOpen) {
    testing::WebRTCTestDataAnswerer answerer;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<WebRTCDataPeer::State> states;
    bool ended = false;
    std::set<bool> open;
    WebRTCDataPeer::Callbacks callbacks;
    callbacks.onCandidate = [&](unsigned mline, const std::string& candidate) {
        // An empty candidate marks the end of gathering; it is noted here and not passed to the
        // answerer.
        if (candidate.empty()) {
            std::lock_guard lock(mutex);
            ended = true;
            return;
        }
        answerer.addCandidate(mline, candidate);
    };
    callbacks.onState = [&](WebRTCDataPeer::State state, const std::string&) {
        std::lock_guard lock(mutex);
        states.push_back(state);
        changed.notify_all();
    };
    callbacks.onOpen = [&](bool reliable) {
        std::lock_guard lock(mutex);
        open.insert(reliable);
        changed.notify_all();
    };
    auto made = WebRTCDataPeer::make(callbacks);
    ASSERT_TRUE(made) << made.error();
    auto& peer = **made;

    // Nothing goes before the channels are open.
    EXPECT_FALSE(peer.send(true, "early"));
    std::promise<std::expected<std::string, std::string>> offered;
    peer.offer([&](std::expected<std::string, std::string> sdp) { offered.set_value(sdp); });
    auto offer = offered.get_future();
    ASSERT_EQ(offer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto sdp = offer.get();
    ASSERT_TRUE(sdp) << sdp.error();
    EXPECT_NE(sdp->find("m=application"), std::string::npos) << *sdp;
    EXPECT_EQ(sdp->find("m=video"), std::string::npos);

    // Set before the answer is made, so that no candidate found from then on is missed.
    answerer.onCandidate = [&](unsigned mline, const std::string& candidate) {
        peer.addRemoteCandidate(mline, candidate);
    };
    const auto answer = answerer.answer(*sdp);
    ASSERT_FALSE(answer.empty());
    // A refused answer must leave the peer able to take the real one next.
    EXPECT_FALSE(peer.setAnswer("not sdp"));
    ASSERT_TRUE(peer.setAnswer(answer));

    {
        std::unique_lock lock(mutex);
        // connected is looked for anywhere in the list, as other states may surround it. The set
        // holds each bool once, so size 2 means both channels opened, not one of them twice.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::ranges::find(states, WebRTCDataPeer::State::connected) != states.end() &&
                   open.size() == 2;
        }));
        EXPECT_TRUE(ended);
    }
    auto labels = answerer.awaitChannels(2);
    // Sorted because the channels may arrive in either order.
    std::ranges::sort(labels);
    EXPECT_EQ(labels, (std::vector<std::string>{"_lossy", "_reliable"}));
    EXPECT_EQ(answerer.reliabilityOf("_reliable"), (std::pair{true, -1}));
    EXPECT_EQ(answerer.reliabilityOf("_lossy"), (std::pair{false, 0}));

    // The length is given because a string built from the pointer alone would end at the zero
    // byte: 3 bytes and the 6 of " state" make 9.
    const std::string binary("\x0a\x00\xff state", 9);
    EXPECT_TRUE(peer.send(false, binary));
    EXPECT_TRUE(peer.send(true, "reliable"));
    EXPECT_EQ(answerer.await("_lossy"), binary);
    EXPECT_EQ(answerer.await("_reliable"), "reliable");
    peer.close();
    EXPECT_FALSE(peer.send(true, "after close"));
}

}  // namespace
}  // namespace lumetra
