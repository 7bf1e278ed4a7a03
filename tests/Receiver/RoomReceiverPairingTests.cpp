/*
 * Drives a RoomReceiver on a main queue whose time the tests move by hand, and checks the pairing
 * link, its one-time codes and the start of the web camera server. The pairing tests set the
 * network address, credentials and certificate pins directly, then ask for a link or exchange its
 * code. The server tests swap the TLS runner for one that just stores the completion, so a test
 * decides when a resolver answers and with what. That order matters: the server is built from a
 * delivered Resolution, and retries, timeouts and late answers all hang on how far the queue was
 * advanced before.
 */
#include "Receiver/RoomReceiver.h"

#include "Pairing/RoomAccessToken.h"
#include "Pairing/WebJoinSecret.h"
#include "Platform/Net/IOQueue.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TestReceiver.h"
#include "TestSupport/WebCameraTLSTestIdentity.h"
#include "WebCamera/TLSIdentityStore.h"
#include "WebCamera/WebCameraServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace lumetra {
namespace {

using Resolution = WebCameraTLSIdentity::Resolution;
using Kind = PairingExchange::Outcome::Kind;

class RoomReceiverPairingTest : public ::testing::Test {
protected:
    // Declared ahead of the receiver because the receiver's initializer takes this queue, and
    // members are initialized in declaration order.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<RoomReceiver> receiver = testing::makeTestReceiver(queue);

