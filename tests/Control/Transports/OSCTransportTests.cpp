/*
 * Checks OSCTransport in two parts: the translation of a message into a control command or a
 * reason, which needs no socket, and the running transport, which gets real datagrams over
 * loopback. In the second part an ingest thread receives and admits the messages, and the commands
 * reach the hub only while the test pumps the main queue. The tests therefore send, pump until a
 * counter or the hub's command log shows the effect, and only then check what must not have
 * happened. The queue's clock stands still unless a test advances it, which makes the rate window
 * and the quiet intervals exact.
 */
#include "Control/ControlHubTestSupport.h"
#include "Control/Transports/ControlServerTestSupport.h"
#include "Control/Transports/OSCTestPackets.h"
#include "Control/Transports/OSCTransport.h"
#include "Diagnostics/EventLog.h"
#include "TestSupport/FinishesWithin.h"
#include "TestSupport/RawSocket.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace lumetra {
namespace {

OSCMessage msg(std::string address, std::vector<OSCArg> arguments = {}) {
    return {std::move(address), std::move(arguments)};
}
OSCArg s(std::string text) {
    return OSCArg::string(std::move(text));
}

TEST(OSCTranslate, TheAddressTable) {
    testing::TemplateStoreDouble templates;
    PipelineTemplate first;
    first.id = UUID::random();
    first.name = "Show";
    // The copy keeps the name "Show" and then gets an id of its own. With two templates of one
    // name, the test can tell a lookup by name, which finds the first, from a lookup by id, which
    // can reach the second.
    PipelineTemplate second = first;
    second.id = UUID::random();
    templates.saved = {first, second};

    // Gives nothing both for a message that does not translate and for one that becomes another
    // kind of command. The ParamSet is returned as a copy because the command it lives in ends
    // with the lambda.
    const auto set = [&](const OSCMessage& message) -> std::optional<ControlCommand::ParamSet> {
        auto command = OSCTransport::translate(message, templates);
        if (!command || !command->get<ControlCommand::ParamSet>()) {
            return std::nullopt;
        }
        return *command->get<ControlCommand::ParamSet>();
    };
    // A float for an on/off address is reduced to 0 or 1, and 0.49 falls on the off side.
    auto enabled = set(msg("/lumetra/style/enable", {s("edges"), OSCArg::float32(0.49f)}));
    ASSERT_TRUE(enabled);
    EXPECT_EQ(enabled->path, "style.edges.enabled");
    EXPECT_EQ(enabled->value, 0.0);
    EXPECT_TRUE(enabled->id.starts_with("osc-"));
    EXPECT_EQ(set(msg("/lumetra/visual/enable", {s("v"), OSCArg::int32(1)}))->value, 1.0);
    // The text "1" is not taken as a number, and below neither is NaN.
    EXPECT_FALSE(set(msg("/lumetra/effect/enable", {s("g"), s("1")})));
    EXPECT_FALSE(set(msg("/lumetra/param",
                         {s("a.b"), OSCArg::float32(std::numeric_limits<float>::quiet_NaN())})));
    EXPECT_EQ(set(msg("/lumetra/paramn", {s("visual.v.gain"), OSCArg::int32(1)}))->mode,
              RampMode::normalized);

    // Dereferences the result without a check, so it is only for messages that do translate. The
    // velocity is held to the range 0 to 1: 3.5 becomes 1, -2 becomes 0, and a missing one counts
    // as 1.
    const auto velocity = [&](std::vector<OSCArg> arguments) {
        auto command =
            OSCTransport::translate(msg("/lumetra/trigger", std::move(arguments)), templates);
        return command->get<ControlCommand::TriggerFire>()->velocity;
    };
    EXPECT_EQ(velocity({s("hit"), OSCArg::float32(3.5f)}), 1.0);
    EXPECT_EQ(velocity({s("hit"), OSCArg::int32(-2)}), 0.0);
    EXPECT_EQ(velocity({s("hit")}), 1.0);

    const auto clock = [&](std::vector<OSCArg> arguments) {
        return OSCTransport::translate(msg("/lumetra/clock", std::move(arguments)), templates);
    };
    // Playing is the fourth argument, so nils fill the places of the beats and the phase. Without
    // a fourth argument the clock counts as playing.
    EXPECT_FALSE(clock({OSCArg::float32(128), OSCArg::nil_(), OSCArg::nil_(), OSCArg::false_()})
                     ->get<ControlCommand::Clock>()
                     ->playing);
    EXPECT_TRUE(clock({OSCArg::float32(128)})->get<ControlCommand::Clock>()->playing);
    EXPECT_FALSE(clock({s("128")}));

    // The list is split at commas, spaces and tabs around each piece are removed, and empty pieces
    // are dropped. The three pieces here leave two identities. With no transition given, it is a
    // cut.
    auto mix = OSCTransport::translate(msg("/lumetra/camera/mix/set", {s(" cam-1 , ,\tcam-2 ")}),
                                       templates);
    ASSERT_TRUE(mix);
    EXPECT_EQ(mix->get<ControlCommand::CameraMixSet>()->identities,
              (std::vector<std::string>{"cam-1", "cam-2"}));
    EXPECT_EQ(mix->get<ControlCommand::CameraMixSet>()->transition, CameraTransitionKind::cut);
    auto cut = OSCTransport::translate(msg("/lumetra/camera/switch", {s("cam-1"), s("dissolve")}),
                                       templates);
    EXPECT_EQ(cut->get<ControlCommand::CameraSwitch>()->transition, CameraTransitionKind::dissolve);

    const auto applied = [&](std::string text) -> std::optional<std::string> {
        auto command = OSCTransport::translate(msg("/lumetra/template/apply", {s(std::move(text))}),
                                               templates);
        if (!command) {
            return std::nullopt;
        }
        return command->get<ControlCommand::TemplateApply>()->templateID;
    };
    // An id matches in lower case too, and the command carries it in its usual form. A name has to
    // match exactly, so "show" finds nothing.
    EXPECT_EQ(applied(second.id.lowercaseString()), second.id.string());
    EXPECT_EQ(applied("Show"), first.id.string());
    EXPECT_FALSE(applied("show"));

    EXPECT_TRUE(
        OSCTransport::translate(msg("/lumetra/panic"), templates)->get<ControlCommand::Panic>());
    EXPECT_FALSE(OSCTransport::translate(msg("/lumetra/unknown"), templates));
    EXPECT_FALSE(OSCTransport::translate(msg("/lumetra/*", {s("a"), OSCArg::int32(1)}), templates));
}

// What a message that translates to nothing is told: the words follow its address.
TEST(OSCTranslate, AMessageThatFitsNoRowSaysWhatIsWrong) {
    testing::TemplateStoreDouble templates;
    struct Case {
        OSCMessage message;
        std::string reason;
    };
    // A template address can fail in two ways with different words: without an argument it says
    // what it expects, and with a name that is not found it says that no such template is saved.
    const Case cases[] = {
        {msg("/lumetra/style/enable", {s("edges")}), "expects a look name and a number 0 or 1"},
        {msg("/lumetra/effect/enable", {s("g"), s("1")}),
         "expects an effect name and a number 0 or 1"},
        {msg("/lumetra/visual/enable", {OSCArg::int32(1)}),
         "expects a visual name and a number 0 or 1"},
        {msg("/lumetra/param", {s("a.b")}), "expects a parameter path and a number"},
        {msg("/lumetra/template/apply"), "expects a template name or id"},
        {msg("/lumetra/template/apply", {s("Nothing saved")}), "names no saved template"},
        {msg("/lumetra/camera/switch"), "expects a camera identity and an optional transition"},
        {msg("/lumetra/camera/mix/toggle", {OSCArg::int32(2)}), "expects a camera identity"},
        {msg("/lumetra/trigger"), "expects a trigger name and an optional velocity 0 to 1"},
        {msg("/lumetra/clock", {s("fast")}),
         "expects a tempo in BPM, then optional beats, phase and playing"},
        {msg("/lumetra/unknown"), "is not a Lumetra address"},
        {msg("/lumetra/*", {s("a"), OSCArg::int32(1)}), "is not a Lumetra address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.address);
        const auto command = OSCTransport::translate(c.message, templates);
        ASSERT_FALSE(command);
        EXPECT_EQ(command.error(), c.reason);
    }
}

TEST(OSCTranslate, NetworkSendersDoNotReachTheStreamPath) {
    testing::TemplateStoreDouble templates;
    // Every path used here must translate, since the result is dereferenced at once. What is under
    // test is the later step, which decides whether a finished command may come from the network.
    const auto command = [&](std::string path) {
        return *OSCTransport::translate(
            msg("/lumetra/param", {s(std::move(path)), OSCArg::int32(1)}), templates);
    };
    EXPECT_FALSE(OSCTransport::admitsFromNetwork(command("pipeline.stream")));
    // Spaces around the path do not change the answer. The next line shows that the refusal is for
    // this one path and not for everything under "pipeline".
    EXPECT_FALSE(OSCTransport::admitsFromNetwork(command(" pipeline.stream ")));
    EXPECT_TRUE(OSCTransport::admitsFromNetwork(command("pipeline.blackout")));
    EXPECT_TRUE(OSCTransport::admitsFromNetwork(command("visual.viz-a.gain")));
}

using testing::operator+;
using testing::oscPacket;
using testing::oscString;

// Runs a transport on a free loopback port in front of a real hub. The transport receives on its
// own thread, but nothing reaches the hub until the test pumps the queue.
class OSCTransportTest : public testing::HubFixture {
protected:
    std::shared_ptr<OSCTransport> osc;

    void SetUp() override {
        HubFixture::SetUp();
        makeHub();
        osc = std::make_shared<OSCTransport>(hub, templateStore, queue, 0, ControlAccessPolicy{});
        ASSERT_TRUE(osc->start());
        ASSERT_TRUE(osc->resolvedPort());
    }
    void TearDown() override {
        // The transport was given the hub and the queue, so it is released before the base fixture
        // takes them down.
        osc.reset();
        HubFixture::TearDown();
    }
    // Counts entries whatever their outcome, so a command that the hub refused is included as
    // well.
    std::size_t logged(std::string_view type) const {
        std::size_t count = 0;
        for (const auto& entry : hub->recentCommands()) {
            count += entry.commandType == type ? 1 : 0;
        }
        return count;
    }
    // Pumps until the predicate holds (the ingest thread hands over through the queue).
    bool pumpUntil(const std::function<bool()>& condition) {
        return testing::pumpQueueUntil(*queue, condition);
    }
};

TEST_F(OSCTransportTest, OscsendReachesTheHub) {
    if (std::system("command -v oscsend >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "oscsend (liblo-tools) is not installed";
    }
    const std::string command = "oscsend 127.0.0.1 " + std::to_string(*osc->resolvedPort()) +
                                " /lumetra/style/enable sf edges 1.0";
    // The call returns when oscsend has exited, which says nothing about the datagram having been
    // read, so the effect is awaited by pumping.
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(pumpUntil([&] { return logged("param.set") == 1; }));
    EXPECT_EQ(hub->recentCommands().back().outcome, "ack");
    const auto state = hub->registry().snapshotState();
    EXPECT_NE(std::find(state.styles.begin(), state.styles.end(), "edges"), state.styles.end());
}

// Whatever a sender sends, applied or not, no datagram goes back to it.
TEST_F(OSCTransportTest, NothingComesBackToTheSender) {
    // The sender's socket is bound and stays open, so a reply would have an address to go to and
    // would wait there to be read.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to = from;
    to.sin_port = htons(*osc->resolvedPort());
    // Two of these are applied, the trigger and the panic. The others have an argument of the
    // wrong type, an unknown address, a pattern, a bundle cut off in its time tag, and bytes that
    // are no OSC at all.
    const std::vector<std::vector<std::uint8_t>> datagrams = {
        oscPacket("/lumetra/trigger", ",s", oscString("hit")),
        oscPacket("/lumetra/style/enable", ",ss", oscString("edges") + oscString("x")),
        oscPacket("/lumetra/nowhere", ","),
        oscPacket("/lumetra/*", ",s", oscString("hit")),
        {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 1},
        {0xFF, 0x00, 0x01},
        oscPacket("/lumetra/panic", ","),
    };
    for (const auto& datagram : datagrams) {
        ASSERT_EQ(::sendto(fd, datagram.data(), datagram.size(), 0,
                           reinterpret_cast<sockaddr*>(&to), sizeof to),
                  ssize_t(datagram.size()));
    }
    // Waits for both commands, as a panic can overtake a trigger that was sent before it, and its
    // arrival alone would not show that the trigger is through.
    ASSERT_TRUE(pumpUntil([&] { return logged("panic") == 1 && logged("trigger.fire") == 1; }));
    EXPECT_EQ(logged("param.set"), 0u);
    std::uint8_t buffer[2048];
    // Reads without blocking: with nothing waiting, recv gives -1 and EAGAIN, while a reply would
    // give its size.
    EXPECT_EQ(::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    ::close(fd);
}

TEST_F(OSCTransportTest, TheWindowAdmitsTwoHundredASecondAndPanicsOvertakeTheBacklog) {
    const auto trigger = oscPacket("/lumetra/trigger", ",s", oscString("hit"));
    // The clock does not move during the loop, so all 250 fall into one window: 200 are admitted
    // and 50 dropped.
    for (int i = 0; i < 250; ++i) {
        ASSERT_TRUE(testing::sendDatagram("127.0.0.1", *osc->resolvedPort(), trigger));
    }
    // The sum reaches 250 only when every datagram has been either dropped or applied, so the two
    // exact counts below are final.
    ASSERT_TRUE(pumpUntil([&] { return osc->counters().dropped + logged("trigger.fire") == 250; }));
    EXPECT_EQ(logged("trigger.fire"), 200u);
    EXPECT_EQ(osc->counters().dropped, 50u);

    // A datagram over the message cap: nothing of it is applied.
    std::vector<std::uint8_t> bundle = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0,
                                        0,   0,   0,   0,   0,   0,   0,   1};
    // One element more than the 64 messages a packet may hold. Each is preceded by its size in
    // big-endian order, here 28: 20 bytes of address, 4 of tags and 4 of text.
    for (int i = 0; i < 65; ++i) {
        const auto element = oscPacket("/lumetra/trigger", ",s", oscString("x"));
        const auto size = std::uint32_t(element.size());
        bundle.insert(bundle.end(), {std::uint8_t(size >> 24), std::uint8_t(size >> 16),
                                     std::uint8_t(size >> 8), std::uint8_t(size)});
        bundle.insert(bundle.end(), element.begin(), element.end());
    }
    ASSERT_TRUE(testing::sendDatagram("127.0.0.1", *osc->resolvedPort(), bundle));
    ASSERT_TRUE(pumpUntil([&] { return osc->counters().oversize == 1; }));

    // A panic while the window is full still runs.
    ASSERT_TRUE(
        testing::sendDatagram("127.0.0.1", *osc->resolvedPort(), oscPacket("/lumetra/panic", ",")));
    // The clock has not moved since the 200 triggers, so the window is still full and the panic is
    // let through regardless.
    ASSERT_TRUE(pumpUntil([&] { return logged("panic") == 1; }));
}

TEST_F(OSCTransportTest, APanicOvertakesAllButOneHopOfTheBacklogAndPanicsFold) {
    const auto trigger = oscPacket("/lumetra/trigger", ",s", oscString("hit"));
    // 150 is below the 200 that a window admits, so none of these is dropped and the backlog can
    // reach the full number.
    for (int i = 0; i < 150; ++i) {
        ASSERT_TRUE(testing::sendDatagram("127.0.0.1", *osc->resolvedPort(), trigger));
    }
    // Admitted on the ingest thread while the main queue does not run.
    ASSERT_TRUE(testing::finishesWithin(5, [&] {
        // Polls without pumping. Running the queue here would start to drain the backlog, and the
        // panic would have nothing left to overtake.
        while (osc->backlogCount() < 150) {
            std::this_thread::yield();
        }
    }));
    // The first panic is queued. The second and third find it still waiting and are folded into
    // it, which is why the counter is awaited at 2.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(testing::sendDatagram("127.0.0.1", *osc->resolvedPort(),
                                          oscPacket("/lumetra/panic", ",")));
    }
    // All three reached the ingest thread; the other two panics added nothing, so the drain hop
    // and one panic wait.
    ASSERT_TRUE(testing::finishesWithin(5, [&] {
        while (osc->counters().foldedPanics < 2) {
            std::this_thread::yield();
        }
    }));
    EXPECT_EQ(queue->pendingCount(), 2u);
    ASSERT_TRUE(pumpUntil([&] { return logged("trigger.fire") == 150; }));
    EXPECT_EQ(logged("panic"), 1u);
    // Counts the triggers that the hub ran before the panic. The drain hop was queued first and
    // runs first, but it handles at most drainHop messages, and then the panic has its turn before
    // the rest of the 150.
    std::size_t before = 0;
    for (const auto& entry : hub->recentCommands()) {
        if (entry.commandType == "panic") {
            break;
        }
        before += entry.commandType == "trigger.fire" ? 1 : 0;
    }
    EXPECT_LE(before, OSCTransport::drainHop);
}

