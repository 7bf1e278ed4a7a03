#include "Platform/Runtime/SerialQueue.h"

#include "Platform/Crypto/SecureRandom.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>

namespace lumetra {

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)) {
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
        if (count_ == tasks_.size()) {
            // Full: unroll the ring into a larger one.
            std::vector<Task> larger(std::max<std::size_t>(16, tasks_.size() * 2));
            for (std::size_t i = 0; i < count_; ++i) {
                larger[i] = std::move(tasks_[(head_ + i) % tasks_.size()]);
            }
            tasks_ = std::move(larger);
            head_ = 0;
        }
        tasks_[(head_ + count_) % tasks_.size()] = std::move(task);
        ++count_;
    }
    condition_.notify_one();
}

void SerialQueue::drain() {
    sync([] {});
}

void SerialQueue::setNiceness(int niceness) {
    // A thread's own nice value (PRIO_PROCESS with 0 is the calling thread on Linux).
    async([niceness] { ::setpriority(PRIO_PROCESS, 0, niceness); });
}

void SerialQueue::run() {
    pthread_setname_np(pthread_self(), threadName(name_).c_str());
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            condition_.wait(lock, [this] { return stopping_ || count_ > 0; });
            if (count_ == 0) {
                break;
            }
            // Moved out, the slot holds nothing the task captured.
            task = std::move(tasks_[head_]);
            tasks_[head_] = nullptr;
            head_ = (head_ + 1) % tasks_.size();
            --count_;
        }
        task();
    }
    releaseThreadSecureRandom();
}

}  // namespace lumetra
