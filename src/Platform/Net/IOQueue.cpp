/*
 * Runs an Asio loop on a thread of its own and feeds it tasks and timers through one strand. The
 * work guard in the shared core keeps the loop from returning while it is idle. The destructor
 * drops the guard, and the thread ends once nothing is left to do.
 */
#include "Platform/Net/IOQueue.h"

#include "Platform/Runtime/Log.h"
#include "Platform/Net/IOQueueCore.h"
#include "Platform/Runtime/SerialQueue.h"

#include <pthread.h>

#include <chrono>
#include <future>

namespace lumetra {

IOQueue::IOQueue(std::string name)
    : name_(std::move(name)), core_(std::make_shared<IOQueueCore>()) {
    // The thread holds the loop too, so that it may outlive the queue (see the destructor).
    thread_ = std::thread([core = core_, threadName = SerialQueue::threadName(name_)] {
        pthread_setname_np(pthread_self(), threadName.c_str());
        while (true) {
            // An exception from a task leaves run() without stopping the context, so calling run()
            // again carries on with the next handler.
            try {
                core->context.run();
                return;
            } catch (const std::exception& error) {
                Log::stream.error("[IOQueue] task failed: {}", error.what());
            }
        }
    });
    threadID_ = thread_.get_id();
}

IOQueue::~IOQueue() {
    asio::post(core_->strand, [core = core_] { core->work.reset(); });
    if (isCurrentThread()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void IOQueue::async(std::function<void()> task) {
    asio::post(core_->strand, std::move(task));
}

std::function<void()> IOQueue::schedule(double seconds, std::function<void()> work) {
    auto timer = std::make_shared<asio::steady_timer>(core_->strand);
    timer->expires_after(std::chrono::duration_cast<asio::steady_timer::duration>(
        std::chrono::duration<double>(std::max(seconds, 0.0))));
    // The handler owns the timer and so keeps it alive while armed. A cancel arrives here as an
    // error and skips the work.
    timer->async_wait([timer, work = std::move(work)](const asio::error_code& error) {
        if (!error) {
            work();
        }
    });
    return [timer, core = core_] { asio::post(core->strand, [timer] { timer->cancel(); }); };
}

void IOQueue::drain() {
    std::promise<void> done;
    auto finished = done.get_future();
    async([&done] { done.set_value(); });
    finished.wait();
}

}  // namespace lumetra
