/*
 * Exercises the registry of storage problems: how issues are merged, cleared, sorted and
 * announced, and how its revision number keeps up. The fixture builds a registry on a hand-run
 * main queue and counts change notifications, so a test can compare the issue list, the
 * notification count and the revision after each step. On the test's own thread the revision moves
 * together with the change. From a worker thread the notification fires at once, but the revision
 * waits until the test runs the queue.
 */
#include "Persistence/PersistenceHealth.h"

#include "Platform/Runtime/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lumetra {
namespace {

using Kind = PersistenceHealth::Issue::Kind;
using Issue = PersistenceHealth::Issue;

// Counts from the clock's epoch instead of now, so that times can be compared exactly.
WallClockTime at(int seconds) {
    return WallClockTime{} + std::chrono::seconds(seconds);
}

Issue issue(std::string store, Kind kind, std::string detail,
            std::optional<std::string> quarantinedAs = std::nullopt, int time = 0) {
    return Issue{std::move(store), kind, std::move(detail), std::move(quarantinedAs), at(time)};
}

struct PersistenceHealthTest : ::testing::Test {
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<PersistenceHealth> health = PersistenceHealth::create(queue);
    int changes = 0;
    // Declared last because it uses health and changes: members are built in order and destroyed
    // in reverse, so the connection goes before the counter it writes to.
    Subscription subscription = health->changes().connect([this] { ++changes; });
};

TEST(PersistenceHealthKind, RawValuesRoundTripAndUnknownGivesNothing) {
    for (Kind kind : {Kind::corrupt, Kind::newerSchema, Kind::writeFailed, Kind::readOnlySkipped}) {
        EXPECT_EQ(Issue::kindFromRawValue(Issue::rawValue(kind)), kind);
    }
    EXPECT_EQ(Issue::rawValue(Kind::readOnlySkipped), "readOnlySkipped");
    // The lookup is case sensitive, so a capital letter is enough to make the name unknown.
    EXPECT_FALSE(Issue::kindFromRawValue("Corrupt"));
    EXPECT_FALSE(Issue::kindFromRawValue(""));
}

TEST_F(PersistenceHealthTest, SameProblemRefreshesTimeWithoutNotifyingAndNewDetailReplaces) {
    health->record(issue("compositions.json", Kind::corrupt, "bad", "q1", 10));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(health->revision(), 1);

    // Only the time differs, 10 against 20. The stored issue takes the new time, but the count and
    // the revision both stay at 1.
    health->record(issue("compositions.json", Kind::corrupt, "bad", "q1", 20));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(health->revision(), 1);
    ASSERT_EQ(health->allIssues().size(), 1u);
    EXPECT_EQ(health->allIssues()[0].at, at(20));

    health->record(issue("compositions.json", Kind::corrupt, "worse", "q1", 30));
    EXPECT_EQ(changes, 2);
    // The time stays at 30 and only the quarantine name goes away; that alone makes it a different
    // problem and notifies a third time.
    health->record(issue("compositions.json", Kind::corrupt, "worse", std::nullopt, 30));
    EXPECT_EQ(changes, 3);
    health->record(issue("compositions.json", Kind::corrupt, "worse", std::nullopt, 40));
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(health->revision(), 3);
    ASSERT_EQ(health->allIssues().size(), 1u);
    EXPECT_EQ(health->allIssues()[0], issue("compositions.json", Kind::corrupt, "worse", {}, 40));
}

TEST_F(PersistenceHealthTest, ClearsRemoveOnlyTheirKindAndNotifyOnlyOnRemoval) {
    // Three kinds for one store live side by side, because an issue is replaced only by one with
    // the same store and kind.
    health->record(issue("index.json", Kind::corrupt, "a"));
    health->record(issue("index.json", Kind::writeFailed, "b"));
    health->record(issue("index.json", Kind::newerSchema, "c"));
    EXPECT_EQ(health->allIssues().size(), 3u);
    EXPECT_EQ(changes, 3);

    // Clearing a store that has no issues changes nothing and must stay silent.
    health->clearCorrupt("other.json");
    health->clearWriteFailure("other.json");
    EXPECT_EQ(changes, 3);

    health->clearWriteFailure("index.json");
    EXPECT_EQ(changes, 4);
    health->clearWriteFailure("index.json");
    EXPECT_EQ(changes, 4);
    health->clearCorrupt("index.json");
    EXPECT_EQ(changes, 5);
    ASSERT_EQ(health->allIssues().size(), 1u);
    EXPECT_EQ(health->allIssues()[0].kind, Kind::newerSchema);
    // Three records and two effective clears make 5; the three clears that found nothing are not
    // counted.
    EXPECT_EQ(health->revision(), 5);
}

TEST_F(PersistenceHealthTest, OrderIsByStoreThenKindRawValueAndSummaryLinesFollowIt) {
    // The recording order differs from the expected order, so a list kept in insertion order would
    // fail.
    health->record(issue("paired-devices.json", Kind::writeFailed, "disk full"));
    health->record(issue("compositions.json", Kind::writeFailed, "denied"));
    health->record(issue("compositions.json", Kind::corrupt, "missing key 'compositions'",
                         "compositions.json.corrupt-20250301T101500Z"));
    health->record(issue("compositions.json", Kind::readOnlySkipped, "skipped"));
    health->record(issue("compositions.json", Kind::newerSchema, "newer"));
    // Stores compare by character code, where Z (0x5A) comes before c (0x63).
    health->record(issue("Zeta", Kind::corrupt, "upper case sorts first"));

    std::vector<std::pair<std::string, Kind>> order;
    for (const auto& entry : health->allIssues()) {
        order.emplace_back(entry.store, entry.kind);
    }
    const std::vector<std::pair<std::string, Kind>> expected{
        {"Zeta", Kind::corrupt},
        {"compositions.json", Kind::corrupt},
        {"compositions.json", Kind::newerSchema},
        {"compositions.json", Kind::readOnlySkipped},
        {"compositions.json", Kind::writeFailed},
        {"paired-devices.json", Kind::writeFailed},
    };
    EXPECT_EQ(order, expected);

    const auto lines = health->summaryLines();
    ASSERT_EQ(lines.size(), 6u);
    // Index 1 is the second issue in sorted order, after Zeta. The escaped bytes are a middle dot
    // in UTF-8, and the part after it appears only when a quarantine name was given, as the line
    // at index 5 shows.
    EXPECT_EQ(lines[1],
              "compositions.json: corrupt - missing key 'compositions'  \xC2\xB7  original kept as "
              "compositions.json.corrupt-20250301T101500Z");
    EXPECT_EQ(lines[5], "paired-devices.json: writeFailed - disk full");
}

TEST_F(PersistenceHealthTest, ChangeOffTheMainThreadFiresAtOnceAndBumpsRevisionOnTheQueue) {
    // The listener runs outside the lock, so it may read the registry back.
    std::int64_t revisionSeenByListener = -1;
    std::size_t issuesSeenByListener = 0;
    auto listener = health->changes().connect([&] {
        revisionSeenByListener = health->revision();
        issuesSeenByListener = health->allIssues().size();
    });
    // Each call notifies on the worker itself before it returns, so after the join the counters
    // hold all three changes and can be read without a lock.
    std::thread worker([&] {
        health->record(issue("a", Kind::corrupt, "x"));
        health->record(issue("b", Kind::corrupt, "y"));
        health->clearCorrupt("a");
    });
    worker.join();
    EXPECT_EQ(changes, 3);
    // The increments are still queued, so even the last notification sees revision 0.
    EXPECT_EQ(revisionSeenByListener, 0);
    // The listener saw one issue, then two, then one again once "a" was cleared.
    EXPECT_EQ(issuesSeenByListener, 1u);
    EXPECT_EQ(health->revision(), 0);

    int published = 0;
    // Connected after the worker has finished, so it counts only what running the queue publishes:
    // one announcement for each queued increment.
    auto observed = health->objectWillChange().connect([&] { ++published; });
    EXPECT_EQ(queue->runUntilIdle(), 3u);
    EXPECT_EQ(health->revision(), 3);
    EXPECT_EQ(published, 3);
}

TEST(PersistenceHealthLifetime, QueuedIncrementForAGoneRegistryDoesNothing) {
    auto queue = std::make_shared<ManualMainQueue>();
    auto health = PersistenceHealth::create(queue);
    std::thread([&] { health->record(issue("a", Kind::corrupt, "x")); }).join();
    // Drops the test's reference while the increment is still queued. The task is still run and
    // counted, so it has to cope with the registry being gone.
    health.reset();
    EXPECT_EQ(queue->runUntilIdle(), 1u);
}

TEST(PersistenceHealthShared, IsOneInstance) {
    EXPECT_EQ(&PersistenceHealth::shared(), PersistenceHealth::sharedPointer().get());
}

}  // namespace
}  // namespace lumetra
