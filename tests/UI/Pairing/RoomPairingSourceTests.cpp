/*
 * Checks how RoomPairingSource turns the state of a real RoomReceiver into pairing facts, and how
 * it passes a card's actions back to it. The receiver runs on a manual queue and its clock, so the
 * tests move time themselves with advance(). Its camera server has no TLS identity here, which
 * leaves the web code unavailable.
 */
#include "UI/Pairing/RoomPairingSource.h"

#include "TestSupport/TestReceiver.h"
#include "UI/Pairing/PairingQRCardModel.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// The receiver gets a pointer to events and a store inside folder. Declared last, its reference is
// dropped before those are destroyed.
struct RoomPairingSourceTest : ::testing::Test {
    RoomPairingSourceTest() {
        queue->adoptCurrentThread();
        store = testing::makeTestDevicesStore(folder.path(), queue);
        receiver = RoomReceiver::make(store, queue, queue->clock(), &events);
        testing::keepWebCameraIdentityOffDisk(*receiver, queue);
        // These empty schedulers drop their callbacks, so no TLS retry or deadline fires when a
        // test advances the queue.
        receiver->webCameraTLS().retryScheduler = [](double, auto) {};
        receiver->webCameraTLS().deadlineScheduler = [](double, auto) {};
    }
    testing::TempDir folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    EventLog events;
    std::shared_ptr<PairedDevicesStore> store;
    std::shared_ptr<RoomReceiver> receiver;
};

TEST_F(RoomPairingSourceTest, ReadsTheReceiverAndItsServer) {
    receiver->startServerAndPublishPairing();
    queue->advance(0);
    RoomPairingSource source(receiver);
    auto facts = source.facts();
    EXPECT_TRUE(facts.hasNetwork);
    EXPECT_EQ(facts.lanIP, "10.77.0.2");
    EXPECT_EQ(facts.roomName, receiver->roomName);
    EXPECT_EQ(facts.pendingSlotIdentity, "camera-1");
    EXPECT_EQ(facts.webJoinSecret, receiver->pairingQR().joinSecret());
    EXPECT_FALSE(facts.webJoinSecret.empty());
    EXPECT_EQ(facts.tlsFailure, "no TLS identity in tests");
    EXPECT_FALSE(facts.serverHasIdentity);
    EXPECT_EQ(facts.port, receiver->webCameraPort());
    // No identity: the web code is not offered.
    EXPECT_EQ(PairingQRCardModel::qrAvailability(facts).kind,
              WebCameraQRPresenter::QRAvailability::Kind::unavailable);
}

TEST_F(RoomPairingSourceTest, RescanClearsTheHintForEveryCardAndAnnouncesIt) {
    RoomPairingSource source(receiver);
    int changes = 0;
    const auto subscription = source.changes().objectWillChange().connect([&] { ++changes; });
    source.acknowledgeNetworkChange();
    EXPECT_EQ(changes, 0);  // nothing to clear
    receiver->network().changedHint = true;
    // The facts are read at the call, so a source made before the change sees it.
    EXPECT_TRUE(source.facts().networkChangedHint);
    source.acknowledgeNetworkChange();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(receiver->network().changedHint);
}

TEST_F(RoomPairingSourceTest, VisibleCodesCountTowardsReachability) {
    receiver->startServerAndPublishPairing();
    queue->advance(0);
    RoomPairingSource source(receiver);
    source.noteQRVisible(true);
    // Just past the 45 s a code may be on screen without a contact.
    queue->advance(46);
    EXPECT_EQ(source.facts().reachability.kind, PairingReachability::Kind::noContact);
    source.noteQRVisible(false);
    // With no code on screen there is nothing to judge, so the state falls back at once, without
    // another turn of the queue.
    EXPECT_EQ(source.facts().reachability.kind, PairingReachability::Kind::unknown);
}

}  // namespace
}  // namespace lumetra
