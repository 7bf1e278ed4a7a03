/*
 * Covers the update path from configuration to schedule: whether a feed and key switch updates on,
 * how the controller holds back a scheduled update, what the activity recorder keeps of a check,
 * how versions and feeds are read, and when background checks recur. Work meant for the main
 * thread lands in a ManualMainQueue and runs when a test pumps it, which also gives the tests
 * control over the timer. Pending versions and recorded results are read back from the controller
 * and its recorder.
 */
#include "Updates/UpdateController.h"

#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Files/UserDefaults.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <thread>

namespace lumetra {
namespace {

using Code = UpdateError::Code;

TEST(UpdateConfiguration, OnlyAnHTTPSFeedAndARealKeySwitchUpdatesOn) {
    struct Case {
        std::optional<std::string> feed;
        std::optional<std::string> key;
        bool configured;
    };
    const std::string key = "MCowBQYDK2VwAyEAbWFkZS11cC1rZXktZm9yLXRlc3Q=";
    // The scheme is compared without regard to case, but it must be there and be https, and a
    // blank in the address rules it out. An empty key or __SIGNING_KEY__ counts as no key; a
    // leading underscore alone, as in "_x", doesn't.
    const std::vector<Case> cases = {
        {"https://updates.example.org/feed.json", key, true},
        {"HTTPS://updates.example.org/feed.json", key, true},
        {"http://updates.example.org/feed.json", key, false},
        {"updates.example.org/feed.json", key, false},
        {"https://updates.example.org/a feed.json", key, false},
        {std::nullopt, key, false},
        {"https://updates.example.org/feed.json", std::nullopt, false},
        {"https://updates.example.org/feed.json", "", false},
        {"https://updates.example.org/feed.json", "__SIGNING_KEY__", false},
        {"https://updates.example.org/feed.json", "_x", true},
    };
    for (const Case& c : cases) {
        UpdateBundle bundle{c.feed, c.key, "1.0.0"};
        EXPECT_EQ(UpdateController::hasProductionConfiguration(bundle), c.configured)
            << c.feed.value_or("(none)") << " / " << c.key.value_or("(none)");
    }
}

// The folder is declared first because the defaults file lives in it; members are destroyed in
// reverse order, so the folder goes last.
class UpdateControllerTest : public ::testing::Test {
protected:
    testing::TempDir folder;
    ManualMainQueue queue;
    UserDefaults defaults{folder / "defaults.json"};

