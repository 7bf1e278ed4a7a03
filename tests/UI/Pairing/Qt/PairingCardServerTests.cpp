#include "Platform/Net/IOQueue.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/NetworkNamespace.h"
#include "TestSupport/Qt/TestApplication.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TestReceiver.h"
#include "UI/Pairing/Qt/PairingQRCard.h"
#include "UI/Pairing/RoomPairingSource.h"
#include "WebCamera/TLSIdentityStore.h"
#include "WebCamera/WebCameraServer.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <fstream>

namespace lumetra {
namespace {

using Mode = PairingQRCardModel::Mode;

// The value of one query item of a link.
std::string queryItem(const std::string& link, const std::string& name) {
    const auto start = link.find("&" + name + "=") != std::string::npos
                           ? link.find("&" + name + "=") + name.size() + 2
                           : link.find("?" + name + "=") + name.size() + 2;
    return link.substr(start, link.find('&', start) - start);
}

// The real receiver with its real HTTPS server on the loopback, seen through the card: the codes
// read back from the rendered card reach that server, pinned to the key the link names.
class PairingCardServerTest : public ::testing::Test {
protected:
    PairingCardServerTest() {
        testing::testApplication();
        queue->adoptCurrentThread();
        receiver->credentials = [] { return ServerCredentials{"key", "secret"}; };
        receiver->network().lanSelectionProvider = [](const auto&) {
            return std::optional<NetworkIdentity::LANSelection>({"lo", "127.0.0.1"});
        };
        receiver->network().interfaceListProvider = [] {
            return std::vector<NetworkInterfaceInfo>{
                {"lo", "127.0.0.1", true, false, false, false}};
        };
        receiver->webCameraTLS().resolver = [this] {
            TLSIdentityStore store(
                identityFolder.path(), [this] { return std::optional<std::string>(address); },
                [] { return std::string("stage.local"); },
                [] { return std::vector<std::string>{}; });
            auto made = store.loadOrGenerateIdentity();
            const TLSServerIdentity identity{made->certificatePEM, made->keyPEM};
            fingerprint = TLSIdentityStore::certificateSHA256Fingerprint(*made).value_or("");
            return WebCameraTLSIdentity::Resolution{
                identity, std::nullopt, false,
                TLSIdentityStore::spkiSHA256OfPEM(identity.certificatePEM)};
        };
        std::filesystem::create_directories(pages / "webcam");
        std::ofstream(pages / "webcam" / "index.html") << "page";
        receiver->webCameraResourceRoot = pages / "webcam";
        receiver->webCameraListenPort = 0;
        receiver->webCameraListenScope = ListenScope::loopback;
        // The server stamps contacts with the system clock: the reachability clock starts
        // at the system's time of the queue's present and runs on the queue's.
        receiver->reachabilityClock =
            [weak = std::weak_ptr<ManualMainQueue>(queue),
             base = std::chrono::system_clock::now() -
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::duration<double>(queue->now()))] {
                const auto queue = weak.lock();
                return base + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                  std::chrono::duration<double>(queue ? queue->now() : 0.0));
            };
        receiver->webCameraTLS().retryScheduler = [](double, auto) {};
        receiver->webCameraTLS().deadlineScheduler = [](double, auto) {};
    }
    ~PairingCardServerTest() override {
        if (receiver->webCameraServer) {
            receiver->webCameraServer->stop();
        }
        // The card's last post holds the source, and through it the receiver, which holds the
        // queue: run it, or the three keep each other (and the receiver's folder) to the end.
        queue->runUntilIdle();
    }
    // Until the condition holds, the server's and the main queue's work done in turn.
    bool pump(const std::function<bool()>& condition) {
        for (int turn = 0; turn < 2000 && !condition(); ++turn) {
            if (receiver->webCameraServer) {
                receiver->webCameraServer->queue().drain();
            }
            queue->runUntilIdle();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return condition();
    }
    void checkCodesReachTheServer();
    static bool hasPrograms();
    std::string decode(QWidget& card) {
        const auto path = (pages / "card.png").string();
        EXPECT_TRUE(
            card.findChild<QWidget*>("pairing.qr")->grab().save(QString::fromStdString(path)));
        auto run = testing::runProgram("zbarimg", {"--quiet", "--raw", path});
        EXPECT_EQ(run.status, 0) << run.errors;
        while (!run.output.empty() && run.output.back() == '\n') {
            run.output.pop_back();
        }
        return run.output;
    }

    testing::TempDir identityFolder;
    testing::TempDir pages;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<RoomReceiver> receiver = testing::makeTestReceiver(queue);
    std::string fingerprint;
    std::string address = "127.0.0.1";
};

void PairingCardServerTest::checkCodesReachTheServer() {
    receiver->startServerAndPublishPairing();
    ASSERT_EQ(receiver->lanIP(), address);
    ASSERT_TRUE(pump([&] { return receiver->webCameraServer && receiver->webCameraIsRunning(); }));
    ASSERT_TRUE(pump([&] { return receiver->webCameraServer->isListenerReady(); }));
    const auto source = std::make_shared<RoomPairingSource>(receiver);
    PairingQRCard card(source, *queue, {});
    card.show();
    ASSERT_TRUE(
        pump([&] { return card.shownTile().kind == PairingQRCardModel::Tile::Kind::image; }));
    const std::string port = std::to_string(receiver->webCameraPort());

    // The browser's code: the server's address with the join secret in the fragment.
    EXPECT_EQ(decode(card), "https://" + address + ":" + port + "/#j=" + receiver->pairingQR().joinSecret());

    // The companion app's code: the link, with the pins of the certificate the server serves.
    card.chooseMode(Mode::native);
    ASSERT_TRUE(
        pump([&] { return card.shownTile().kind == PairingQRCardModel::Tile::Kind::image; }));
    const std::string link = decode(card);
    ASSERT_TRUE(receiver->pairingQR().url());
    EXPECT_EQ(link, *receiver->pairingQR().url());
    EXPECT_TRUE(link.starts_with("lumetra://pair?i=" + address + "&x=" + port + "&c="));
    std::string bare;
    for (char c : fingerprint) {
        if (c != ':') {
            bare += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    EXPECT_EQ(queryItem(link, "fp"), bare);
    const QByteArray pin =
        QByteArray::fromHex(QByteArray::fromStdString(queryItem(link, "spki"))).toBase64();
    ASSERT_EQ(pin.size(), 44);

    // 45 s on screen without a phone: NO PHONE under the code.
    queue->advance(46);
    ASSERT_TRUE(pump([&] {
        auto* chip = card.findChild<QWidget*>("chip.noContact");
        return chip != nullptr && chip->isVisible();
    }));
    // A client pinned to the link's key gets through, and the card hears of it.
    const auto health =
        testing::runProgram("/usr/bin/curl", {"-sS", "-k", "--max-time", "10", "--pinnedpubkey",
                                              "sha256//" + pin.toStdString(),
                                              "https://" + address + ":" + port + "/health"});
    EXPECT_EQ(health.status, 0) << health.errors;
    EXPECT_EQ(health.output, "ok");
    EXPECT_TRUE(pump([&] {
        return receiver->pairingReachability.kind == PairingReachability::Kind::contacted;
    }));
    EXPECT_TRUE(pump([&] { return !card.findChild<QWidget*>("chip.noContact")->isVisible(); }));
    // Another key is refused.
    const auto wrong = testing::runProgram("/usr/bin/curl",
                                           {"-sS", "-k", "--max-time", "10", "--pinnedpubkey",
                                            "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
                                            "https://" + address + ":" + port + "/health"});
    EXPECT_NE(wrong.status, 0);
}

bool PairingCardServerTest::hasPrograms() {
    return testing::runProgram("zbarimg", {"--version"}).status == 0 &&
           testing::runProgram("/usr/bin/curl", {"--version"}).status == 0;
}

TEST_F(PairingCardServerTest, TheCardsCodesReachTheServerTheyNameOnLoopback) {
    if (!hasPrograms()) {
        GTEST_SKIP() << "zbarimg (zbar-tools) or curl is not installed";
    }
    checkCodesReachTheServer();
}

// On a network of its own, the address is the one the system's interfaces give.
TEST_F(PairingCardServerTest, TheCardsCodesReachTheServerAtTheLANAddress) {
    if (!hasPrograms()) {
        GTEST_SKIP() << "zbarimg (zbar-tools) or curl is not installed";
    }
    ENTER_NETWORK_NAMESPACE();
    address = testing::networkHost;
    const auto clock = receiver->reachabilityClock;
    const auto scheduler = receiver->reachabilityScheduler;
    const auto routes = receiver->network().routeRefresher;
    receiver->useSystemNetwork();
    receiver->reachabilityClock = clock;
    receiver->reachabilityScheduler = scheduler;
    receiver->network().routeRefresher = routes;
    receiver->webCameraListenScope = ListenScope::allInterfaces;
    checkCodesReachTheServer();
}

}  // namespace
}  // namespace lumetra
