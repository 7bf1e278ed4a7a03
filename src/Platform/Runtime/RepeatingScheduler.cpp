/*
 * Adapts the shared main queue's repeating timer to a plain function that starts it and returns
 * its cancel.
 */
#include "Platform/Runtime/RepeatingScheduler.h"

#include "Platform/Runtime/MainQueue.h"

#include <memory>

namespace lumetra {

RepeatingScheduler mainQueueRepeatingScheduler() {
    return [](double interval, std::function<void()> run) -> std::function<void()> {
        // Copies of the returned function share this one handle; destroying the last copy also
        // stops the timer.
        auto timer = std::make_shared<TimerHandle>(
            MainQueue::shared().scheduleRepeating(interval, std::move(run)));
        return [timer] { timer->cancel(); };
    };
}

}  // namespace lumetra