// Admitted by the window, then refused by the hub: its per-path limit (the clock stands still,
// so every set after the first on a path is refused) and an address it does not know.
TEST_F(OSCTransportTest, CommandsTheHubRefusesAreCountedAndNotedOncePerRun) {
    // Adds up the entries' own counts instead of counting entries, since one entry can stand for
    // several occurrences. The log is shared by the whole process, so the test compares with the
    // number taken at its start.
    const auto notes = [] {
        std::int64_t count = 0;
        for (const auto& entry : EventLog::shared().snapshot()) {
            count += entry.text == "OSC commands refused by the hub" ? entry.count : 0;
        }
        return count;
    };
    const auto one = testing::oscFloat(1);
    const auto enable = oscPacket("/lumetra/style/enable", ",sf", oscString("edges") + one);
    const auto unknown = oscPacket("/lumetra/param", ",sf", oscString("nowhere.x") + one);
    const auto send = [&](const std::vector<std::uint8_t>& datagram) {
        return testing::sendDatagram("127.0.0.1", *osc->resolvedPort(), datagram);
    };
    const auto refusedReaches = [&](std::size_t count) {
        // The backlog must be empty too. Otherwise a command still waiting could raise the counter
        // after the exact value had been seen.
        return testing::pumpQueueUntil(
            *queue,
            [&] { return osc->counters().refusedByHub == count && osc->backlogCount() == 0; }, 30);
    };
    const auto before = notes();
    // The first enable is accepted and the next four are refused. With the unknown path that makes
    // five refusals out of six logged commands, and a drop count of 0 shows that the window let
    // all six through.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(send(enable));
    }
    ASSERT_TRUE(send(unknown));
    ASSERT_TRUE(refusedReaches(5));
    EXPECT_EQ(logged("param.set"), 6u);
    EXPECT_EQ(osc->counters().dropped, 0u);
    EXPECT_EQ(notes(), before + 1);

    // Within the quiet interval of the last refusal: counted, not noted again.
    queue->advance(OSCTransport::hubRefusalQuietInterval / 2);
    ASSERT_TRUE(send(unknown));
    ASSERT_TRUE(refusedReaches(6));
    EXPECT_EQ(notes(), before + 1);

    // A refusal after a quiet interval starts a new run; an accepted command counts nothing.
    queue->advance(OSCTransport::hubRefusalQuietInterval);
    ASSERT_TRUE(send(unknown));
    ASSERT_TRUE(refusedReaches(7));
    EXPECT_EQ(notes(), before + 2);
    ASSERT_TRUE(send(oscPacket("/lumetra/trigger", ",s", oscString("hit"))));
    ASSERT_TRUE(testing::pumpQueueUntil(
        *queue, [&] { return logged("trigger.fire") == 1; }, 30));
    EXPECT_EQ(osc->counters().refusedByHub, 7u);
}

