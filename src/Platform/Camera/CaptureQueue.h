#pragma once

#include <functional>
#include <memory>
#include <string>

namespace lumetra {

// A camera's queue: one named thread that runs its tasks in order and, between them, waits on
// the camera's descriptor beside a wake-up eventfd, calling the watch handler when the
// descriptor is readable or reports an error. async is thread safe; watch and unwatch are
// called on the queue. A queue may be destroyed on its own thread (the last owner of its
// camera let go there): its thread then ends after the running task instead of being joined.
class CaptureQueue {
public:
    using Task = std::function<void()>;

    explicit CaptureQueue(std::string label);
    ~CaptureQueue();
    CaptureQueue(const CaptureQueue&) = delete;
    CaptureQueue& operator=(const CaptureQueue&) = delete;

    const std::string& label() const;
    void async(Task task);
    // Waits until every task queued before the call has run. Never from the queue itself.
    void drain();
    bool isCurrentThread() const;

    // On the queue: the handler runs on the queue each time fd is readable (or in error) until
    // unwatch. One descriptor at a time.
    void watch(int fd, Task handler);
    void unwatch();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace lumetra
