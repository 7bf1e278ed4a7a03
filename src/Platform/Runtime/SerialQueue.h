#pragma once

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumetra {

// A named queue with one worker thread that runs its tasks in order. The thread carries the
// queue's name (the kernel keeps 15 characters). Destroying the queue runs what is queued, then
// joins the thread. async is thread safe; once the queue has held as many tasks at once as it
// holds now, async allocates nothing beyond what the task itself holds (a task of one pointer
// or another trivially copyable value of that size allocates nothing).
class SerialQueue {
public:
    using Task = std::function<void()>;

    explicit SerialQueue(std::string name);
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& name() const { return name_; }

    void async(Task task);

    // Runs body on the queue and waits for its result. Never call it from the queue itself.
    template <typename F>
    auto sync(F&& body) -> decltype(body()) {
        using R = decltype(body());
        std::packaged_task<R()> packaged(std::forward<F>(body));
        auto future = packaged.get_future();
        async([&packaged] { packaged(); });
        return future.get();
    }

    // Waits until every task queued before this call has run.
    void drain();

    // From the next task on, the queue's thread, and every thread it starts, runs at this nice
    // value: above 0, it yields the cores to the main thread's rendering when all are busy.
    void setNiceness(int niceness);

    bool isCurrentThread() const { return std::this_thread::get_id() == worker_.get_id(); }

    // The name as the kernel will show it.
    static std::string threadName(const std::string& queueName);

private:
    void run();

    std::string name_;
    std::mutex mutex_;
    std::condition_variable condition_;
    // A ring that only grows: tasks_[(head_ + i) % size] for i < count_.
    std::vector<Task> tasks_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace lumetra
