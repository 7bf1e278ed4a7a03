/*
 * Drives a ControlTransportBox through its start, stop, scope and token calls and compares the
 * exposure rows it reports with what its sockets really do. The fixture gives each test a hub, an
 * access store and an unstarted box on port 0, so tests never depend on a fixed port being free.
 * Queue time is virtual while socket traffic is real, so the helpers pump the queue under a
 * wall-clock deadline. A test starts the box first, pumps until HTTP has its port, and then sends
 * requests. The rows are read by index, so their order is part of what is checked.
 */
#include "Control/ControlAccessStore.h"
#include "Control/ControlHubTestSupport.h"
#include "Control/Transports/ControlServerTestSupport.h"
#include "Control/Transports/ControlTransportBox.h"
#include "Control/Transports/FakeMIDIInputSystem.h"
#include "Control/Transports/MIDILearnMap.h"
#include "Control/Transports/OSCTestPackets.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RawSocket.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace lumetra {
namespace {

// The second argument is the fallback, returned for anything that is not wholly a port number:
// "80a" has a tail, " 8080" a leading blank, and "70000" is above 65535. A leading plus is
// accepted, a minus is not.
TEST(ControlTransportBoxEnvironment, PortValues) {
    struct Case {
        const char* value;
        std::uint16_t port;
    };
    for (const auto& c : {Case{nullptr, 57823}, Case{"", 57823}, Case{"70000", 57823},
                          Case{"80a", 57823}, Case{" 8080", 57823}, Case{"+8080", 8080},
                          Case{"8080", 8080}, Case{"-1", 57823}, Case{"65535", 65535}}) {
        EXPECT_EQ(ControlTransportBox::portFromEnvironment(c.value, 57823), c.port)
            << (c.value ? c.value : "(absent)");
    }
}

// An absent variable means on, but once a value is present only "1" in this table turns MIDI on:
// "yes", "true" and " 1" with its blank all read as off.
TEST(ControlTransportBoxEnvironment, MIDISwitch) {
    struct Case {
        const char* value;
        bool on;
    };
    for (const auto& c : {Case{nullptr, true}, Case{"1", true}, Case{"0", false}, Case{"", false},
                          Case{" 1", false}, Case{"yes", false}, Case{"true", false}}) {
        EXPECT_EQ(ControlTransportBox::midiEnabledFromEnvironment(c.value), c.on)
            << (c.value ? c.value : "(absent)");
    }
}

// Boxes made here hold plain pointers to the store, the defaults, the templates and the learn map,
// so a box has to be gone before the fixture's members are.
class ControlTransportBoxTest : public testing::HubFixture {
protected:
    std::unique_ptr<ControlAccessStore> store;
    std::shared_ptr<ControlTransportBox> box;

    void SetUp() override {
        HubFixture::SetUp();
        // The hub has to exist before make, which hands it to the box.
        makeHub();
        store = std::make_unique<ControlAccessStore>(defaults, dir.path());
        box = make(0);
    }
    void TearDown() override {
        // The box goes first, then the queue is drained, so work it left queued runs while the hub
        // and the store still exist.
        box.reset();
        queue->runUntilIdle();
        HubFixture::TearDown();
    }
    // A box with MIDI on over the learn map; the fake platform when one is given.
    std::shared_ptr<ControlTransportBox> makeWithMIDI(
        std::shared_ptr<testing::FakeMIDIInputSystem::State> platform, bool enabled = true) {
        // The two zeros are the HTTP and OSC ports, in the order make passes them.
        ControlTransportBox::Environment environment{
            hub, &templateStore, queue, store.get(), &defaults, 0, 0, &learnMap, enabled};
        if (platform) {
            // The box gets a factory rather than a finished system because it makes a new one at
            // each MIDI start. The copies of platform share one State, so its call list adds up
            // over restarts. With a null platform the factory stays unset and the box uses its
            // own.
            environment.makeMIDISystem = [this, platform] {
                ++midiSystemsMade;
                return std::make_unique<testing::FakeMIDIInputSystem>(platform);
            };
        }
        return std::make_shared<ControlTransportBox>(std::move(environment));
    }
    // Declared after box and so destroyed before it, which is one more reason for TearDown to
    // reset the box explicitly.
    MIDILearnMap learnMap{defaults, health};
    int midiSystemsMade = 0;
    // Leaves the learn map and the MIDI switch at their defaults; a box made this way shows three
    // rows, none of them for MIDI.
    std::shared_ptr<ControlTransportBox> make(std::uint16_t httpPort, std::uint16_t oscPort = 0) {
        return std::make_shared<ControlTransportBox>(ControlTransportBox::Environment{
            hub, &templateStore, queue, store.get(), &defaults, httpPort, oscPort});
    }
    // Needs a started box whose OSC socket is bound, since the port is dereferenced unchecked. A
    // box that is waiting for its port has none.
    std::string udp() const { return "UDP " + std::to_string(*box->osc()->resolvedPort()); }
    // The status line of one request to the box's server, pumping the queue meanwhile.
    std::string status(const std::string& request) {
        // An empty result means no listener, no connection or a failed send, so it can't be
        // mistaken for a status line.
        const auto port = box->http()->resolvedPort();
        if (!port) {
            return {};
        }
        auto client = testing::RawSocket::connect("127.0.0.1", *port);
        if (!client || !client->sendAll(request)) {
            return {};
        }
        std::string text;
        // The deadline is on the real clock because the socket is real; the queue's virtual time
        // would not move while waiting for bytes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            queue->runUntilIdle();
            // The short timeout hands control back to the queue after about a millisecond, since
            // the server answers from work run there.
            const auto bytes = client->receiveSome(65536, 0.001);
            // No bytes and no timeout means the server closed the connection, which ends the
            // answer. No bytes with a timeout only means nothing has come yet. A connection left
            // open is read until the deadline.
            if (!client->timedOut() && bytes.empty()) {
                break;
            }
            text.append(bytes.begin(), bytes.end());
        }
        return text.substr(0, text.find("\r\n"));
    }
    // Returns after 30 s even when no port was reported and records no failure itself, so the
    // caller's own check has to catch that.
    void pumpUntilListening() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!box->http()->resolvedPort() && std::chrono::steady_clock::now() < deadline) {
            queue->runUntilIdle();
        }
    }
};

