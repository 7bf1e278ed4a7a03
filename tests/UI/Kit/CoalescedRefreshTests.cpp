/*
 * Checks that CoalescedRefresh turns any number of model changes into one callback, run later from
 * a hand-driven queue.
 */
#include "UI/Kit/CoalescedRefresh.h"

#include "Platform/Runtime/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <memory>

namespace lumetra {
namespace {

class Model final : public ObservableObject {
public:
    int value = 0;
    // Publishes before storing, so a refresh run inside the signal would read the old value.
    void set(int next) {
        publishChange();
        value = next;
    }
};

TEST(CoalescedRefreshTests, ManyChangesGiveOneRefreshThatSeesTheStoredValue) {
    auto queue = std::make_shared<ManualMainQueue>();
    queue->adoptCurrentThread();
    Model first;
    Model second;
    std::vector<int> seen;
    CoalescedRefresh refresh(*queue, {&first, nullptr, &second},
                             [&] { seen.push_back(first.value + second.value); });
    // Three changes queue one refresh, which sees 2 + 10 = 12; the null entry among the models is
    // ignored.
    first.set(1);
    first.set(2);
    second.set(10);
    EXPECT_TRUE(seen.empty()) << "nothing runs inside the signal";
    queue->runUntilIdle();
    EXPECT_EQ(seen, (std::vector<int>{12}));
    second.set(20);
    queue->runUntilIdle();
    EXPECT_EQ(seen, (std::vector<int>{12, 22}));
}

TEST(CoalescedRefreshTests, NothingRunsAfterItIsGone) {
    auto queue = std::make_shared<ManualMainQueue>();
    queue->adoptCurrentThread();
    Model model;
    int refreshes = 0;
    auto refresh = std::make_unique<CoalescedRefresh>(
        *queue, std::vector<ObservableObject*>{&model}, [&] { ++refreshes; });
    model.set(1);
    // Destroyed while its refresh is still queued, so running the queue must not reach the
    // callback.
    refresh.reset();
    queue->runUntilIdle();
    EXPECT_EQ(refreshes, 0);
}

}  // namespace
}  // namespace lumetra
