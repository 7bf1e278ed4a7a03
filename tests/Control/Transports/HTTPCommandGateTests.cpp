#include "Control/Transports/HTTPCommandGate.h"

#include "Control/ControlHubTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace lumetra {
namespace {

class HTTPCommandGateTest : public testing::HubFixture {
protected:
    void SetUp() override {
        HubFixture::SetUp();
        makeHub();
    }
};

// Commands whose error answers are large: the lane keeps at most its bound in bytes, the
// newest answers first, and a retry of a kept one is still answered from the cache.
TEST_F(HTTPCommandGateTest, TheReplayOfALaneIsBoundedInBytes) {
    ControlAggregateLimiter limiter([] { return 0.0; });
    double now = 0;
    HTTPCommandGate gate(*hub, limiter, [&] { return now; });
    std::string identities;
    for (int i = 0; i < 40; ++i) {
        identities += std::string(identities.empty() ? "" : ",") + "\"" + std::to_string(i) +
                      std::string(1000, 'x') + "\"";
    }
    auto body = [&](int n) {
        const std::string text = R"({"sv":1,"type":"camera.mix.set","id":"m-)" + std::to_string(n) +
                                 R"(","identities":[)" + identities + "]}";
        return ControlMessage::decode({text.begin(), text.end()}, true);
    };
    std::string first;
    for (int n = 0; n < 256; ++n) {
        now += 0.01;
        const auto reply = gate.handle(body(n), "127.0.0.1");
        ASSERT_NE(reply.find("error.unknown_address"), std::string::npos) << reply;
        ASSERT_LE(gate.replayBytes("127.0.0.1"), ControlReplayCache::maximumBytes) << n;
    }
    EXPECT_GT(gate.replayBytes("127.0.0.1"), ControlReplayCache::maximumBytes / 2);
    auto runs = [&] {
        std::size_t count = 0;
        for (const auto& entry : hub->recentCommands()) {
            count += entry.commandID == "m-255" ? 1 : 0;
        }
        return count;
    };
    const auto runsBefore = runs();
    EXPECT_EQ(runsBefore, 1u);
    gate.handle(body(255), "127.0.0.1");
    EXPECT_EQ(runs(), runsBefore);  // answered from the cache
}

}  // namespace
}  // namespace lumetra