TEST_F(ControlTransportBoxTest, RowsFollowStartStopAndScope) {
    EXPECT_TRUE(box->exposure().empty());
    box->startAll();
    ASSERT_EQ(box->exposure().size(), 3u);
    EXPECT_EQ(box->exposure()[0],
              (TransportExposure{"HTTP/WS", "port 0 \u00B7 this computer only", false, false}));
    // The OSC row already has its real port here, although the queue has not been pumped.
    EXPECT_EQ(box->exposure()[1],
              (TransportExposure{"OSC", udp() + " \u00B7 this computer only", false, false}));
    EXPECT_EQ(box->exposure()[2].name, "Room data");
    // Room data counts as exposed to the LAN even in the localhost scope, and is marked as by
    // design.
    EXPECT_TRUE(box->exposure()[2].lanExposed && box->exposure()[2].byDesign);
    const auto* first = box->http();
    // A second start must keep the running server; the unchanged pointer shows it was not
    // replaced.
    box->startAll();
    EXPECT_EQ(box->http(), first);

    // Setting the scope already in force neither writes the defaults nor restarts the server.
    const auto scopeBefore = defaults.string(std::string(ControlAccessStore::scopeKey));
    box->setScope(ControlAccessScope::localhostOnly);
    EXPECT_EQ(defaults.string(std::string(ControlAccessStore::scopeKey)), scopeBefore);
    EXPECT_EQ(box->http(), first);

    box->setScope(ControlAccessScope::lan);
    EXPECT_EQ(defaults.string(std::string(ControlAccessStore::scopeKey)), "lan");
    EXPECT_EQ(box->exposure()[0].detail, "port 0 \u00B7 LAN (token required)");
    EXPECT_TRUE(box->exposure()[0].lanExposed);
    EXPECT_EQ(box->exposure()[1].detail, udp() + " \u00B7 LAN (unauthenticated)");
    // OSC on the LAN has no token, and unlike room data it is not marked as by design, so the two
    // stay distinguishable in the rows.
    EXPECT_FALSE(box->exposure()[1].byDesign);

    box->stopAll();
    EXPECT_TRUE(box->exposure().empty());
    EXPECT_TRUE(box->exposureSummary().empty());
    // A scope change on a stopped box is stored for the next start but starts nothing.
    box->setScope(ControlAccessScope::localhostOnly);
    EXPECT_EQ(defaults.string(std::string(ControlAccessStore::scopeKey)), "localhostOnly");
    EXPECT_TRUE(box->exposure().empty());
}

