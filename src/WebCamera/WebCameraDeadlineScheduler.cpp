/*
 * Arms each deadline as a timer on the queue passed in, returns that timer's cancel and ignores
 * the label.
 */
#include "WebCamera/WebCameraDeadlineScheduler.h"

#include "Platform/Net/IOQueue.h"

namespace lumetra::WebCameraDeadlines {

WebCameraDeadlineScheduler live() {
    return [](const std::string&, double delay, IOQueue& queue, std::function<void()> handler) {
        return queue.schedule(delay, std::move(handler));
    };
}

}  // namespace lumetra::WebCameraDeadlines
