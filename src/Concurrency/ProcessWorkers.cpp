#include "Concurrency/ProcessWorkers.h"

#include "Platform/Runtime/SerialQueue.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace lumetra {

namespace {

struct Registry {
    std::mutex lock;
    std::vector<ProcessWorkers::Stop> stops;
};

// Never destroyed: a worker may register as the process ends.
Registry& registry() {
    static auto* const made = new Registry();
    return *made;
}

}  // namespace

void ProcessWorkers::add(Stop stop) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    r.stops.push_back(std::move(stop));
}

SerialQueue& ProcessWorkers::makeQueue(std::string name) {
    auto* queue = new SerialQueue(std::move(name));
    add([queue] { queue->drain(); });
    return *queue;
}

void ProcessWorkers::stopAll() {
    auto& r = registry();
    std::size_t done = 0;
    for (;;) {
        std::vector<Stop> pending;
        {
            std::lock_guard guard(r.lock);
            if (done == r.stops.size()) {
                return;
            }
            pending.assign(r.stops.begin() + static_cast<std::ptrdiff_t>(done), r.stops.end());
            done = r.stops.size();
        }
        // A worker's last work may hand work to a worker made after it (a queue retired to a
        // reaper), or make one: that one stops later.
        for (const Stop& stop : pending) {
            stop();
        }
    }
}

}  // namespace lumetra