// A start on port 0: the HTTP row reads the configured port until the listener reports
// ready, then the port it took; the OSC socket is bound at once.
TEST_F(ControlTransportBoxTest, RowsShowTheBoundPortsOfAStartOnPortZero) {
    box->startAll();
    ASSERT_TRUE(box->osc()->resolvedPort());
    EXPECT_NE(*box->osc()->resolvedPort(), 0);
    EXPECT_EQ(box->exposure()[0].detail, "port 0 \u00B7 this computer only");
    EXPECT_EQ(box->exposure()[1].detail, udp() + " \u00B7 this computer only");
    pumpUntilListening();
    ASSERT_TRUE(box->http()->resolvedPort());
    const auto port = *box->http()->resolvedPort();
    EXPECT_NE(port, 0);
    EXPECT_EQ(box->exposure()[0].detail,
              "port " + std::to_string(port) + " \u00B7 this computer only");
    // A summary line is the row's name, a colon and its detail, in row order.
    EXPECT_EQ(box->exposureSummary()[1], "OSC: " + udp() + " \u00B7 this computer only");
    // The port in the row is the one that answers.
    EXPECT_EQ(status("GET /health HTTP/1.1\r\n\r\n"), "HTTP/1.1 200 OK");
}

// A port another process holds is waited for, then given up: the rows say which.
TEST_F(ControlTransportBoxTest, PortsInUseWaitThenShowTheConfiguredPortNotListening) {
    box->startAll();
    pumpUntilListening();
    const auto takenHTTP = *box->http()->resolvedPort();
    const auto takenOSC = *box->osc()->resolvedPort();
    // Only the HTTP port clashes. The second box asks for OSC port 0 and gets its own, which shows
    // that one waiting transport does not hold up the other.
    auto second = make(takenHTTP);
    second->startAll();
    const std::string waiting = " \u00B7 WAITING FOR THE PORT";
    EXPECT_EQ(second->exposure()[0].detail, "port " + std::to_string(takenHTTP) + waiting);
    EXPECT_FALSE(second->exposure()[0].lanExposed);
    ASSERT_TRUE(second->osc()->resolvedPort());
    EXPECT_EQ(
        second->exposure()[1].detail,
        "UDP " + std::to_string(*second->osc()->resolvedPort()) + " \u00B7 this computer only");

    // The mirror case: OSC clashes and HTTP is free.
    auto third = make(0, takenOSC);
    third->startAll();
    EXPECT_EQ(third->exposure()[1].detail, "UDP " + std::to_string(takenOSC) + waiting);
    EXPECT_FALSE(third->osc()->resolvedPort());
    EXPECT_EQ(third->exposure()[0].detail, "port 0 \u00B7 this computer only");

    // Twenty tries over 67.75 s on the virtual clock.
    queue->advance(67.5);
    EXPECT_EQ(second->exposure()[0].detail, "port " + std::to_string(takenHTTP) + waiting);
    // The clock was at 67.5 s, a quarter second short of the last try; this second takes it to
    // 68.5 s, past the point where both boxes give up.
    queue->advance(1);
    EXPECT_EQ(second->exposure()[0].detail,
              "port " + std::to_string(takenHTTP) + " \u00B7 NOT LISTENING (address in use)");
    EXPECT_EQ(third->exposure()[1].detail,
              "UDP " + std::to_string(takenOSC) + " \u00B7 NOT LISTENING (address in use)");
    EXPECT_FALSE(third->osc()->resolvedPort());
    EXPECT_EQ(second->exposureSummary()[0], "HTTP/WS: port " + std::to_string(takenHTTP) +
                                                " \u00B7 NOT LISTENING (address in use)");
}

// Ports that come free while the box waits are taken, and answer.
TEST_F(ControlTransportBoxTest, PortsFreedWhileWaitingAreTakenAndAnswer) {
    box->startAll();
    pumpUntilListening();
    const auto takenHTTP = *box->http()->resolvedPort();
    const auto takenOSC = *box->osc()->resolvedPort();
    auto waiting = make(takenHTTP, takenOSC);
    waiting->startAll();
    // Lets some tries fail while the first box still holds both ports.
    queue->advance(2);
    EXPECT_EQ(waiting->exposure()[0].detail,
              "port " + std::to_string(takenHTTP) + " \u00B7 WAITING FOR THE PORT");
    box->stopAll();
    // Drained before the clock moves, so that whatever the stop queued is done when the next try
    // comes.
    queue->runUntilIdle();
    // The next try, 2 s after the last.
    queue->advance(2);
    // The helpers read box, so the waiting one takes its place; the stopped one is released here.
    box = waiting;
    pumpUntilListening();
    EXPECT_EQ(box->exposure()[0].detail,
              "port " + std::to_string(takenHTTP) + " \u00B7 this computer only");
    EXPECT_EQ(box->exposure()[1].detail,
              "UDP " + std::to_string(takenOSC) + " \u00B7 this computer only");
    EXPECT_EQ(status("GET /health HTTP/1.1\r\n\r\n"), "HTTP/1.1 200 OK");
    // An address the table does not know is enough: its count going up shows that the datagram
    // reached this box on the port it took over.
    ASSERT_TRUE(
        testing::sendDatagram("127.0.0.1", takenOSC, testing::oscPacket("/lumetra/nope", ",")));
    EXPECT_TRUE(testing::pumpQueueUntil(
        *queue, [&] { return box->osc()->counters().notUnderstood == 1; }, 30));
}

