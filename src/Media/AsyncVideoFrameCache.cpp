#include "Media/AsyncVideoFrameCache.h"

#include "Concurrency/ProcessWorkers.h"
#include "Platform/Runtime/SerialQueue.h"

#include <mutex>
#include <optional>

namespace lumetra {

struct AsyncVideoFrameCache::Core {
    Decoder decoder;
    SerialQueue* queue = nullptr;  // lives while the cache does; read only under the lock
    std::mutex lock;
    double latestTime = 0;
    Frame latest;
    bool inFlight = false;
    std::optional<double> pendingTime;

    // Schedules decode(seconds) holding the core weakly. Under the lock.
    void schedule(const std::shared_ptr<Core>& self, double seconds) {
        if (!queue) {
            inFlight = false;
            return;
        }
        queue->async([weak = std::weak_ptr<Core>(self), seconds] {
            if (auto core = weak.lock()) {
                core->decode(core, seconds);
            }
        });
    }

    void decode(const std::shared_ptr<Core>& self, double seconds) {
        Frame image = decoder(seconds);
        std::lock_guard guard(lock);
        if (image) {
            latestTime = seconds;
            latest = std::move(image);
        }
        if (pendingTime && *pendingTime != seconds) {
            const double next = *pendingTime;
            pendingTime.reset();
            schedule(self, next);
            return;
        }
        pendingTime.reset();
        inFlight = false;
    }
};

namespace {

// Joins the worker threads of retired caches' queues, so that a cache destroyed while its
// decoder runs returns at once. Never destroyed: a queue may be handed over as the process ends.
SerialQueue& retiredQueueReaper() {
    static SerialQueue& reaper = ProcessWorkers::makeQueue("lumetra.videoloop.retired");
    return reaper;
}

}  // namespace

AsyncVideoFrameCache::AsyncVideoFrameCache(std::string label, Decoder decoder)
    : core_(std::make_shared<Core>()), queue_(std::make_unique<SerialQueue>(std::move(label))) {
    core_->decoder = std::move(decoder);
    core_->queue = queue_.get();
}

AsyncVideoFrameCache::~AsyncVideoFrameCache() {
    {
        std::lock_guard guard(core_->lock);
        core_->queue = nullptr;
    }
    core_.reset();
    // Queued work finds the core gone (or, when a decode runs, finishes it and schedules
    // nothing); the queue's destructor runs what is left and joins its thread, off this one.
    retiredQueueReaper().async([queue = std::shared_ptr<SerialQueue>(std::move(queue_))] {});
}

AsyncVideoFrameCache::Frame AsyncVideoFrameCache::frame(double seconds) {
    std::lock_guard guard(core_->lock);
    Frame result = core_->latest;
    if (core_->inFlight) {
        core_->pendingTime = seconds;
        return result;
    }
    if (!core_->latest || core_->latestTime != seconds) {
        core_->inFlight = true;
        core_->schedule(core_, seconds);
    }
    return result;
}

void AsyncVideoFrameCache::perform(std::function<void()> work) {
    queue_->async([weak = std::weak_ptr<Core>(core_), work = std::move(work)] {
        if (weak.lock()) {
            work();
        }
    });
}

void AsyncVideoFrameCache::waitUntilIdle() {
    for (;;) {
        queue_->drain();
        std::lock_guard guard(core_->lock);
        if (!core_->inFlight) {
            return;
        }
    }
}

}  // namespace lumetra
