#include "Concurrency/ProcessWorkers.h"
#include "Platform/Runtime/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace lumetra {
namespace {

// The stops stay registered for the rest of the process (the test program stops them again at
// its end), so what they touch is shared, not on the test's stack.
struct Record {
    std::vector<std::string> order;
    bool madeLater = false;
    std::promise<void> release;
    std::atomic<bool> ran{false};
};

TEST(ProcessWorkers, StopsInTheOrderRegisteredThenWhatAStopMadeAndWaitsForQueuedWork) {
    auto record = std::make_shared<Record>();
    ProcessWorkers::add([record] {
        record->order.push_back("first");
        if (!record->madeLater) {
            record->madeLater = true;
            ProcessWorkers::add([record] { record->order.push_back("made by the first"); });
            // Lets the queue's task go only now: the queue's stop must wait for it.
            record->release.set_value();
        }
    });
    SerialQueue& queue = ProcessWorkers::makeQueue("test.process-workers");
    ProcessWorkers::add([record] { record->order.push_back("after the queue"); });
    queue.async([record, released = record->release.get_future().share()] {
        released.wait();
        record->ran = true;
    });

    ProcessWorkers::stopAll();
    EXPECT_TRUE(record->ran.load());
    EXPECT_EQ(record->order,
              (std::vector<std::string>{"first", "after the queue", "made by the first"}));

    // The workers stay usable and stop again.
    auto later = std::make_shared<std::atomic<bool>>(false);
    queue.async([later] { *later = true; });
    ProcessWorkers::stopAll();
    EXPECT_TRUE(later->load());
}

}  // namespace
}  // namespace lumetra
