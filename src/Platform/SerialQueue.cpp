/*
 * Runs tasks one at a time, in the order queued, on a worker thread that lives as long as the
 * queue object. async appends under the mutex and wakes the worker, which takes one task at a time
 * and runs it unlocked.
 */
#include "Platform/SerialQueue.h"

#include <pthread.h>

namespace lumetra {

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)) {
    // Started in the body, when the members are already initialized, because the thread uses them
    // at once.
    worker_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    condition_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

std::string SerialQueue::threadName(const std::string& queueName) {
    // Keep the distinctive end of reverse-domain names: "com.korrin.lumetra.shader-prewarm"
    // becomes "shader-prewarm", "lumetra.osc.ingest" becomes "osc.ingest".
    constexpr std::size_t kMax = 15;
    std::string name = queueName;
    while (name.size() > kMax) {
        auto dot = name.find('.');
        // With no dot left, or only one at the very end, the first 15 characters are kept. Linux
        // rejects a longer thread name instead of shortening it.
        if (dot == std::string::npos || dot + 1 >= name.size()) {
            return name.substr(0, kMax);
        }
        name = name.substr(dot + 1);
    }
    return name;
}

void SerialQueue::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    condition_.notify_one();
}

void SerialQueue::drain() {
    sync([] {});
}

void SerialQueue::run() {
    pthread_setname_np(pthread_self(), threadName(name_).c_str());
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            condition_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            // Empty here means stopping: tasks still queued at destruction run first, and only
            // then does the thread end.
            if (tasks_.empty()) {
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace lumetra