// Messages that translate to nothing are counted, the newest address kept, and the event log
// hears of them once per run, with the address and what was wrong.
TEST_F(OSCTransportTest, MessagesNotUnderstoodAreCountedAndNotedOncePerRun) {
    // Matches the full text of an entry, so the address and the reason have to be right for a line
    // to count.
    const auto lines = [](const std::string& text) {
        std::int64_t count = 0;
        for (const auto& entry : EventLog::shared().snapshot()) {
            count += entry.text == text ? entry.count : 0;
        }
        return count;
    };
    const std::string missingValue =
        "OSC message not understood: /lumetra/style/enable expects a look name and a number 0 or 1";
    // The address holds the control byte 0x01, and both the log and the counter show it as the
    // four visible characters \x01.
    const std::string unknownAddress =
        "OSC message not understood: /lumetra/\\x01nope is not a Lumetra address";
    const auto send = [&](const std::vector<std::uint8_t>& datagram) {
        return testing::sendDatagram("127.0.0.1", *osc->resolvedPort(), datagram);
    };
    const auto countReaches = [&](std::size_t count) {
        return testing::pumpQueueUntil(
            *queue,
            [&] { return osc->counters().notUnderstood == count && osc->backlogCount() == 0; }, 30);
    };
    // Names a look but has no value, so it fits the address and not its arguments.
    const auto halfEnable = oscPacket("/lumetra/style/enable", ",s", oscString("edges"));
    const auto before = lines(missingValue);
    const auto beforeUnknown = lines(unknownAddress);
    ASSERT_TRUE(send(halfEnable));
    ASSERT_TRUE(send(halfEnable));
    // Both messages are counted, but they belong to one run, so the log gains a single line.
    ASSERT_TRUE(countReaches(2));
    EXPECT_EQ(lines(missingValue), before + 1);
    EXPECT_EQ(osc->counters().lastNotUnderstood, "/lumetra/style/enable");
    EXPECT_EQ(logged("param.set"), 0u);

    // Within the quiet interval: counted and kept as the newest, not noted again.
    queue->advance(OSCTransport::hubRefusalQuietInterval / 2);
    ASSERT_TRUE(send(oscPacket("/lumetra/\x01nope", ",")));
    ASSERT_TRUE(countReaches(3));
    EXPECT_EQ(osc->counters().lastNotUnderstood, "/lumetra/\\x01nope");
    // The counter and the newest address change at once, while the log stays silent, even though
    // this address has not been noted before.
    EXPECT_EQ(lines(unknownAddress), beforeUnknown);

    // After a quiet interval a new run starts with a line of its own.
    queue->advance(OSCTransport::hubRefusalQuietInterval);
    ASSERT_TRUE(send(oscPacket("/lumetra/\x01nope", ",")));
    ASSERT_TRUE(countReaches(4));
    EXPECT_EQ(lines(unknownAddress), beforeUnknown + 1);
    // These messages never became commands, so they count only as not understood and the hub has
    // nothing to refuse.
    EXPECT_EQ(osc->counters().refusedByHub, 0u);
}

}  // namespace
}  // namespace lumetra
