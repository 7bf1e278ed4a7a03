#include "Persistence/FilePersistedBlobStorage.h"
#include "Persistence/PersistedJSONFile.h"
#include "Persistence/SamplePayload.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace lumetra {
namespace {

using testing::SamplePayload;

// A child saves in a loop and is killed at a random moment; every time, what is on disk must be
// a whole payload, the one seen before or a newer one.
TEST(PersistedJSONFileCrash, SavesKilledAtRandomMomentsLeaveTheOldOrTheNewPayload) {
    testing::TempDir dir;
    const auto path = dir / "compositions.json";
    auto health = PersistenceHealth::create(std::make_shared<ManualMainQueue>());
    const auto seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Now and then the kill lands during the child's start-up; otherwise within a window after
    // it, which widens when a kill lands before the first save and narrows when it lands later,
    // so that it follows the time a save takes (slow disks, sanitizers).
    std::bernoulli_distribution duringStartUp(0.125);
    int windowMicroseconds = 20'000;
    const auto ready = dir / "ready";

    std::int64_t lastCounter = 0;
    int killedAfterASave = 0;
    // Under the sanitizers a child takes about a second to start; fewer rounds keep the run short
    // there, and the plain build still takes all of them.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int rounds = 40;
#else
    constexpr int rounds = 200;
#endif
    for (int round = 0; round < rounds; ++round) {
        std::filesystem::remove(ready);
        pid_t child = testing::spawnProcess(testing::testChildPath(),
                                            {"persisted-json-loop", path.string(), ready.string()});
        ASSERT_GT(child, 0);
        const bool waited = !duringStartUp(random);
        if (waited) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        std::uniform_int_distribution<int> delayMicroseconds(0, windowMicroseconds);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ::kill(child, SIGKILL);
        const int status = testing::waitProcess(child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << " status " << status;

        PersistedJSONFile<SamplePayload> file(PersistedPayloads::compositions(),
                                              std::make_shared<FilePersistedBlobStorage>(path),
                                              systemWallClock(), health);
        auto result = file.load();
        auto adapt = [&](bool progressed) {
            if (waited) {
                windowMicroseconds = progressed ? std::max(windowMicroseconds * 3 / 4, 20'000)
                                                : std::min(windowMicroseconds * 3 / 2, 500'000);
            }
        };
        if (result.kind() == PersistedLoadResult<SamplePayload>::Kind::missing) {
            ASSERT_EQ(lastCounter, 0) << "round " << round << ": a saved payload disappeared";
            adapt(false);
            continue;
        }
        ASSERT_EQ(result.kind(), PersistedLoadResult<SamplePayload>::Kind::loaded)
            << "round " << round;
        const auto& payload = *result.value();
        ASSERT_EQ(payload.values.size(), 8192u);
        const std::int64_t counter = payload.values.front();
        EXPECT_TRUE(std::ranges::all_of(payload.values, [&](auto v) { return v == counter; }));
        EXPECT_EQ(payload.name, "counter " + std::to_string(counter));
        ASSERT_GE(counter, lastCounter) << "round " << round;
        killedAfterASave += counter > lastCounter;
        adapt(counter > lastCounter);
        lastCounter = counter;
    }
    EXPECT_TRUE(health->allIssues().empty());
    EXPECT_TRUE(FilePersistedBlobStorage(path).quarantineNames().empty());
    // The kills must not all land before the first save: the payload moved on in many rounds
    // (about half of them on an idle machine; fewer when the disk is slow).
    EXPECT_GT(killedAfterASave, rounds / 10);
}

}  // namespace
}  // namespace lumetra
