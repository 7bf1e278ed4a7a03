/*
 * Checks when a network change source calls back: at start, when an interface comes or goes, on a
 * wake, and not once it is destroyed. The first test leaves the interface work to a child process
 * and compares the lines of its report file. The fixture tests run the source in this process
 * against a hand-pumped queue, where the callback raises a shared counter only while the test
 * drains that queue.
 */
#include "Pairing/SystemNetworkChangeSource.h"

#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/FinishesWithin.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <sys/wait.h>

namespace lumetra {
namespace {

std::map<std::string, std::string> readReport(const std::filesystem::path& file) {
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        values[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return values;
}

// Adding an interface with an address and a default route in a namespace of the test's own fires
// the source once and makes the chooser offer that address; removing it fires once more.
TEST(SystemNetworkChangeSource, ReportsAnInterfaceComingAndGoingInANamespace) {
    testing::TempDir folder;
    const auto reportFile = folder / "report";
    const pid_t child =
        testing::spawnProcess(testing::testChildPath(), {"netns-change-source", reportFile});
    ASSERT_GT(child, 0);
    const int status = testing::waitProcess(child);
    auto report = readReport(reportFile);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit status 77 stands for a scenario the child could not run; its "skip" line gives the
    // reason.
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << report["skip"];
    }
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string name = report["kind"] == "dummy" ? "lm0" : "eth9";
    EXPECT_EQ(report["initial"], "1");
    EXPECT_EQ(report["afterAdd"], "2");
    EXPECT_EQ(report["route"], name);
    EXPECT_EQ(report["chosen"], name + " 192.168.77.5");
    EXPECT_EQ(report["afterRemove"], "3");
    EXPECT_EQ(report["chosenAfterRemove"], "none");
    EXPECT_EQ(report["reason"], "noNetwork");
    EXPECT_EQ(report["onMainThread"], "1");
}

struct ChangeSourceFixture : ::testing::Test {
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    int calls = 0;
    bool onMainThread = true;

    std::function<void()> counter() {
        // Captures the fixture by pointer, so a source must be gone before the fixture is; here
        // each source is local to a test body.
        return [this] {
            ++calls;
            onMainThread = onMainThread && queue->isCurrentThread();
        };
    }
    void pumpUntil(int expected) {
        // The limit turns a report that never comes into a failed check in the caller instead of a
        // hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (calls < expected && std::chrono::steady_clock::now() < deadline) {
            queue->runUntilIdle();
            std::this_thread::yield();
        }
    }
};

TEST_F(ChangeSourceFixture, AWakeCallsBackOnceOnTheMainThreadWithoutAChange) {
    SystemNetworkChangeSource source(queue);
    source.notifyWake();  // not started: nothing to call
    EXPECT_EQ(queue->runUntilIdle(), 0u);
    source.start(counter());
    // Uses up the report made at start, so that the drain below counts the wake alone.
    pumpUntil(1);
    ASSERT_EQ(calls, 1);
    source.notifyWake();
    EXPECT_EQ(queue->runUntilIdle(), 1u);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(onMainThread);
}

TEST_F(ChangeSourceFixture, NothingIsCalledOnceTheSourceIsGone) {
    {
        SystemNetworkChangeSource source(queue);
        source.start(counter());
        // The queue is not drained inside this block, so whatever was posted is still waiting when
        // the source is destroyed.
        source.notifyWake();
    }
    queue->runUntilIdle();
    EXPECT_EQ(calls, 0);
}

TEST_F(ChangeSourceFixture, WithoutAStopDescriptorOnlyTheReportAtStartComes) {
    testing::LogCapture log;
    auto source = std::make_unique<SystemNetworkChangeSource>(queue, WakeupEvent::refused(EMFILE));
    source->start(counter());
    EXPECT_EQ(queue->runUntilIdle(), 1u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log.count(LogCategory::pairing, "[Network] no stop descriptor"), 1u);
    // A listener could never be told to stop.
    EXPECT_TRUE(testing::finishesWithin(5, [&] { source.reset(); }));
}

}  // namespace
}  // namespace lumetra
