#pragma once

#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Clocks.h"

#include <functional>
#include <memory>
#include <utility>

namespace lumetra {

// The main thread's queue. post and postAfter may be called from any thread; tasks run on the
// main thread in the order they became due. Two implementations: Qt's event loop in the
// application (QtMainQueue) and a manual queue on a virtual clock in tests (ManualMainQueue).
class MainQueue {
public:
    using Task = std::function<void()>;

    virtual ~MainQueue() = default;

    virtual void post(Task task) = 0;
    virtual void postAfter(double seconds, Task task) = 0;
    // Fires every interval seconds until the handle is cancelled or destroyed. Main thread only.
    [[nodiscard]] virtual TimerHandle scheduleRepeating(double intervalSeconds, Task task) = 0;
    // Fires once after a delay unless cancelled first. Main thread only.
    [[nodiscard]] virtual TimerHandle scheduleOnce(double delaySeconds, Task task) = 0;
    // Runs task on the main thread whenever the descriptor has data to read, until the handle is
    // cancelled or destroyed; the task must read what is there. Main thread only. This form
    // looks every 50 ms on the queue's clock (the manual queue in tests); the Qt queue is told
    // by the event loop at once.
    [[nodiscard]] virtual Cancellable watchReadable(int fd, Task task);
    // Monotonic seconds on this queue's clock (the virtual clock in tests).
    virtual double now() const = 0;
    // True on the thread that runs this queue's tasks.
    virtual bool isCurrentThread() const = 0;

    // Runs body with the target if the target still exists when the task runs.
    template <typename T, typename F>
    void post(std::weak_ptr<T> target, F body) {
        post([target = std::move(target), body = std::move(body)]() mutable {
            if (auto strong = target.lock()) {
                body(*strong);
            }
        });
    }
    template <typename T, typename F>
    void postAfter(double seconds, std::weak_ptr<T> target, F body) {
        postAfter(seconds, [target = std::move(target), body = std::move(body)]() mutable {
            if (auto strong = target.lock()) {
                body(*strong);
            }
        });
    }
    template <typename T, typename F>
    [[nodiscard]] TimerHandle scheduleRepeating(double interval, std::weak_ptr<T> target, F body) {
        return scheduleRepeating(interval,
                                 [target = std::move(target), body = std::move(body)]() mutable {
                                     if (auto strong = target.lock()) {
                                         body(*strong);
                                     }
                                 });
    }

    // The process's main queue. The application installs the Qt queue at launch; tests install
    // a manual one. Until one is installed, a manual queue stands in. A queue that is replaced
    // stays alive, so references taken from shared() never dangle.
    static MainQueue& shared();
    static std::shared_ptr<MainQueue> sharedPointer();
    static void setShared(std::shared_ptr<MainQueue> queue);
    // A "now" that reads the queue shared at the time of the call.
    static MonotonicClock sharedClock();
};

}  // namespace lumetra
