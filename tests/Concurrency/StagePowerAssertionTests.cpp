/*
 * Checks StagePowerAssertion against a fake provider that records each request and leaves it open
 * until the test answers. The session switch and the output window switch each lead to a request
 * of their own kind; a grant yields an id, and switching off hands that id back. Most cases turn
 * on the order of events, since an answer may come after the wish has changed or after the object
 * is gone. The log is captured to check how often each message appears.
 */
#include "Concurrency/StagePowerAssertion.h"

#include "Concurrency/FakePowerAssertionProvider.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using testing::FakePowerAssertionProvider;

TEST(StagePowerAssertion, OneRequestAtATimeHoldsOneAssertionUntilReleased) {
    // Shared with the test, so the provider can still be answered and inspected once the
    // StagePowerAssertion is destroyed.
    auto provider = std::make_shared<FakePowerAssertionProvider>();
    StagePowerAssertion power(provider);
    power.setSessionActive(true);
    power.setSessionActive(true);  // asked for already
    // The second call finds a request already open and adds none. A fatal check, because the lines
    // below index the first request.
    ASSERT_EQ(provider->requests.size(), 1u);
    EXPECT_EQ(provider->requests[0].kind, PowerAssertionProvider::Kind::preventUserIdleSystemSleep);
    EXPECT_EQ(provider->requests[0].name, "LUMETRA live output");
    provider->answer(true);
    EXPECT_EQ(power.systemSleepID(), 1u);
    power.setSessionActive(true);  // held
    EXPECT_EQ(provider->requests.size(), 1u);

    power.setSessionActive(false);
    power.setSessionActive(false);
    // The second false finds nothing held, so id 1 is given back once, not twice.
    EXPECT_EQ(provider->released, (std::vector<PowerAssertionProvider::AssertionID>{1}));
    EXPECT_EQ(power.systemSleepID(), std::nullopt);
}

TEST(StagePowerAssertion, AReleaseAskedWhileARequestIsInFlightReleasesOnceGranted) {
    auto provider = std::make_shared<FakePowerAssertionProvider>();
    {
        StagePowerAssertion power(provider);
        power.setSessionActive(true);
        power.setSessionActive(false);
        // The grant arrives when the session is already off, so id 1 goes straight back and is not
        // kept as held.
        provider->answer(true);
        EXPECT_EQ(provider->released, (std::vector<PowerAssertionProvider::AssertionID>{1}));
        EXPECT_EQ(power.systemSleepID(), std::nullopt);

        // Wanted again before the answer: the answer is kept.
        power.setSessionActive(true);
        // Off and on again while one request is open: the wish at the time of the answer decides,
        // so that single request serves and id 2 is held.
        power.setSessionActive(false);
        power.setSessionActive(true);
        EXPECT_EQ(provider->open(), 1u);
        provider->answer(true);
        EXPECT_EQ(power.systemSleepID(), 2u);

        // Gives back id 2, then opens a third request that is still unanswered when the scope
        // ends.
        power.setSessionActive(false);
        power.setSessionActive(true);
    }
    // Destroyed with a request in flight: the late grant is given back.
    provider->answer(true);
    // Id 3 was granted to an object that no longer exists, so the answer's handling must be able
    // to release it without that object.
    EXPECT_EQ(provider->released, (std::vector<PowerAssertionProvider::AssertionID>{1, 2, 3}));
}

TEST(StagePowerAssertion, ARefusalIsLoggedOncePerRunOfRefusalsAndAskedForAgain) {
    testing::LogCapture log;
    auto provider = std::make_shared<FakePowerAssertionProvider>();
    StagePowerAssertion power(provider);
    // A refusal leaves nothing open or held, which is why the next true can ask again. The message
    // comes with the first refusal and the following two are silent.
    for (int i = 0; i < 3; ++i) {
        power.setSessionActive(true);
        provider->answer(false);
    }
    EXPECT_EQ(provider->requests.size(), 3u) << "each true after a refusal asks again";
    const std::string refused = "Stage power assertion: system refused the idle-sleep assertion";
    EXPECT_EQ(log.count(LogCategory::diagnostics, refused), 1u);

    power.setSessionActive(true);
    provider->answer(true);
    EXPECT_EQ(log.count(LogCategory::diagnostics, "Stage power assertion: system sleep prevented"),
              1u);
    // The grant above ended the run of refusals. The session must go off first, because a true
    // while the assertion is held asks for nothing.
    power.setSessionActive(false);
    power.setSessionActive(true);
    provider->answer(false);
    EXPECT_EQ(log.count(LogCategory::diagnostics, refused), 2u) << "a new run of refusals";
}

TEST(StagePowerAssertion, TheDisplayAndIdleSleepAssertionsAreIndependent) {
    testing::LogCapture log;
    auto provider = std::make_shared<FakePowerAssertionProvider>();
    {
        StagePowerAssertion power(provider);
        power.release();  // nothing held: nothing done, nothing said
        power.setSessionActive(false);
        EXPECT_EQ(log.count(LogCategory::diagnostics, "Stage power assertion"), 0u);

        power.setOutputWindowAttached(true);
        power.setOutputWindowAttached(true);
        power.setSessionActive(true);
        // One request per switch, the display one first, so it is granted id 1 and the session id
        // 2.
        ASSERT_EQ(provider->requests.size(), 2u);
        EXPECT_EQ(provider->requests[0].kind, PowerAssertionProvider::Kind::preventDisplaySleep);
        provider->answer(true);
        provider->answer(true);
        EXPECT_EQ(log.count(LogCategory::diagnostics,
                            "Stage power assertion: held (display sleep prevented)"),
                  1u);
        power.setOutputWindowAttached(false);
        EXPECT_EQ(power.assertionID(), std::nullopt);
        EXPECT_EQ(power.systemSleepID(), 2u) << "the idle-sleep assertion stays";
        EXPECT_EQ(log.count(LogCategory::diagnostics, "Stage power assertion: released"), 1u);
        power.setOutputWindowAttached(true);
        provider->answer(true);
        power.setSessionActive(false);
        EXPECT_EQ(power.assertionID(), 3u) << "and the reverse";
    }
    // Id 1 went back with the window, id 2 with the session, and id 3 was still held when the
    // scope ended.
    EXPECT_EQ(provider->released, (std::vector<PowerAssertionProvider::AssertionID>{1, 2, 3}))
        << "destruction releases what is still held";
}

}  // namespace
}  // namespace lumetra
