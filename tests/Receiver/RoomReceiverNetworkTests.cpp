#include "Receiver/RoomReceiver.h"

#include "Diagnostics/DevPairingDump.h"
#include "Diagnostics/EventLog.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "TestSupport/MovableNetwork.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TestReceiver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace lumetra {
namespace {

using namespace std::chrono_literals;
using Kind = PairingExchange::Outcome::Kind;
using Reach = PairingReachability;

using testing::ManualChangeSource;

// A receiver over a network the test moves, with a server manager that counts restarts.
class RoomReceiverNetworkTest : public ::testing::Test {
protected:
    // Everything that would reach the real network, disk or certificate code is replaced here,
    // before any test starts the server.
    RoomReceiverNetworkTest() {
        queue->adoptCurrentThread();
        store = testing::makeTestDevicesStore(folder.path(), queue);
        receiver = RoomReceiver::make(store, queue, queue->clock(), &events);
        testing::keepWebCameraIdentityOffDisk(*receiver, queue);
        network.install(receiver->network());
        // Stores the queue's time and not just a count, so the burst test can check when the
        // restart came.
        receiver->network().onRestartRequested = [this] { restarts.push_back(queue->now()); };
        // Reports that there is no identity, so no certificate appears by itself; start() sets a
        // fingerprint by hand for the tests that need a link.
        receiver->webCameraTLS().resolver = [this] {
            ++resolutions;
            return WebCameraTLSIdentity::Resolution{std::nullopt, "no TLS identity in tests",
                                                        false, std::nullopt};
        };
        // Both schedulers drop their task. Otherwise advancing the clock by seconds could fire a
        // retry and raise the number of resolutions a test counts.
        receiver->webCameraTLS().retryScheduler = [](double, auto) {};
        receiver->webCameraTLS().deadlineScheduler = [](double, auto) {};
    }

    // Start-up, with a known certificate so that the pairing link exists.
    void start() {
        // The order matters. Advancing by 0 lets the posted resolution run and come back empty
        // before the fingerprint is set by hand, and the refresh then builds the link from it. The
        // counter is cleared last, so a test sees just the resolutions it caused.
        receiver->startServerAndPublishPairing();
        queue->advance(0);
        receiver->webCameraTLS().fingerprint = "AB:CD";
        receiver->refreshPairingQR(false, false);
        resolutions = 0;
    }
    std::vector<std::string> networkEvents() {
        std::vector<std::string> texts;
        for (const auto& entry : events.snapshot()) {
            if (entry.category == "network") {
                texts.push_back(entry.text);
            }
        }
        return texts;
    }
    // Browser guests joined the room.
    std::vector<std::string> joinWebGuests(int count) {
        // Admission by the store creates the identity, and the presence note then marks it as
        // connected. The result is in joining order, so guests[0] joined first.
        std::vector<std::string> identities;
        for (int index = 0; index < count; ++index) {
            const auto admitted = store->admitWebClient(std::nullopt, true);
            receiver->noteWebGuestPresence(admitted.identity, true);
            identities.push_back(admitted.identity);
        }
        return identities;
    }