// What the OSC window admitted and the hub refused shows on the OSC line.
TEST_F(ControlTransportBoxTest, TheOSCLineCountsWhatTheHubRefused) {
    box->startAll();
    using testing::operator+;
    // The address and the argument types pass the OSC table; it is the parameter name that the hub
    // does not know. So this counts as refused by the hub and not as not understood.
    const auto unknown = testing::oscPacket("/lumetra/param", ",sf",
                                            testing::oscString("nowhere.x") + testing::oscFloat(1));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(testing::sendDatagram("127.0.0.1", *box->osc()->resolvedPort(), unknown));
    }
    // Datagrams arrive on their own time, so the count is awaited before the line is read.
    ASSERT_TRUE(testing::pumpQueueUntil(
        *queue, [&] { return box->osc()->counters().refusedByHub == 2; }, 30));
    EXPECT_EQ(box->exposureSummary()[1],
              "OSC: " + udp() + " \u00B7 this computer only \u00B7 2 refused by the hub");
}

// Messages the table does not understand show their count and the newest address.
TEST_F(ControlTransportBoxTest, TheOSCLineCountsWhatItDidNotUnderstand) {
    box->startAll();
    const auto port = *box->osc()->resolvedPort();
    ASSERT_TRUE(testing::sendDatagram("127.0.0.1", port, testing::oscPacket("/lumetra/nope", ",")));
    // Sent second, so this address is the one shown as last while the count covers both messages.
    ASSERT_TRUE(testing::sendDatagram(
        "127.0.0.1", port,
        testing::oscPacket("/lumetra/style/enable", ",s", testing::oscString("edges"))));
    ASSERT_TRUE(testing::pumpQueueUntil(
        *queue, [&] { return box->osc()->counters().notUnderstood == 2; }, 30));
    EXPECT_EQ(
        box->exposureSummary()[1],
        "OSC: " + udp() +
            " \u00B7 this computer only \u00B7 2 not understood (last /lumetra/style/enable)");
}

