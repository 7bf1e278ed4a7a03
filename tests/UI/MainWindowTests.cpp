/*
 * Checks the main window's title and, on a real event loop, the order and cancelling of queued
 * work.
 */
#include "UI/MainWindow.h"
#include "UI/QtMainQueue.h"
#include "UI/TestApplication.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

QApplication& application() {
    return testing::testApplication();
}

TEST(MainWindow, IsTitledLumetra) {
    application();
    MainWindow window;
    EXPECT_EQ(window.windowTitle(), "LUMETRA");
}

TEST(QtMainQueue, RunsPostsAndTimersOnTheEventLoop) {
    auto& app = application();
    QtMainQueue queue;
    EXPECT_TRUE(queue.isCurrentThread());
    std::vector<int> order;
    int ticks = 0;
    TimerHandle repeating;
    queue.post([&] { order.push_back(1); });
    // Joining the thread puts its post after the first one, so the order 1, 2 is certain.
    std::thread([&] { queue.post([&] { order.push_back(2); }); }).join();
    queue.postAfter(0.01, [&] { order.push_back(3); });
    TimerHandle cancelled = queue.scheduleOnce(0.005, [&] { order.push_back(99); });
    cancelled.cancel();
    // The callback cancels its own timer, so the handle is declared beforehand and captured by
    // reference. The count must stay at 3 until the loop quits.
    repeating = queue.scheduleRepeating(0.002, [&] {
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
