#include "Receiver/WebGuestRescan.h"

#include "Diagnostics/EventLog.h"
#include "TestSupport/RoomReceiverFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumetra {
namespace {

class WebGuestRescanTest : public ::testing::Test {
protected:
    EventLog events;
    int signalled = 0;
    WebGuestRescan rescan{events, [this] { ++signalled; }};
};

TEST_F(WebGuestRescanTest, TheGuestsInTheRoomMustRescanUntilEachJoinsAgain) {
    // Nobody in the room: a move asks nobody and says nothing.
    rescan.addressMoved("10.77.0.2", "10.99.0.7");
    EXPECT_EQ(rescan.mustRescan(), 0);
    EXPECT_EQ(signalled, 0);
    EXPECT_TRUE(testing::eventTexts(events, "network").empty());

    rescan.notePresence("web-a", true);
    rescan.notePresence("web-b", true);
    rescan.notePresence("web-b", true);
    EXPECT_EQ(rescan.connected(), (WebGuestRescan::IdentitySet{"web-a", "web-b"}));
    EXPECT_EQ(signalled, 0) << "joining with nothing to rescan changes nothing shown";
    rescan.addressMoved("10.77.0.2", "10.99.0.7");
    EXPECT_EQ(rescan.mustRescan(), 2);
    EXPECT_EQ(signalled, 1);
    EXPECT_EQ(testing::eventTexts(events, "network"),
              std::vector<std::string>{"LAN address changed 10.77.0.2\u219210.99.0.7; 2 web guests "
                                       "must rescan"});

    // Leaving does not count as having scanned; joining again does.
    rescan.notePresence("web-a", false);
    EXPECT_EQ(rescan.mustRescan(), 2);
    EXPECT_EQ(rescan.connected(), (WebGuestRescan::IdentitySet{"web-b"}));
    rescan.notePresence("web-a", true);
    EXPECT_EQ(rescan.mustRescan(), 1);
    EXPECT_EQ(rescan.awaiting(), (WebGuestRescan::IdentitySet{"web-b"}));
    EXPECT_EQ(signalled, 2);

    // A second move before the rest rescanned counts each guest once.
    rescan.addressMoved("10.99.0.7", "10.55.0.1");
    EXPECT_EQ(rescan.mustRescan(), 2);
    EXPECT_EQ(testing::eventTexts(events, "network").back(),
              "LAN address changed 10.99.0.7\u219210.55.0.1; 2 web guests must rescan");
}

TEST_F(WebGuestRescanTest, DismissingAndForgettingTheRoom) {
    rescan.notePresence("web-a", true);
    rescan.addressMoved("10.77.0.2", "10.99.0.7");
    signalled = 0;
    rescan.clear();
    EXPECT_EQ(rescan.mustRescan(), 0);
    EXPECT_EQ(signalled, 1);
    rescan.clear();
    EXPECT_EQ(signalled, 1) << "nothing left to dismiss";

    // Forgetting who is in the room keeps who must rescan; a later move asks nobody new.
    rescan.addressMoved("10.99.0.7", "10.55.0.1");
    rescan.forgetConnected();
    EXPECT_TRUE(rescan.connected().empty());
    EXPECT_EQ(rescan.mustRescan(), 1);
    rescan.clear();
    rescan.addressMoved("10.55.0.1", "10.44.0.1");
    EXPECT_EQ(rescan.mustRescan(), 0);
}

}  // namespace
}  // namespace lumetra
