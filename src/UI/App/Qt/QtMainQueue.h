#pragma once

#include "Platform/Runtime/MainQueue.h"

#include <QObject>
#include <QPointer>

#include <thread>

namespace lumetra {

// The main queue on Qt's event loop: tasks run on the thread of the QCoreApplication.
class QtMainQueue final : public MainQueue {
public:
    QtMainQueue();

    using MainQueue::post;
    using MainQueue::postAfter;
    using MainQueue::scheduleRepeating;

    void post(Task task) override;
    void postAfter(double seconds, Task task) override;
    TimerHandle scheduleRepeating(double intervalSeconds, Task task) override;
    TimerHandle scheduleOnce(double delaySeconds, Task task) override;
    Cancellable watchReadable(int fd, Task task) override;
    double now() const override;
    bool isCurrentThread() const override;

private:
    // Null once the application object is gone: posts are then dropped.
    QPointer<QObject> context_;
    std::thread::id mainThread_;
};

}  // namespace lumetra
