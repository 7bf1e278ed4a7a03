#include "Receiver/WebCameraTLSIdentity.h"

#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/WebCameraTLSTestIdentity.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace lumetra {
namespace {

using Resolution = WebCameraTLSIdentity::Resolution;

// A preparation on the queue's virtual clock whose resolutions the test answers, for an owner
// that makes a server from each ready identity.
class WebCameraTLSIdentityTest : public ::testing::Test {
protected:
    WebCameraTLSIdentityTest() {
        identity->runner = [this](auto, auto completion) {
            calls.push_back(std::move(completion));
        };
    }

    static Resolution success() { return testing::madeTLSResolution(); }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    bool hasServer = false;
    std::vector<bool> ready;  // pinsChanged of each server made
    int unavailable = 0;
    int signalled = 0;
    testing::TLSCompletions calls;
    std::optional<WebCameraTLSIdentity> identity{
        std::in_place, queue,
        WebCameraTLSIdentity::Owner{[this] { return hasServer; },
                                    [this](std::optional<TLSServerIdentity>, bool pinsChanged) {
                                        hasServer = true;
                                        ready.push_back(pinsChanged);
                                    },
                                    [this] { ++unavailable; }, [this] { ++signalled; }}};
};

TEST_F(WebCameraTLSIdentityTest, AnIdentityGivesThePinsAndOnlyANewOneChangesThem) {
    identity->prepare();
    identity->prepare();  // one runs already
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(identity->running());
    calls[0](success());
    EXPECT_FALSE(identity->running());
    EXPECT_FALSE(identity->resolverInFlight());
    EXPECT_EQ(ready, std::vector<bool>{true});
    ASSERT_TRUE(identity->fingerprint);
    EXPECT_EQ(identity->fingerprint->size(), 95u);  // 32 bytes as colon-separated hex
    EXPECT_EQ(identity->spki, success().spki);
    EXPECT_FALSE(identity->failure());

    // The same identity again (a new server after a network change) keeps the pins.
    hasServer = false;
    identity->prepare();
    calls[1](success());
    EXPECT_EQ(ready, (std::vector<bool>{true, false}));

    // Plain HTTP with no identity: a server, without pins of its own.
    hasServer = false;
    identity->forgetPins();
    identity->prepare();
    calls[2](Resolution{std::nullopt, std::nullopt, true, std::nullopt});
    EXPECT_EQ(ready, (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(identity->allowsPlainHTTP());
    EXPECT_FALSE(identity->fingerprint);
}

TEST_F(WebCameraTLSIdentityTest, FailuresDropThePinsAndRetryWithAGrowingDelay) {
    identity->fingerprint = "AB:CD";
    identity->spki = "ab";
    identity->prepare();
    calls[0](Resolution{std::nullopt, "no usable LAN address for the TLS certificate", false, {}});
    EXPECT_EQ(identity->failure(), "no usable LAN address for the TLS certificate");
    EXPECT_FALSE(identity->fingerprint);
    EXPECT_FALSE(identity->spki);
    EXPECT_EQ(unavailable, 1);
    EXPECT_EQ(signalled, 1);
    EXPECT_TRUE(identity->retryScheduled());
    identity->scheduleRetry();  // one pending at most
    EXPECT_EQ(testing::failedRetryDelays(*queue, calls, 6),
              (std::vector<double>{5, 10, 20, 40, 60, 60}));
    EXPECT_EQ(identity->failure(), "TLS identity unavailable");

    // A retry that finds a server prepares nothing; an identity ends the retries.
    hasServer = true;
    queue->advance(60);
    EXPECT_EQ(calls.size(), 7u);
    EXPECT_FALSE(identity->retryScheduled());
    hasServer = false;
    identity->prepare();
    calls.back()(success());
    EXPECT_EQ(identity->retryAttempt(), 0);
    EXPECT_FALSE(identity->failure());
}

TEST_F(WebCameraTLSIdentityTest, TheDeadlineTheStuckResolverAndALateResult) {
    testing::LogCapture logs;
    identity->prepare();
    queue->advance(20);
    EXPECT_EQ(identity->failure(), "TLS identity timed out");
    EXPECT_FALSE(identity->running());
    EXPECT_EQ(signalled, 1);
    // The retry at 25 s finds the resolver in flight and waits longer (35 s).
    queue->advance(5);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(identity->retryAttempt(), 2);
    // Nothing newer started, so its late result is honoured.
    calls[0](success());
    EXPECT_EQ(logs.count(LogCategory::webcam, "Late TLS resolver result honoured"), 1u);
    EXPECT_EQ(ready.size(), 1u);
    EXPECT_FALSE(identity->failure());

    // A resolver that never answers is forgotten at twice the deadline; a second one starts
    // and the first one's answer is then dropped.
    hasServer = false;
    identity->prepare();
    queue->advance(40);
    EXPECT_EQ(logs.count(LogCategory::webcam, "TLS resolver stuck past 2x the deadline"), 1u);
    EXPECT_FALSE(identity->resolverInFlight());
    while (calls.size() == 2) {
        queue->advance(1);
    }
    calls[1](success());
    EXPECT_EQ(ready.size(), 1u);
    calls[2](success());
    EXPECT_EQ(ready.size(), 2u);

    // Once the identity is gone its timers and a late answer do nothing.
    hasServer = false;
    identity->prepare();
    auto pending = std::move(calls.back());
    identity.reset();
    queue->advance(120);
    pending(success());
    EXPECT_EQ(ready.size(), 2u);
}

TEST_F(WebCameraTLSIdentityTest, ANetworkChangeDuringAPreparationRunsItAgain) {
    EXPECT_FALSE(identity->rerunIfRunning());
    identity->prepare();
    EXPECT_TRUE(identity->rerunIfRunning());
    EXPECT_TRUE(identity->rerunPending());
    calls[0](success());
    EXPECT_TRUE(ready.empty()) << "the answer was for the old address";
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(identity->running());
    calls[1](success());
    EXPECT_EQ(ready.size(), 1u);
}

TEST_F(WebCameraTLSIdentityTest, AListenerFailureIsShownUntilAListenerIsReady) {
    identity->prepare();
    calls[0](success());
    identity->listenerFailed("Port 8443 is used by another program");
    EXPECT_TRUE(identity->bindFailing());
    EXPECT_EQ(identity->failure(), "Port 8443 is used by another program");
    EXPECT_FALSE(identity->fingerprint);
    // A new identity while the bind fails keeps the failure shown.
    hasServer = false;
    identity->scheduleRetry();
    queue->advance(5);
    ASSERT_EQ(calls.size(), 2u);
    calls[1](success());
    EXPECT_EQ(identity->failure(), "Port 8443 is used by another program");
    EXPECT_EQ(identity->retryAttempt(), 1);
    identity->listenerReady();
    EXPECT_FALSE(identity->bindFailing());
    EXPECT_FALSE(identity->failure());
    EXPECT_EQ(identity->retryAttempt(), 0);
}

}  // namespace
}  // namespace lumetra
