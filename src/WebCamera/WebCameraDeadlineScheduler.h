#pragma once

#include <functional>
#include <string>

namespace lumetra {

class IOQueue;

// Arms a one-shot deadline: label, delay in seconds, the queue the handler runs on, the handler.
// Answers its cancel (any thread; a late cancel does nothing). Injected so tests run deadlines on
// a virtual clock.
using WebCameraDeadlineScheduler = std::function<std::function<void()>(
    const std::string& label, double delay, IOQueue& queue, std::function<void()> handler)>;

namespace WebCameraDeadlines {
// The queue's own timer.
WebCameraDeadlineScheduler live();
}  // namespace WebCameraDeadlines

}  // namespace lumetra