    testing::TempDir folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    // The receiver is given its address. Being declared earlier, it is destroyed after the
    // receiver member.
    EventLog events;
    std::shared_ptr<PairedDevicesStore> store;
    std::shared_ptr<RoomReceiver> receiver;
    testing::MovableNetwork network;
    // Times on the manual clock, in seconds.
    std::vector<double> restarts;
    int resolutions = 0;
};

TEST_F(RoomReceiverNetworkTest, StartUpPublishesTheIdentityAndRemembersTheAddress) {
    network.interfaceName = "wlp2s0";
    receiver->startServerAndPublishPairing();
    EXPECT_TRUE(receiver->hasNetwork());
    EXPECT_EQ(receiver->lanIP(), "10.77.0.2");
    EXPECT_EQ(receiver->bonjourHost(), "stage.local");
    EXPECT_EQ(receiver->serverURL(), "ws://stage.local:7880");
    EXPECT_EQ(receiver->network().advertisedInterfaceName, "wlp2s0");
    EXPECT_EQ(receiver->network().lanCandidates,
              (std::vector<LANCandidate>{{"wlp2s0", "10.77.0.2"}}));
    EXPECT_EQ(receiver->network().lastAdvertisedLANIP(), "10.77.0.2");
    EXPECT_FALSE(receiver->network().networkUnavailableReason);
    EXPECT_FALSE(receiver->network().changedHint);
    EXPECT_TRUE(receiver->network().watchStarted());
    // The address names the front's own port.
    receiver->roomPort = [] { return std::uint16_t(17881); };
    // The port and the name change together, and one handled change must pick up both:
    // stage.local:7880 becomes renamed.local:17881.
    network.host = "renamed.local";
    receiver->handleNetworkChange();
    EXPECT_EQ(receiver->serverURL(), "ws://renamed.local:17881");
}

// A new name changes what the code has to carry, so a new code is made, but the join secret stays
// the same. The servers are bound up with the address, which did not change, so nothing restarts.
TEST_F(RoomReceiverNetworkTest, AHostNameChangeRefreshesTheCodeWithoutARestart) {
    start();
    const auto code = receiver->pairingQR().code();
    const auto secret = receiver->pairingQR().joinSecret();
    int published = 0;
    auto changes = receiver->objectWillChange().connect([&] { ++published; });
    network.host = "renamed.local";
    receiver->handleNetworkChange();
    EXPECT_GT(published, 0);
    EXPECT_EQ(receiver->bonjourHost(), "renamed.local");
    EXPECT_EQ(receiver->serverURL(), "ws://renamed.local:7880");
    EXPECT_TRUE(receiver->network().changedHint);
    EXPECT_NE(receiver->pairingQR().code(), code);
    EXPECT_EQ(receiver->pairingQR().joinSecret(), secret);
    // One second is longer than the delay before a requested restart, so a request made above
    // would have shown up by now.
    queue->advance(1);
    EXPECT_TRUE(restarts.empty());
    EXPECT_EQ(resolutions, 0);
    EXPECT_TRUE(networkEvents().empty());

    // Nothing changed: nothing published, nothing refreshed.
    published = 0;
    const auto kept = receiver->pairingQR().code();
    receiver->handleNetworkChange();
    EXPECT_EQ(published, 0);
    EXPECT_EQ(receiver->pairingQR().code(), kept);
}

TEST_F(RoomReceiverNetworkTest, OutageAndReturnWithTheSameOrANewAddress) {
    start();
    ASSERT_TRUE(receiver->pairingQR().url());
    network.address.reset();
    receiver->handleNetworkChange();
    EXPECT_FALSE(receiver->hasNetwork());
    EXPECT_EQ(receiver->lanIP(), "\u2014");
    EXPECT_EQ(receiver->network().networkUnavailableReason, NetworkUnavailableReason::noNetwork);
    EXPECT_FALSE(receiver->pairingQR().url());
    EXPECT_FALSE(receiver->pairingQR().image());
    // Taking down the picture is not enough: during the outage even the current code is refused in
    // an exchange.
    EXPECT_EQ(receiver->pairingExchangeOutcome(receiver->pairingQR().code()).kind, Kind::invalid);

    // The same address means that the server and its certificate still fit, so the link returns at
    // once with no restart and no new resolution.
    network.address = "10.77.0.2";
    receiver->handleNetworkChange();
    EXPECT_TRUE(receiver->pairingQR().url());
    EXPECT_FALSE(receiver->network().networkUnavailableReason);
    queue->advance(1);
    EXPECT_TRUE(restarts.empty());
    EXPECT_EQ(resolutions, 0);

    network.address.reset();
    receiver->handleNetworkChange();
    network.address = "10.99.0.7";
    receiver->handleNetworkChange();
    // The list covers both outages of this test, in order, and tells the two kinds of return
    // apart.
    EXPECT_EQ(networkEvents(),
              (std::vector<std::string>{"network outage", "network back (same address)",
                                        "network outage", "network back (new address)"}));
    EXPECT_EQ(receiver->network().lastAdvertisedLANIP(), "10.99.0.7");
    // A new web-camera server is prepared for the new address; until its certificate is
    // known there is no link.
    EXPECT_FALSE(receiver->webCameraTLS().fingerprint);
    EXPECT_FALSE(receiver->pairingQR().url());
    // The resolution is posted to the queue, so it runs on an advance of 0. The restart is delayed
    // and needs the further second below.
    queue->advance(0);
    EXPECT_EQ(resolutions, 1);
    queue->advance(1);
    EXPECT_EQ(restarts.size(), 1u);
}

// A request puts off the one before it. Requests at 0, 0.1 and 0.2 s lead to one restart 0.3 s
// after the last, at 0.5 s: none has come at 0.49 s, and one has by 0.51 s.
TEST_F(RoomReceiverNetworkTest, ABurstOfRestartRequestsGivesOneRestartAfterTheLast) {
    start();
    const double begin = queue->now();
    receiver->network().requestManagedServerRestart();
    queue->advance(0.1);
    receiver->network().requestManagedServerRestart();
    queue->advance(0.1);
    receiver->network().requestManagedServerRestart();
    queue->advance(0.29);
    EXPECT_TRUE(restarts.empty());
    queue->advance(0.02);
    ASSERT_EQ(restarts.size(), 1u);
    // The tolerance covers the 0.01 s by which the last advance goes past 0.5.
    EXPECT_NEAR(restarts[0] - begin, 0.5, 0.011);
    EXPECT_FALSE(receiver->network().restartPending());
    // A long wait shows that the two earlier requests were replaced and not merely delayed.
    queue->advance(5);
    EXPECT_EQ(restarts.size(), 1u);

    // Without a server manager a request does nothing.
    receiver->network().onRestartRequested = nullptr;
    receiver->network().requestManagedServerRestart();
    EXPECT_FALSE(receiver->network().restartPending());
}

TEST_F(RoomReceiverNetworkTest, AnAddressChangeAsksConnectedBrowserGuestsToRescan) {
    // The first address ever seen asks nobody to rescan.
    network.address.reset();
    receiver->startServerAndPublishPairing();
    EXPECT_FALSE(receiver->network().lastAdvertisedLANIP());
    const auto guests = joinWebGuests(2);
    receiver->noteWebGuestPresence("camera-1", true);  // a phone is no browser guest
    EXPECT_EQ(receiver->webGuests().connected().size(), 2u);
    network.address = "10.77.0.2";
    receiver->handleNetworkChange();
    EXPECT_EQ(receiver->webGuests().mustRescan(), 0);
    // With no earlier address to match, the first one is logged as new.
    EXPECT_EQ(networkEvents(), std::vector<std::string>{"network back (new address)"});

    network.address = "10.99.0.7";
    receiver->handleNetworkChange();
    EXPECT_EQ(receiver->webGuests().mustRescan(), 2);
    EXPECT_EQ(networkEvents().back(),
              "LAN address changed 10.77.0.2\u219210.99.0.7; 2 web guests must rescan");
    // Each guest that joins again lowers the count; one that leaves does not.
    receiver->noteWebGuestPresence(guests[0], false);
    EXPECT_EQ(receiver->webGuests().mustRescan(), 2);
    receiver->noteWebGuestPresence(guests[0], true);
    EXPECT_EQ(receiver->webGuests().mustRescan(), 1);
    receiver->clearWebGuestRescan();
    EXPECT_EQ(receiver->webGuests().mustRescan(), 0);
    EXPECT_TRUE(receiver->webGuests().awaiting().empty());
    // Paused, nobody is connected: the next change asks nobody.
    receiver->pause();
    network.address = "10.55.0.1";
    receiver->handleNetworkChange();
    EXPECT_EQ(receiver->webGuests().mustRescan(), 0);
}

TEST_F(RoomReceiverNetworkTest, APreparationUnderWayRunsAgainForTheNewAddress) {
    std::function<void(WebCameraTLSIdentity::Resolution)> pending;
    // Keeps the completion instead of calling it, which holds the preparation in its running state
    // until the test lets it finish.
    receiver->webCameraTLS().runner = [&](auto, auto completion) {
        ++resolutions;
        pending = std::move(completion);
    };
    receiver->startServerAndPublishPairing();
    ASSERT_TRUE(receiver->webCameraTLS().running());
    network.address = "10.99.0.7";
    // The change arrives while a preparation runs. It is noted as a rerun and not started beside
    // the first, so the count stays at 1.
    receiver->handleNetworkChange();
    EXPECT_TRUE(receiver->webCameraTLS().rerunPending());
    EXPECT_EQ(resolutions, 1);
    // Moved out before the call because finishing the first run starts the second, and that
    // assigns pending again. Called in place, the function object would be overwritten while it
    // runs.
    auto first = std::move(pending);
    first({std::nullopt, "stale", false, std::nullopt});
    // The result belongs to the old address, so it does not end the work: the runner is called a
    // second time and running() stays true.
    EXPECT_EQ(resolutions, 2);
    EXPECT_TRUE(receiver->webCameraTLS().running());
}

TEST_F(RoomReceiverNetworkTest, PinnedInterfacesAndTheRenderedConfiguration) {
    // The pin is a wish and not a condition: if that interface is absent, another one is
    // advertised and the flag says so.
    network.pinned = "eth1";
    receiver->startServerAndPublishPairing();
    EXPECT_TRUE(receiver->network().pinnedInterfaceMissing);  // eth0 is advertised in its place
    network.interfaceName = "eth1";
    receiver->handleNetworkChange();
    EXPECT_FALSE(receiver->network().pinnedInterfaceMissing);
    EXPECT_EQ(receiver->network().advertisedInterfaceName, "eth1");
    // Without a pin nothing can be missing, even during an outage.
    network.pinned.reset();
    network.address.reset();
    receiver->handleNetworkChange();
    EXPECT_FALSE(receiver->network().pinnedInterfaceMissing);
    EXPECT_EQ(receiver->network().advertisedInterfaceName, "eth1");  // kept without a selection

    // A configuration rendered for another interface asks for a restart even when nothing
    // changed; one for the advertised interface, or none rendered yet, does not.
    network.address = "10.77.0.2";
    receiver->handleNetworkChange();
    // Lets the restarts caused by the changes above happen and then forgets them, so the loop
    // counts those of its own cases.
    queue->advance(1);
    restarts.clear();
    std::pair<bool, std::optional<std::string>> rendered{false, std::nullopt};
    // Captured by reference, so the provider returns whatever the loop last stored in rendered.
    // The first value tells whether a configuration was rendered, the second which interface it
    // names.
    receiver->network().renderedRTCInterfaceProvider = [&] { return rendered; };
    const struct {
        bool rendered;
        std::optional<std::string> pinned;
        bool mismatch;
    } cases[] = {{false, std::nullopt, false},
                 {true, "eth1", false},
                 {true, std::nullopt, true},
                 {true, "eth0", true}};
    // The advertised interface is eth1 throughout. A configuration naming eth1 matches, while one
    // naming eth0, or naming none at all, is a mismatch and gives one restart. With nothing
    // rendered there is nothing to compare.
    for (const auto& c : cases) {
        rendered = {c.rendered, c.pinned};
        EXPECT_EQ(receiver->network().rtcPinMismatch(), c.mismatch) << c.pinned.value_or("none");
        receiver->handleNetworkChange();
        queue->advance(1);
        // Nothing on the network changed between the cases, so a restart can come from the
        // mismatch alone.
        EXPECT_EQ(restarts.size(), c.mismatch ? 1u : 0u) << c.pinned.value_or("none");
        restarts.clear();
    }
}

TEST_F(RoomReceiverNetworkTest, EveryEventIsHandledBeforeAndAfterTheRouteRefresh) {
    auto source = std::make_shared<ManualChangeSource>();
    // Must be in place before start(), which begins the watch on it.
    receiver->network().networkChangeSource = source;
    int refreshes = 0;
    receiver->network().routeRefresher = [&](std::function<void()> done) {
        ++refreshes;
        // The default route moved to the other interface only once refreshed.
        network.address = "10.99.0.7";
        // Posting the completion separates the two passes: the code after source->handler() runs
        // between them and can look at the state before the refresh is done.
        queue->post(std::move(done));
    };
    start();
    // The watch already runs since start(), so this second call must not start the source again.
    receiver->network().startWatch([] {});
    EXPECT_EQ(source->starts, 1);  // once per receiver
    network.host = "renamed.local";
    // The first pass runs inside this call and sees the new name but still the old address. The
    // second runs on the advance below and sees the refreshed address.
    source->handler();
    EXPECT_EQ(receiver->bonjourHost(), "renamed.local");
    EXPECT_EQ(receiver->lanIP(), "10.77.0.2");
    EXPECT_EQ(refreshes, 1);
    queue->advance(0);
    EXPECT_EQ(receiver->lanIP(), "10.99.0.7");
    EXPECT_EQ(receiver->network().lastAdvertisedLANIP(), "10.99.0.7");

    // The handler holds the receiver weakly.
    std::weak_ptr<RoomReceiver> weak = receiver;
    receiver.reset();
    EXPECT_TRUE(weak.expired());
    source->handler();
    queue->advance(1);
}

TEST_F(RoomReceiverNetworkTest, ReachabilityWhileQRCodesAreOnScreen) {
    // Reads the receiver's own clock, so the expected start and contact times match those it
    // records.
    const auto at = [this] { return receiver->reachabilityClock(); };
    EXPECT_EQ(receiver->pairingReachability, Reach::unknown());
    receiver->noteQRVisible(true);
    const auto since = at();
    // Cards are counted, and the period starts with the first. The second one must not move the
    // start, or the 45 seconds would begin again.
    receiver->noteQRVisible(true);  // a second card
    queue->advance(44);
    EXPECT_EQ(receiver->pairingReachability, Reach::unknown());
    // Reaches 45 s exactly. The state changes through a check on the queue, without a new call
    // from the test.
    queue->advance(1);
    EXPECT_EQ(receiver->pairingReachability, Reach::noContact(since));
    // Hiding one of two cards keeps the period.
    receiver->noteQRVisible(false);
    EXPECT_EQ(receiver->pairingReachability, Reach::noContact(since));
    // A contact from before the period is not its own; one within it is.
    receiver->noteInboundContact(since - 1s);
    EXPECT_EQ(receiver->pairingReachability, Reach::noContact(since));
    const auto contact = at();
    receiver->noteInboundContact(contact);
    EXPECT_EQ(receiver->pairingReachability, Reach::contacted(contact));
    // Hiding the last card resets it.
    receiver->noteQRVisible(false);
    EXPECT_EQ(receiver->pairingReachability, Reach::unknown());
    // One hide too many must leave no trace, because the next card shown still has to start a
    // period.
    receiver->noteQRVisible(false);

    // The check of a period that ended does not speak for the next one.
    receiver->noteQRVisible(true);
    queue->advance(30);
    receiver->noteQRVisible(false);
    receiver->noteQRVisible(true);
    const auto second = at();
    queue->advance(15);  // the first period's check: nothing to say
    EXPECT_EQ(receiver->pairingReachability, Reach::unknown());
    queue->advance(30);
    EXPECT_EQ(receiver->pairingReachability, Reach::noContact(second));
}

// The tracker has no clock or queue of its own: the time is passed in, and state() works out the
// answer for that moment. Visibility is a plain on or off here, so one false ends the period after
// two trues, unlike the receiver's count of cards.
TEST(PairingReachabilityTracker, TheRulesOfOnePeriod) {
    const PairingReachability::Time t0{std::chrono::seconds(1000)};
    PairingReachabilityTracker tracker;
    EXPECT_EQ(tracker.state(t0), Reach::unknown());
    tracker.noteInbound(t0);  // nothing visible: ignored
    EXPECT_FALSE(tracker.lastContact);
    tracker.noteQRVisible(true, t0);
    tracker.noteQRVisible(true, t0 + 10s);  // already visible: the start stays
    EXPECT_EQ(tracker.visibleSince, t0);
    EXPECT_EQ(tracker.state(t0 + 44s), Reach::unknown());
    EXPECT_EQ(tracker.state(t0 + 45s), Reach::noContact(t0));
    // The bounds are inclusive: a contact at t0 belongs to the period that starts at t0, just as
    // 45 s exactly is already no contact.
    tracker.noteInbound(t0);  // at the start itself counts
    EXPECT_EQ(tracker.state(t0 + 1s), Reach::contacted(t0));
    tracker.noteQRVisible(false, t0 + 50s);
    EXPECT_FALSE(tracker.visibleSince);
    EXPECT_FALSE(tracker.lastContact);
}

// --- The developer pairing dump ---

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(RoomReceiverNetworkTest, ThePairingDumpCarriesNeitherTheJoinSecretNorTheCode) {
    SerialQueue writes("test.dev-pairing");
    const auto directory = folder.path() / "data";
    // The environment is read through a function, so the test can switch the dump on without
    // touching the process's real variables.
    receiver->devPairingDump = DevPairingDump::make(
        [](const char* name) {
            return std::string_view(name) == "LUMETRA_DEV_PAIRING_DUMP"
                       ? std::optional<std::string>("1")
                       : std::nullopt;
        },
        directory, writes);
    ASSERT_TRUE(receiver->devPairingDump);
    // The dump is installed before this call, because start-up and the refresh of the code are
    // what publish the state it writes.
    start();
    // The file is written on its own queue; reading before the drain could find no file or an
    // older one.
    writes.drain();
    const auto file = directory / "dev-pairing.json";
    const auto text = readAll(file);
    // An empty string is found at position 0 of any text, so the searches below would fail for a
    // misleading reason. These checks name the real one first.
    ASSERT_FALSE(receiver->pairingQR().joinSecret().empty());
    ASSERT_FALSE(receiver->pairingQR().code().empty());
    EXPECT_EQ(text.find(receiver->pairingQR().joinSecret()), std::string::npos) << text;
    EXPECT_EQ(text.find(receiver->pairingQR().code()), std::string::npos) << text;
    const auto json = nlohmann::json::parse(text);
    std::vector<std::string> keys;
    // nlohmann::json keeps object keys sorted, so the expected list is alphabetical. Comparing all
    // of it means that a new key in the dump has to be approved here.
    for (const auto& [key, value] : json.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"lanIP", "listenerReady", "nativeURL", "updatedAt",
                                              "webJoinSecret", "webURL"}));
    EXPECT_EQ(json["webURL"], "http://10.77.0.2:8443/#j=<redacted>");
    EXPECT_EQ(json["webJoinSecret"], "<redacted>");
    EXPECT_EQ(json["lanIP"], "10.77.0.2");
    EXPECT_EQ(json["listenerReady"], false);
    // The fingerprint "AB:CD" set by start() appears without its colon. The address and the port
    // stay readable, while the code is replaced.
    EXPECT_EQ(json["nativeURL"], "lumetra://pair?i=10.77.0.2&x=8443&c=<redacted>&fp=ABCD");
    EXPECT_TRUE(parseISO8601(json["updatedAt"].get<std::string>()));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file-type bits and keeps the permissions: the owner may read and write
    // the file, and others get nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    ASSERT_EQ(::stat(directory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700);

    // Without a link the native address is null.
    network.address.reset();
    receiver->handleNetworkChange();
    writes.drain();
    const auto offline = nlohmann::json::parse(readAll(file));
    EXPECT_TRUE(offline["nativeURL"].is_null());
    EXPECT_EQ(offline["lanIP"], "\u2014");
}