    // The environment points at the fixture's queue and defaults, so a controller made from it
    // must be gone before the fixture is. The tests keep theirs as local variables.
    UpdateController::Environment environment() {
        return {&queue, &defaults, folder / "Downloads", {}};
    }
};

TEST_F(UpdateControllerTest, WithoutAConfigurationNothingIsMadeAndNothingIsRecorded) {
    UpdateController updates(UpdateBundle::main(), environment());
    // Runs whatever the constructor might have queued, so that the checks below would see a late
    // change too.
    queue.runUntilIdle();
    EXPECT_FALSE(updates.isConfigured());
    EXPECT_FALSE(updates.canCheckForUpdates());
    EXPECT_EQ(updates.controller(), nullptr);
    EXPECT_EQ(updates.feedHost(), std::nullopt);
    EXPECT_EQ(updates.activityRecorder.activity, UpdateActivity{});
    // The user-driver delegate without its owner lets a scheduled update through.
    EXPECT_TRUE(updates.userDriver.shouldShowScheduledUpdate("9.9.9"));
}

TEST_F(UpdateControllerTest, ConfiguredItPublishesTheHostAndTheUpdatersCanCheckOnTheMainQueue) {
    UpdateController updates({"https://user@updates.example.org:8443/feed.json",
                              "MCowBQYDK2VwAyEAbWFkZS11cC1rZXktZm9yLXRlc3Q=", "1.0.0"},
                             environment());
    EXPECT_TRUE(updates.isConfigured());
    // The host is given without the user name and the port.
    EXPECT_EQ(updates.feedHost(), "updates.example.org");
    EXPECT_FALSE(updates.canCheckForUpdates()) << "delivered on the main queue";
    queue.runUntilIdle();
    // The updater could check from the start, but the controller's own value follows when the
    // queue has run.
    EXPECT_TRUE(updates.canCheckForUpdates());
    ASSERT_NE(updates.controller(), nullptr);
    EXPECT_TRUE(updates.controller()->automaticallyChecksForUpdates()) << "on when unset";
}

TEST_F(UpdateControllerTest, AScheduledUpdateWaitsWhileAShowIsLiveOrTheOnboardingShows) {
    UpdateController updates({"https://updates.example.org/feed.json", "k", "1.0.0"},
                             environment());
    testing::LogCapture log;
    bool live = true;
    bool onboarding = false;
    // The callbacks read the local flags by reference, so changing a flag changes the answer to
    // the next question.
    updates.isShowLive = [&] { return live; };
    updates.isOnboardingVisible = [&] { return onboarding; };

    // Asked through the delegate as the updater does it. A refusal also stores the version, so
    // that it can be offered later.
    EXPECT_FALSE(updates.userDriver.shouldShowScheduledUpdate("1.4.0"));
    EXPECT_FALSE(updates.userDriver.shouldShowScheduledUpdate("1.4.0"));
    EXPECT_EQ(updates.pendingUpdateVersion(), "1.4.0");
    EXPECT_EQ(log.count(LogCategory::updates,
                        "scheduled update 1.4.0 deferred (show live or onboarding)"),
              2u)
        << "once per question";

    live = false;
    onboarding = true;
    // Onboarding alone is enough to defer, and the newer 1.5.0 replaces the pending 1.4.0.
    EXPECT_FALSE(updates.shouldPresentScheduledUpdate("1.5.0"));
    EXPECT_EQ(updates.pendingUpdateVersion(), "1.5.0");

    onboarding = false;
    // Letting the update through clears the pending version, as it is about to be shown.
    EXPECT_TRUE(updates.shouldPresentScheduledUpdate("1.5.0"));
    EXPECT_EQ(updates.pendingUpdateVersion(), std::nullopt);

    // Showing an update in the updater's own windows, or ending the session, clears it.
    updates.setPendingUpdateVersion("1.5.0");
    // False leaves the pending version in place: the update wasn't shown in the updater's own
    // windows, so the reminder is still needed.
    updates.userDriver.willShowUpdate(false, "1.5.0");
    EXPECT_EQ(updates.pendingUpdateVersion(), "1.5.0");
    updates.userDriver.willShowUpdate(true, "1.5.0");
    EXPECT_EQ(updates.pendingUpdateVersion(), std::nullopt);
    updates.setPendingUpdateVersion("1.5.0");
    updates.userDriver.willFinishUpdateSession();
    EXPECT_EQ(updates.pendingUpdateVersion(), std::nullopt);
}

TEST(UpdateActivityRecorder, ACyclesOwnFindingOutlivesItsEndAndAnEmptyCycleLeavesHowItEnded) {
    UpdateActivityRecorder recorder;
    UpdateActivity::Date clock{std::chrono::seconds(1000)};
    // A clock set by the test makes lastCheckDate predictable.
    recorder.now = [&] { return clock; };
    const UpdateError refused{Code::badSignature, "bad"};

    recorder.didFinishLoadingFeed(2);
    recorder.didFindValidUpdate("1.4.0");
    recorder.userDidMakeChoice(UpdateChoice::install, "1.4.0");
    // Ending without an error must not overwrite "Update 1.4.0 found" with a plain "Finished".
    recorder.didFinishUpdateCycle(std::nullopt);
    EXPECT_EQ(recorder.activity.lastResult, "Update 1.4.0 found");
    EXPECT_EQ(recorder.activity.lastDecision, "install for 1.4.0");
    EXPECT_EQ(recorder.activity.lastCheckDate, clock);

    // The cycles share one recorder and run in this order, so each also proves that the result of
    // the one before doesn't leak in. The first has no events and must read "Finished", not the
    // update found earlier. The number in brackets is the error code.
    const std::vector<std::pair<std::function<void()>, std::string>> cycles = {
        {[] {}, "Finished"},
        {[&] {
             recorder.didNotFindUpdate({Code::noUpdate, ""});
         },
         "No update (LumetraUpdates 1)"},
        {[&] { recorder.didAbort(refused); }, "Error (LumetraUpdates 8)"},
    };
    for (const auto& [events, result] : cycles) {
        // Moving the clock makes a date left over from the previous cycle fail the check.
        clock += std::chrono::seconds(60);
        events();
        recorder.didFinishUpdateCycle(std::nullopt);
        EXPECT_EQ(recorder.activity.lastResult, result);
        EXPECT_EQ(recorder.activity.lastCheckDate, clock);
    }
    // An error handed over at the end, with no finding before it, gets its own wording.
    recorder.didFinishUpdateCycle(UpdateError{Code::feedUnreachable, ""});
    EXPECT_EQ(recorder.activity.lastResult, "Finished with error (LumetraUpdates 2)");

    const std::vector<std::pair<UpdateChoice, std::string>> choices = {
        {UpdateChoice::skip, "skip for 1.4.0"}, {UpdateChoice::dismiss, "dismiss for 1.4.0"}};
    for (const auto& [choice, text] : choices) {
        recorder.userDidMakeChoice(choice, "1.4.0");
        EXPECT_EQ(recorder.activity.lastDecision, text);
    }
}

TEST(UpdateItem, VersionsCompareByNumberAndNameNoFolder) {
    // Parts are compared as numbers, so 1.10 is newer than 1.9 and 1.04 equals 1.4. Missing parts
    // count as zero, which makes 1.4 and 1.4.0 equal.
    const std::vector<std::tuple<std::string, std::string, int>> order = {
        {"1.10", "1.9", 1},  {"1.4", "1.4.0", 0}, {"2.0.0", "10.0", -1},
        {"1.4.1", "1.4", 1}, {"1.04", "1.4", 0},
    };
    for (const auto& [a, b, expected] : order) {
        EXPECT_EQ(UpdateItem::compareVersions(a, b), expected) << a << " vs " << b;
    }
    // Slashes, blanks, line breaks and the empty string are refused, which keeps a version from
    // naming another folder when it becomes part of a path.
    for (const std::string bad : {"", "1.4/../x", "1 4", "1.4\n", "../1"}) {
        EXPECT_FALSE(UpdateItem::isValidVersion(bad)) << bad;
    }
    EXPECT_TRUE(UpdateItem::isValidVersion("1.4.0-beta+7"));
    const std::string item = R"({"version":"X","url":"https://a/b","length":1,"sha256":")" +
                             std::string(64, 'a') + R"(","signature":"s"})";
    // Puts a version into an otherwise valid item, so that a refusal can come from nothing but the
    // version. The search includes the quotes, which is why three characters are replaced.
    const auto parsed = [&](const std::string& version) {
        std::string text = item;
        text.replace(text.find("\"X\""), 3, "\"" + version + "\"");
        return UpdateItem::parseFeed("{\"items\":[" + text + "]}");
    };
    ASSERT_TRUE(parsed("1.4.0").has_value());
    ASSERT_FALSE(parsed("../evil").has_value());
    // A bad version has its own code, distinct from feedMalformed for a feed whose structure is
    // wrong.
    EXPECT_EQ(parsed("../evil").error().code, Code::invalidVersion);
    for (const std::string malformed :
         {"[]", "{\"items\":{}}", "{\"items\":[{\"version\":1}]}", "not json"}) {
        const auto result = UpdateItem::parseFeed(malformed);
        ASSERT_FALSE(result.has_value()) << malformed;
        EXPECT_EQ(result.error().code, Code::feedMalformed) << malformed;
    }
}