    void SetUp() override {
        queue->adoptCurrentThread();
        // The address reappears in the link's i parameter and in wsUrl, and the host name in the
        // payload of a paired exchange.
        receiver->network().setForTesting(true, "10.77.0.2", "stage.local");
        // The exchange test verifies the issued token with this same pair, so the two must be
        // changed together.
        receiver->credentials = [] { return ServerCredentials{"key", "secret"}; };
    }
    // Installs pins without running a resolver. The input is deliberately not in link form: the
    // link drops the colons, AB:CD:EF becoming ABCDEF, and lower-cases the spki. Passing nullopt
    // gives a certificate without an spki pin.
    void knowCertificate(std::optional<std::string> spki = std::string(64, 'A')) {
        receiver->webCameraTLS().fingerprint = "AB:CD:EF";
        receiver->webCameraTLS().spki = std::move(spki);
    }
};

TEST_F(RoomReceiverPairingTest, TheLinkNamesAddressPortCodeAndPins) {
    knowCertificate();
    receiver->refreshPairingQR(true, false);
    const auto code = receiver->pairingQR().code();
    EXPECT_EQ(code.size(), 22u);
    EXPECT_EQ(receiver->pairingQR().url(), "lumetra://pair?i=10.77.0.2&x=8443&c=" + code +
                                        "&fp=ABCDEF&spki=" + std::string(64, 'a'));
    // Asserted rather than expected, as the next check dereferences the image.
    ASSERT_TRUE(receiver->pairingQR().image());
    EXPECT_EQ(receiver->pairingQR().image()->width, 320);
    EXPECT_EQ(receiver->pairingQR().port(), 8443);

    // Without an spki the whole parameter leaves the link, instead of staying there empty; the
    // fingerprint alone is enough for a link.
    knowCertificate(std::nullopt);
    receiver->refreshPairingQR(false, false);
    EXPECT_EQ(receiver->pairingQR().url(),
              "lumetra://pair?i=10.77.0.2&x=8443&c=" + receiver->pairingQR().code() + "&fp=ABCDEF");

    // Without network or fingerprint: no link, no image, but a code.
    receiver->webCameraTLS().fingerprint.reset();
    receiver->refreshPairingQR(false, false);
    EXPECT_FALSE(receiver->pairingQR().url());
    EXPECT_FALSE(receiver->pairingQR().image());
    EXPECT_FALSE(receiver->pairingQR().code().empty());
}

TEST_F(RoomReceiverPairingTest, ACodeIsExchangedOnce) {
    knowCertificate();
    receiver->refreshPairingQR(true, false);
    // Secret, code and pending identity are copied before the exchange, because a successful
    // exchange replaces the latter two and the checks below compare old with new.
    const std::string joinSecret = receiver->pairingQR().joinSecret();
    const std::string code = receiver->pairingQR().code();
    const std::string pending = receiver->pendingSlotIdentity();
    const auto outcome = receiver->pairingExchangeOutcome(code);
    ASSERT_EQ(outcome.kind, Kind::paired);
    EXPECT_EQ(outcome.payload->identity, pending);
    EXPECT_EQ(outcome.payload->wsUrl, "wss://10.77.0.2:8443/rtc");
    EXPECT_EQ(outcome.payload->fp, "ABCDEF");
    EXPECT_EQ(outcome.payload->host, "stage.local");
    // The token is checked at the receiver's own wallClock, so its validity does not depend on a
    // second time source. It grants publishing but not subscribing.
    const auto verified = RoomAccessToken::verify(outcome.payload->token, {"key", "secret"},
                                                  receiver->wallClock(), 0);
    ASSERT_TRUE(verified);
    EXPECT_TRUE(verified->canPublish);
    EXPECT_FALSE(verified->canSubscribe);
    // The slot just handed out is no longer the pending one, so the next device to pair gets a
    // different identity.
    EXPECT_NE(receiver->pendingSlotIdentity(), pending);
    EXPECT_NE(receiver->pairingQR().code(), code);
    EXPECT_EQ(receiver->pairingQR().joinSecret(), joinSecret);  // an exchange does not rotate
    // A spent code is told apart from one that was never issued: alreadyUsed here, invalid for the
    // made-up code below.
    EXPECT_EQ(receiver->pairingExchangeOutcome(code).kind, Kind::alreadyUsed);
    EXPECT_EQ(receiver->pairingExchangeOutcome("wrong").kind, Kind::invalid);

    // Eight codes are remembered.
    for (int index = 0; index < 8; ++index) {
        // The code is read anew in each round, since the exchange before it has replaced it.
        ASSERT_EQ(receiver->pairingExchangeOutcome(receiver->pairingQR().code()).kind, Kind::paired);
    }
    // Nine codes are spent by now, the first one plus eight. With room for eight, the oldest has
    // dropped out and is answered like an unknown code.
    EXPECT_EQ(receiver->pairingExchangeOutcome(code).kind, Kind::invalid);
}

TEST_F(RoomReceiverPairingTest, ExpiryRefreshPauseAndMissingPinsRefuse) {
    knowCertificate();
    receiver->refreshPairingQR(true, false);
    std::string code = receiver->pairingQR().code();
    const std::string secret = receiver->pairingQR().joinSecret();
    // One second short of the 870 s refresh, so the code must still be the same.
    queue->advance(869);
    EXPECT_EQ(receiver->pairingQR().code(), code);
    queue->advance(1);  // refreshed 870 s after it was made, the join secret rotated
    EXPECT_NE(receiver->pairingQR().code(), code);
    EXPECT_NE(receiver->pairingQR().joinSecret(), secret);
    // A code that a refresh replaced was never spent, so it is invalid and not alreadyUsed.
    EXPECT_EQ(receiver->pairingExchangeOutcome(code).kind, Kind::invalid);

    code = receiver->pairingQR().code();
    // Expiry is moved to the queue's present time, so the refusal is seen without advancing the
    // queue, which could trigger a refresh and change the code instead.
    receiver->pairingQR().expireForTesting(queue->now());
    EXPECT_EQ(receiver->pairingExchangeOutcome(code).kind, Kind::invalid);

    receiver->refreshPairingQR(false, false);
    code = receiver->pairingQR().code();
    receiver->pause();
    EXPECT_EQ(receiver->pairingExchangeOutcome(code).kind, Kind::invalid);
    // A runner that drops its completion keeps any resolver started by resume from delivering a
    // result, which would overwrite the pins the next steps set by hand.
    receiver->webCameraTLS().runner = [](auto, auto) {};
    receiver->resume();
    receiver->webCameraTLS().fingerprint.reset();
    EXPECT_EQ(receiver->pairingExchangeOutcome(code).kind, Kind::invalid);
    knowCertificate();
    // The same code was refused twice, while paused and without a fingerprint, and still pairs. A
    // refusal for the receiver's state does not spend it.
    EXPECT_EQ(receiver->pairingExchangeOutcome(code).kind, Kind::paired);
}

// Adds what a server start needs: a small web root, a loopback listener and a TLS runner under the
// test's control.
class WebCameraPreparationTest : public RoomReceiverPairingTest {
protected:
    testing::TempDir temp;
    // Completions in the order the resolvers were started. The size therefore counts the starts,
    // and calls[1] belongs to the second one.
    testing::TLSCompletions calls;
    Resolution success;

