#pragma once

#include <functional>
#include <string>

namespace lumetra {

class SerialQueue;

// The process-wide workers (queues made on first use and never destroyed). Each registers how
// it is stopped; stopAll runs those before main returns, so that no thread of ours still runs
// while the static destructors do.
class ProcessWorkers {
public:
    using Stop = std::function<void()>;

    // Registered once, where the worker is made. Any thread.
    static void add(Stop stop);
    // A queue that is never destroyed, whose stop waits for what was queued on it.
    static SerialQueue& makeQueue(std::string name);

    // Runs every stop in the order registered, then those of any worker made meanwhile. The
    // workers stay usable. Any thread but a worker's own.
    static void stopAll();
};

}  // namespace lumetra