TEST_F(UpdateControllerTest, ScheduledChecksRecurEvery24HoursWhileAutomaticChecksAreOn) {
    // Nothing listens on the feed's port, so each check ends at once with an error.
    UpdateController updates({"https://127.0.0.1:1/feed.json", "k", "1.0.0"}, environment());
    Updater& updater = *updates.controller();
    // A check that starts turns canCheckForUpdates off; it may end within the same advance.
    int started = 0;
    // Counts the changes to false, as each marks the start of a check. Polling canCheckForUpdates
    // could miss one that starts and ends within a single advance.
    const Subscription counting = updater.canCheckChanged().connect([&](bool can) {
        if (!can)
            ++started;
    });
    // The connection fails in real time, while its result waits in the manual queue. So this
    // sleeps a millisecond, pumps the queue and looks again, giving up after 5000 rounds instead
    // of hanging.
    const auto finish = [&] {
        for (int i = 0; i < 5000 && !updater.canCheckForUpdates(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            queue.runUntilIdle();
        }
        return updater.canCheckForUpdates();
    };
    updater.checkForUpdatesInBackground();
    EXPECT_EQ(started, 1);
    ASSERT_TRUE(finish());
    // Code 2 is feedUnreachable. The failed check still has to leave the schedule running.
    EXPECT_EQ(updates.activityRecorder.activity.lastResult, "Error (LumetraUpdates 2)");

    // Stops one step short of the interval; the next single step must start the check, which pins
    // the limit exactly.
    queue.advance(Updater::checkInterval - 1);
    EXPECT_EQ(started, 1) << "not before a day has passed";
    queue.advance(1);
    EXPECT_EQ(started, 2) << "the next scheduled check";
    ASSERT_TRUE(finish());

    updater.setAutomaticallyChecksForUpdates(false);
    queue.advance(Updater::checkInterval);
    EXPECT_EQ(started, 2) << "checks switched off";
    updater.setAutomaticallyChecksForUpdates(true);
    // One interval after switching on there is one new check; the interval spent switched off
    // isn't made up for.
    queue.advance(Updater::checkInterval);
    EXPECT_EQ(started, 3) << "switched on again, the schedule goes on";
    ASSERT_TRUE(finish());
}

}  // namespace
}  // namespace lumetra
