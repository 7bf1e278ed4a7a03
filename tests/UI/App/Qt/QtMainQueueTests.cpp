/*
 * Checks that posts, including one from another thread, and timers run on Qt's event loop in the
 * expected order, and that cancelled timers stay silent.
 */
#include "UI/App/Qt/QtMainQueue.h"

#include "TestSupport/Qt/TestApplication.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace lumetra {
namespace {

TEST(QtMainQueue, RunsPostsAndTimersOnTheEventLoop) {
    auto& app = testing::testApplication();
    QtMainQueue queue;
    EXPECT_TRUE(queue.isCurrentThread());
    std::vector<int> order;
    int ticks = 0;
    TimerHandle repeating;
    queue.post([&] { order.push_back(1); });
    // Joining before going on fixes the order: 2 is queued after 1 and before the loop starts.
    std::thread([&] { queue.post([&] { order.push_back(2); }); }).join();
    queue.postAfter(0.01, [&] { order.push_back(3); });
    TimerHandle cancelled = queue.scheduleOnce(0.005, [&] { order.push_back(99); });
    cancelled.cancel();
    repeating = queue.scheduleRepeating(0.002, [&] {
        // The timer cancels itself from inside its own callback.
        if (++ticks == 3)
            repeating.cancel();
    });
    QTimer::singleShot(100, &app, [&] { app.quit(); });
    app.exec();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ticks, 3);
}

}  // namespace
}  // namespace lumetra
