/*
 * One thread loops over three steps: poll the wake-up eventfd and the watched descriptor, call the
 * watch handler if the device has something, then run at most one task. async appends under the
 * mutex and then writes the eventfd, which ends a poll that is waiting. The thread and the queue
 * object share the state, so it outlives whichever of them goes first.
 */
#include "Platform/Camera/CaptureQueue.h"

#include "Platform/Runtime/SerialQueue.h"

#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace lumetra {

struct CaptureQueue::State {
    std::string label;
    std::mutex mutex;
    std::deque<Task> tasks;
    bool stopping = false;
    bool detached = false;
    int wakeFD = -1;
    // Touched only on the queue's thread.
    int watchedFD = -1;
    Task watchHandler;
    std::thread thread;

    ~State() {
        if (wakeFD >= 0) {
            ::close(wakeFD);
        }
    }

    // The eventfd adds up its writes, so a wake sent before the thread reaches poll is not lost.
    void wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeFD, &one, sizeof one);
    }

    static void run(std::shared_ptr<State> state) {
        std::string name = SerialQueue::threadName(state->label);
        pthread_setname_np(pthread_self(), name.c_str());
        for (;;) {
            bool pending;
            {
                std::lock_guard guard(state->mutex);
                pending = !state->tasks.empty();
                // Stopping counts only once the list is empty, so a queue destroyed from another
                // thread still runs the tasks it holds.
                if (!pending && state->stopping) {
                    break;
                }
            }
            // The device is looked at before every task, so a frame that was ready before a
            // task was queued is read before that task runs.
            pollfd fds[2] = {{state->wakeFD, POLLIN, 0}, {state->watchedFD, POLLIN, 0}};
            int count = state->watchedFD >= 0 ? 2 : 1;
            // With a task waiting, poll only looks and returns at once. This matters because one
            // read clears several wakes: after three quick async calls the counter is 3, the first
            // round resets it, and the other two tasks are found through pending.
            if (::poll(fds, nfds_t(count), pending ? 0 : -1) < 0) {
                continue;  // EINTR
            }
            if (fds[0].revents & POLLIN) {
                std::uint64_t value;
                [[maybe_unused]] auto got = ::read(state->wakeFD, &value, sizeof value);
            }
            if (count == 2 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP | POLLPRI)) &&
                state->watchHandler) {
                // The handler may call unwatch or watch, which replaces watchHandler; the copy
                // keeps the running function alive.
                auto handler = state->watchHandler;
                handler();
            }
            Task task;
            {
                std::lock_guard guard(state->mutex);
                // Woken by the device or by the destructor alone; the top of the loop then decides
                // whether to stop.
                if (state->tasks.empty()) {
                    continue;
                }
                task = std::move(state->tasks.front());
                state->tasks.pop_front();
            }
            task();
            // The guard is declared after task and so is released before it. What the task
            // captured may hold the last owner of the queue, whose destructor takes this mutex.
            std::lock_guard guard(state->mutex);
            if (state->detached) {
                break;  // destroyed on this thread
            }
        }
    }
};

CaptureQueue::CaptureQueue(std::string label) : state_(std::make_shared<State>()) {
    state_->label = std::move(label);
    state_->wakeFD = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last, because run reads the label and the eventfd without the lock.
    state_->thread = std::thread(&State::run, state_);
}

CaptureQueue::~CaptureQueue() {
    // A thread cannot join itself, so destruction on the queue's own thread detaches it instead.
    bool own = isCurrentThread();
    {
        std::lock_guard guard(state_->mutex);
        state_->stopping = true;
        if (own) {
            state_->detached = true;
            state_->thread.detach();
        }
    }
    state_->wake();
    if (!own) {
        state_->thread.join();
    }
    // Detached, the thread's own reference keeps the state (and its eventfd) until it ends.
}

const std::string& CaptureQueue::label() const {
    return state_->label;
}

void CaptureQueue::async(Task task) {
    {
        std::lock_guard guard(state_->mutex);
        state_->tasks.push_back(std::move(task));
    }
    state_->wake();
}

void CaptureQueue::drain() {
    std::promise<void> done;
    auto future = done.get_future();
    // Tasks run in order, so this one runs after all those queued earlier. On the queue's own
    // thread the wait would block the very loop that has to run it.
    async([&done] { done.set_value(); });
    future.wait();
}

bool CaptureQueue::isCurrentThread() const {
    return std::this_thread::get_id() == state_->thread.get_id();
}

void CaptureQueue::watch(int fd, Task handler) {
    // No wake is needed: the caller is on the queue's thread, and the loop reads the descriptor
    // again before its next poll.
    state_->watchedFD = fd;
    state_->watchHandler = std::move(handler);
}

void CaptureQueue::unwatch() {
    state_->watchedFD = -1;
    state_->watchHandler = nullptr;
}

}  // namespace lumetra
