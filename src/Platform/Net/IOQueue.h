#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace lumetra {

struct IOQueueCore;

// A serial queue on a network event loop of its own (an Asio io_context run by one thread
// named after the queue): tasks, timers and the completions of the connections made on it
// all run in order on its strand. Thread safe.
//
// Destroying the queue lets the loop finish the work still under way (a last send, a
// connection being closed, a timer being cancelled) and joins its thread; work that cannot
// end by itself (an open connection, an armed timer) must be cancelled first. Destroyed on
// its own thread, the queue leaves the thread to end by itself.
class IOQueue {
public:
    explicit IOQueue(std::string name);
    ~IOQueue();
    IOQueue(const IOQueue&) = delete;
    IOQueue& operator=(const IOQueue&) = delete;

    const std::string& name() const { return name_; }

    void async(std::function<void()> task);
    // Runs work on the queue after seconds; the returned function cancels it (any thread; a
    // cancel that comes too late does nothing).
    std::function<void()> schedule(double seconds, std::function<void()> work);
    // Waits until every task queued before the call has run. Never call it on the queue.
    void drain();
    bool isCurrentThread() const { return std::this_thread::get_id() == threadID_; }

    // For the connections of the platform layer.
    const std::shared_ptr<IOQueueCore>& core() const { return core_; }

private:
    std::string name_;
    std::shared_ptr<IOQueueCore> core_;
    std::thread thread_;
    std::thread::id threadID_;
};

}  // namespace lumetra