    void SetUp() override {
        // The override hides the base version, so it has to be called for the queue, network and
        // credentials to be set up.
        RoomReceiverPairingTest::SetUp();
        success = testing::madeTLSResolution();
        std::filesystem::create_directories(temp / "webcam");
        std::ofstream(temp / "webcam" / "index.html") << "page";
        receiver->webCameraResourceRoot = temp / "webcam";
        // Port 0 lets the system pick a free port, so a busy default port cannot fail these tests.
        receiver->webCameraListenPort = 0;
        receiver->webCameraListenScope = ListenScope::loopback;
        receiver->webCameraTLS().runner = [this](auto, auto completion) {
            calls.push_back(std::move(completion));
        };
    }
    // Runs before the fixture's members are destroyed, so the server stops while the temporary web
    // root still exists. The pointer is null in tests that end without a server.
    void TearDown() override {
        if (receiver->webCameraServer) {
            receiver->webCameraServer->stop();
        }
    }
};

TEST_F(WebCameraPreparationTest, ALateResultIsHonouredWhenNothingNewerStarted) {
    testing::LogCapture logs;
    receiver->prepareWebCameraServerIfNeeded();
    receiver->prepareWebCameraServerIfNeeded();
    // The second call found the first resolver still in flight and did not start another.
    ASSERT_EQ(calls.size(), 1u);
    // The resolver's deadline is 20 s. Passing it records a failure but leaves the resolver in
    // flight, so its answer can still count.
    queue->advance(20);
    EXPECT_EQ(receiver->webCameraTLS().failure(), "TLS identity timed out");
    // At 23 s the retry due at 25 s has not run, so the answer comes from the newest resolver and
    // is accepted, clearing the failure.
    queue->advance(3);
    calls[0](success);
    EXPECT_EQ(logs.count(LogCategory::webcam, "Late TLS resolver result honoured"), 1u);
    EXPECT_FALSE(receiver->webCameraTLS().failure());
    ASSERT_TRUE(receiver->webCameraServer);
    EXPECT_TRUE(receiver->webCameraIsRunning());
    EXPECT_EQ(receiver->webCameraTLS().spki, success.spki);
    // 95 characters are 32 pairs of hex digits with 31 colons between them: 64 + 31.
    EXPECT_EQ(receiver->webCameraTLS().fingerprint->size(), 95u);
    queue->advance(2);  // the retry at 25 s finds the server
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(WebCameraPreparationTest, ARetryFindingTheResolverInFlightWaitsLonger) {
    receiver->prepareWebCameraServerIfNeeded();
    queue->advance(25);  // timed out at 20, retry at 25 finds it in flight: next at 35
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(receiver->webCameraTLS().retryScheduled());
    // The retry that found the resolver busy still counts as an attempt, so the delay grows from 5
    // s to 10 s and the next one falls at 35 s.
    EXPECT_EQ(receiver->webCameraTLS().retryAttempt(), 2);
    // Now at 30 s, between two retries. A success there builds the server and sets the attempt
    // count back to 0.
    queue->advance(5);
    calls[0](success);
    EXPECT_TRUE(receiver->webCameraServer);
    EXPECT_EQ(receiver->webCameraTLS().retryAttempt(), 0);
}

TEST_F(WebCameraPreparationTest, AResolverThatNeverReturnsIsResetAt40Seconds) {
    testing::LogCapture logs;
    receiver->prepareWebCameraServerIfNeeded();
    // Twice the 20 s deadline. The resolver is then given up, which lets a later retry start a new
    // one; until that point retries merely wait.
    queue->advance(40);
    EXPECT_EQ(logs.count(LogCategory::webcam, "TLS resolver stuck past 2x the deadline"), 1u);
    EXPECT_FALSE(receiver->webCameraTLS().resolverInFlight());
    // Retries at 25 and 35 s found it in flight; the one at 55 s starts a second resolver.
    queue->advance(14);
    // At 54 s there is still one start. The delays were 5, 10 and 20 s, so after 25 and 35 the
    // next retry is at 55.
    EXPECT_EQ(calls.size(), 1u);
    queue->advance(1);
    ASSERT_EQ(calls.size(), 2u);
    calls[0](success);  // its token no longer matches
    EXPECT_FALSE(receiver->webCameraServer);
    calls[1](success);
    EXPECT_TRUE(receiver->webCameraServer);
}

TEST_F(WebCameraPreparationTest, FailuresRetryWithAGrowingDelayAndPausedBuildsWithoutStarting) {
    receiver->prepareWebCameraServerIfNeeded();
    // A resolver that answers without an identity: its reason becomes the failure text word for
    // word, and no fingerprint is kept.
    calls[0](Resolution{std::nullopt, "no usable LAN address for the TLS certificate", false, {}});
    EXPECT_EQ(receiver->webCameraTLS().failure(), "no usable LAN address for the TLS certificate");
    EXPECT_FALSE(receiver->webCameraTLS().fingerprint);
    // The delay doubles from 5 s until the 60 s ceiling, which replaces the 80 s that would follow
    // 40.
    EXPECT_EQ(testing::failedRetryDelays(*queue, calls, 5),
              (std::vector<double>{5, 10, 20, 40, 60}));
    EXPECT_EQ(receiver->webCameraTLS().failure(), "TLS identity unavailable");

    receiver->pause();
    // The first start and five retries make six. The loop steps a second at a time up to the
    // seventh start, which comes although the receiver is paused.
    while (calls.size() == 6) {
        queue->advance(1);
    }
    calls.back()(success);
    ASSERT_TRUE(receiver->webCameraServer);
    // While paused the server is built but not started; resume then starts this one without
    // another resolver run.
    EXPECT_FALSE(receiver->webCameraIsRunning());
    receiver->resume();
    EXPECT_TRUE(receiver->webCameraIsRunning());
}

TEST_F(WebCameraPreparationTest, AListenerFailureDropsTheServerAndClearsThePins) {
    receiver->prepareWebCameraServerIfNeeded();
    calls[0](success);
    ASSERT_TRUE(receiver->webCameraServer);
    // The report names the server it is about by address. The pointer is not used again after the
    // report, which drops that server.
    const auto* server = receiver->webCameraServer.get();
    receiver->webCameraListenerStateChanged(server, "Port 8443 is used by another program");
    EXPECT_FALSE(receiver->webCameraServer);
    EXPECT_EQ(receiver->webCameraTLS().failure(), "Port 8443 is used by another program");
    EXPECT_FALSE(receiver->webCameraTLS().fingerprint);
    // The link needs the fingerprint, so clearing the pins withdraws it as well.
    EXPECT_FALSE(receiver->pairingQR().url());
    EXPECT_TRUE(receiver->webCameraTLS().bindFailing());
    // The listener failure goes through the same retry as a resolver failure, with 5 s as its
    // first delay.
    queue->advance(5);
    ASSERT_EQ(calls.size(), 2u);
    calls[1](success);
    queue->runUntilIdle();
    // The listener's ready report arrives through the main queue and clears the failure.
    for (int wait = 0; wait < 200 && receiver->webCameraTLS().bindFailing(); ++wait) {
        // The report takes two hops, from the server's own queue to the main queue, so both are
        // run in each round. The round limit ends the wait if no report comes.
        receiver->webCameraServer->queue().drain();
        queue->runUntilIdle();
    }
    EXPECT_FALSE(receiver->webCameraTLS().bindFailing());
    EXPECT_FALSE(receiver->webCameraTLS().failure());
    EXPECT_EQ(receiver->webCameraTLS().retryAttempt(), 0);
    // The fixture asked for port 0, so the link must carry the port the server reports and not the
    // configured one.
    EXPECT_EQ(receiver->pairingQR().port(), receiver->webCameraPort());
}

TEST_F(WebCameraPreparationTest, BrowserSignallingIsRelayedToTheFrontsOwnPort) {
    // A listener standing in for the front on a free port, not the default one.
    const int front = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and bind picks a free one; getsockname below reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(::bind(front, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::listen(front, 4);
    socklen_t length = sizeof address;
    ::getsockname(front, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t frontPort = ntohs(address.sin_port);
    receiver->roomPort = [frontPort] { return frontPort; };

    receiver->prepareWebCameraServerIfNeeded();
    calls[0](success);
    ASSERT_TRUE(receiver->webCameraIsRunning());
    const auto webPort = receiver->webCameraServer->listeningPort().value_or(0);
    testing::ProgramResult browser;
    // curl blocks until its request is answered, and this thread has to play the front that
    // answers. The request therefore runs on a thread of its own. The k option accepts the test
    // certificate, which no authority vouches for.
    std::thread request([&] {
        browser = testing::runProgram(
            "/usr/bin/curl",
            {"-sSk", "--max-time", "5",
             "https://127.0.0.1:" + std::to_string(webPort) + "/rtc/rtc/validate?x=1"},
            10);
    });
    // Waiting at most 5 s before accept keeps the test from hanging when no relayed connection
    // arrives; head then stays empty and the check below fails.
    pollfd entry{front, POLLIN, 0};
    std::string head;
    if (::poll(&entry, 1, 5000) == 1) {
        const int upstream = ::accept4(front, nullptr, nullptr, SOCK_CLOEXEC);
        timeval timeout{5, 0};
        ::setsockopt(upstream, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char buffer[4096];
        // TCP may deliver the request head in several pieces, so reading goes on until the blank
        // line that ends it. A closed connection, an error or the receive timeout also ends the
        // loop.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const auto count = ::recv(upstream, buffer, sizeof buffer, 0);
            if (count <= 0) {
                break;
            }
            head.append(buffer, std::size_t(count));
        }
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        ::send(upstream, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(upstream);
    }
    // Joined before browser is read, as the other thread writes it.
    request.join();
    ::close(front);
    // One leading /rtc is removed and the rest kept, query included: /rtc/rtc/validate?x=1 arrives
    // as /rtc/validate?x=1.
    EXPECT_TRUE(head.starts_with("GET /rtc/validate?x=1 HTTP/1.1\r\n")) << head;
    EXPECT_EQ(browser.output, "ok") << browser.errors;
}

}  // namespace
}  // namespace lumetra