TEST_F(ControlTransportBoxTest, RotationRetiresTheOldTokenAndNoLogLineHoldsEither) {
    // Set up before the scope change and the start, so their log lines are captured too.
    testing::LogCapture log;
    box->setScope(ControlAccessScope::lan);
    box->startAll();
    pumpUntilListening();
    const std::string oldToken = box->accessPolicy().authToken;
    ASSERT_EQ(oldToken.size(), 32u);
    // Carries the token in the query as well as in the header, which puts it in the request
    // target, where a log of targets would show it.
    const auto withToken = [](const std::string& token) {
        return "GET /state?token=" + token + " HTTP/1.1\r\nAuthorization: Bearer " + token +
               "\r\n\r\n";
    };
    // The header is right, so this gets past the token check; the added query alone turns the 200
    // of a plain /state into a 404.
    EXPECT_EQ(status(withToken(oldToken)), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(status("GET /state HTTP/1.1\r\nAuthorization: Bearer " + oldToken + "\r\n\r\n"),
              "HTTP/1.1 200 OK");
    // A token in the query does not count as authorization. The answer is 401 for a path like /x
    // too.
    EXPECT_EQ(status("GET /x?token=" + oldToken + " HTTP/1.1\r\nOrigin: o\r\n\r\n"),
              "HTTP/1.1 401 Unauthorized");

    ASSERT_TRUE(box->rotateToken());
    // The port has to be resolved again before status can connect; otherwise it would return an
    // empty string.
    pumpUntilListening();
    const std::string newToken = box->accessPolicy().authToken;
    EXPECT_NE(newToken, oldToken);
    EXPECT_EQ(status("GET /state HTTP/1.1\r\nAuthorization: Bearer " + oldToken + "\r\n\r\n"),
              "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(status("GET /state HTTP/1.1\r\nAuthorization: Bearer " + newToken + "\r\n\r\n"),
              "HTTP/1.1 200 OK");
    // One more scope change before the log is read, so that its lines are searched as well.
    box->setScope(ControlAccessScope::localhostOnly);

    for (const auto& entry : log.entries()) {
        EXPECT_EQ(entry.message.find(oldToken), std::string::npos) << entry.message;
        EXPECT_EQ(entry.message.find(newToken), std::string::npos) << entry.message;
    }
    for (const auto& line : box->exposureSummary()) {
        EXPECT_EQ(line.find(newToken), std::string::npos);
    }
    // The defaults file lies in the directory the store was given, yet neither token may be
    // written to it.
    std::ifstream file(dir.path() / "defaults.json");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str().find(newToken), std::string::npos);
    EXPECT_EQ(text.str().find(oldToken), std::string::npos);
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

// Follows one platform State through three starts and then a box with MIDI off. The counts of
// systems made and clients disposed show which steps restart MIDI.
TEST_F(ControlTransportBoxTest, TheMIDIRowSaysWhetherMIDIRuns) {
    testing::LogCapture log;
    auto platform = std::make_shared<testing::FakeMIDIInputSystem::State>();
    box = makeWithMIDI(platform);
    box->startAll();
    ASSERT_EQ(box->exposure().size(), 4u);
    const TransportExposure running{"MIDI", "virtual port \u00B7 apps on this computer", false,
                                    false};
    EXPECT_EQ(box->exposure()[2], running);
    EXPECT_EQ(box->exposure()[3].name, "Room data");
    ASSERT_NE(box->midi(), nullptr);
    EXPECT_EQ(box->exposureSummary()[2], "MIDI: virtual port \u00B7 apps on this computer");
    box->setScope(ControlAccessScope::lan);
    EXPECT_EQ(box->exposure()[2], running);
    // One system from the start and one from the scope change, which restarts MIDI although its
    // row stays the same.
    EXPECT_EQ(midiSystemsMade, 2);
    box->stopAll();
    EXPECT_EQ(box->midi(), nullptr);
    // One client disposed by the restart, one by the stop.
    EXPECT_EQ(platform->count("dispose client"), 2u);

    // The first failing step leaves MIDI off and says why; HTTP and OSC run.
    platform->destinationFailure = "virtual destination failed: no room";
    box->startAll();
    EXPECT_EQ(box->midi(), nullptr);
    EXPECT_EQ(box->exposure()[2],
              (TransportExposure{"MIDI", "NOT RUNNING (virtual destination failed: no room)", false,
                                 false, false}));
    EXPECT_EQ(box->exposure()[0].detail, "port 0 \u00B7 LAN (token required)");
    // The client had been created before the destination failed, so the failed start has to
    // dispose it too: the third.
    EXPECT_EQ(platform->count("dispose client"), 3u);
    EXPECT_EQ(log.count(LogCategory::control,
                        "[ControlTransportBox] MIDI failed to start: "
                        "virtual destination failed: no room"),
              1u);
    // Stopped before the scope changes, so the change does not start MIDI again and the count of
    // systems stays at three for the check below.
    box->stopAll();
    box->setScope(ControlAccessScope::localhostOnly);

    // Off: no transport is made and there is no row.
    box = makeWithMIDI(platform, false);
    box->startAll();
    EXPECT_EQ(midiSystemsMade, 3);
    ASSERT_EQ(box->exposure().size(), 3u);
    EXPECT_EQ(box->exposure()[2].name, "Room data");
}

TEST_F(ControlTransportBoxTest, TheRealMIDISeamRunsWhereThereIsASequencerAndSaysWhyNotElsewhere) {
    box = makeWithMIDI(nullptr);
    box->startAll();
    // Four rows with or without a sequencer: MIDI that fails to start keeps its row, and only the
    // switch removes it.
    ASSERT_EQ(box->exposure().size(), 4u);
    EXPECT_EQ(box->exposure()[0].detail, "port 0 \u00B7 this computer only");
    EXPECT_EQ(box->exposure()[1].detail, udp() + " \u00B7 this computer only");
    // The device node of the ALSA sequencer; the machine running the test decides which branch is
    // checked.
    if (std::filesystem::exists("/dev/snd/seq")) {
        EXPECT_EQ(box->exposure()[2].detail, "virtual port \u00B7 apps on this computer");
    } else {
        // Only the start is compared, since the rest is the system's own error text and differs
        // between machines.
        EXPECT_TRUE(
            box->exposure()[2].detail.starts_with("NOT RUNNING (ALSA sequencer client failed: "))
            << box->exposure()[2].detail;
        EXPECT_EQ(box->midi(), nullptr);
    }
    box->stopAll();
}

}  // namespace
}  // namespace lumetra