TEST(DevPairingDump, OnlyExactlyOneSwitchesItOnAndTheFileIsWholeJSON) {
    testing::TempDir folder;
    SerialQueue writes("test.dev-pairing");
    // Near misses such as "true", "01" and "1 " with a trailing space must leave the dump off: the
    // value is compared exactly, not parsed or trimmed.
    for (const char* value : {"true", "01", "1 ", "", "0"}) {
        const auto dump =
            DevPairingDump::make([value](const char*) { return std::optional<std::string>(value); },
                                 folder.path(), writes);
        EXPECT_FALSE(dump) << '"' << value << '"';
    }
    EXPECT_FALSE(
        DevPairingDump::make([](const char*) { return std::nullopt; }, folder.path(), writes));

    DevPairingDump::Snapshot snapshot;
    snapshot.webURL = "http://10.0.0.2:8443/";
    snapshot.lanIP = "10.0.0.2";
    // This many seconds after the start of 1970 is 2027-01-15 08:00:00 UTC, the time expected in
    // the text below.
    snapshot.updatedAt = WallClockTime(std::chrono::seconds(1'800'000'000));
    // The exact text is fixed: sorted keys, two spaces of indent and a final newline. The unset
    // native address appears as null, and the unset secret as an empty string.
    EXPECT_EQ(DevPairingDump::json(snapshot),
              "{\n"
              "  \"lanIP\": \"10.0.0.2\",\n"
              "  \"listenerReady\": false,\n"
              "  \"nativeURL\": null,\n"
              "  \"updatedAt\": \"2027-01-15T08:00:00Z\",\n"
              "  \"webJoinSecret\": \"\",\n"
              "  \"webURL\": \"http://10.0.0.2:8443/\"\n"
              "}\n");

    // A folder that cannot be made loses the write quietly; the file's folder keeps its mode.
    const auto blocked = folder.path() / "file";
    // A regular file now sits where a parent folder would be needed, so creating "data" beneath it
    // must fail. make() still succeeds, since the folder is not needed until a write.
    std::ofstream(blocked) << "x";
    const auto dump = DevPairingDump::make(
        [](const char*) { return std::optional<std::string>("1"); }, blocked / "data", writes);
    ASSERT_TRUE(dump);
    // Called directly, so the outcome can be checked without draining the queue. An exception from
    // the failed folder would end the test here.
    dump->writeNow(snapshot);
    EXPECT_FALSE(std::filesystem::exists(blocked / "data"));
}

}  // namespace
}  // namespace lumetra
