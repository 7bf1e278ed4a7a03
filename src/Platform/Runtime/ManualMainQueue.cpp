/*
 * Runs posted tasks and timers on a virtual clock that moves only when a caller drains the queue.
 * Every task becomes an entry in a map sorted by due time and then by sequence number, so tasks
 * due at the same time run in the order they were numbered. runUntilIdle and advance both loop
 * over runNextDue, which takes out the first entry, moves the clock to its due time and runs it
 * with the mutex released, so that a task may post, cancel or read the clock.
 */
#include "Platform/Runtime/ManualMainQueue.h"

#include <cstdio>
#include <cstdlib>

namespace lumetra {

namespace {
// A task loop that keeps posting work for "now" would never go idle; stop it loudly.
constexpr std::size_t kMaxTasksPerDrain = 10'000'000;
}  // namespace

ManualMainQueue::ManualMainQueue(double startTime)
    : now_(std::make_shared<double>(startTime)), owner_(std::this_thread::get_id()) {}

void ManualMainQueue::schedule(double due, Entry entry) {
    std::lock_guard lock(mutex_);
    entries_.emplace(Key{due, sequence_++}, std::move(entry));
}

void ManualMainQueue::post(Task task) {
    schedule(now(), Entry{std::move(task), nullptr, 0});
}

void ManualMainQueue::postAfter(double seconds, Task task) {
    // A negative delay counts as zero. now() locks and unlocks before schedule locks, as the mutex
    // is not recursive.
    schedule(now() + std::max(0.0, seconds), Entry{std::move(task), nullptr, 0});
}

TimerHandle ManualMainQueue::scheduleRepeating(double intervalSeconds, Task task) {
    auto cancelled = std::make_shared<bool>(false);
    // An interval of 0 marks a one-shot entry, so a repeating timer needs a positive one; this
    // also makes its due time move forward.
    const double interval = intervalSeconds > 0 ? intervalSeconds : 1e-6;
    schedule(now() + interval, Entry{std::move(task), cancelled, interval});
    return TimerHandle([cancelled] { *cancelled = true; });
}

TimerHandle ManualMainQueue::scheduleOnce(double delaySeconds, Task task) {
    auto cancelled = std::make_shared<bool>(false);
    schedule(now() + std::max(0.0, delaySeconds), Entry{std::move(task), cancelled, 0});
    return TimerHandle([cancelled] { *cancelled = true; });
}

double ManualMainQueue::now() const {
    std::lock_guard lock(mutex_);
    return *now_;
}

bool ManualMainQueue::isCurrentThread() const {
    std::lock_guard lock(mutex_);
    return std::this_thread::get_id() == owner_;
}

// Draining does not change the owner: a thread that runs a queue made on another thread must call
// this for isCurrentThread to be true in its tasks.
void ManualMainQueue::adoptCurrentThread() {
    std::lock_guard lock(mutex_);
    owner_ = std::this_thread::get_id();
}

// Captures the queue by plain pointer, so the returned function must not outlive it.
std::function<double()> ManualMainQueue::clock() const {
    return [this] { return now(); };
}

bool ManualMainQueue::runNextDue(double limit) {
    decltype(entries_)::node_type node;
    double due = 0;
    std::uint64_t rearmSequence = 0;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.begin();
        if (it == entries_.end() || it->first.first > limit) {
            return false;
        }
        due = it->first.first;
        node = entries_.extract(it);
        // The clock never goes back for an overdue entry. With a 1 s timer started at 1000,
        // advance(3) fires it with now() at 1001, 1002 and 1003.
        if (due > *now_) {
            *now_ = due;
        }
        if (node.mapped().interval > 0) {
            // Numbered before the task runs: what it posts for the same time runs after it.
            rearmSequence = sequence_++;
        }
    }
    Entry& entry = node.mapped();
    // Cancelling only sets the flag; the entry stays in the map until it comes due and is dropped
    // here. Returning true lets the drain go on to the next entry.
    if (entry.cancelled && *entry.cancelled) {
        return true;
    }
    entry.task();
    if (entry.interval > 0 && !(entry.cancelled && *entry.cancelled)) {
        // Re-armed in its own node, so that a firing allocates nothing; a task that cancels its
        // own timer stops it.
        node.key() = Key{due + entry.interval, rearmSequence};
        std::lock_guard lock(mutex_);
        entries_.insert(std::move(node));
    }
    return true;
}

std::size_t ManualMainQueue::runUntilIdle() {
    std::size_t count = 0;
    while (runNextDue(now())) {
        if (++count > kMaxTasksPerDrain) {
            std::fprintf(stderr, "ManualMainQueue: tasks never went idle\n");
            std::abort();
        }
    }
    return count;
}

std::size_t ManualMainQueue::advance(double seconds) {
    const double target = now() + std::max(0.0, seconds);
    std::size_t count = 0;
    while (runNextDue(target)) {
        if (++count > kMaxTasksPerDrain) {
            std::fprintf(stderr, "ManualMainQueue: tasks never went idle\n");
            std::abort();
        }
    }
    {
        // The clock ends at the target even if no task was due there. The max keeps a later time
        // that a task reached by advancing the queue itself.
        std::lock_guard lock(mutex_);
        *now_ = std::max(*now_, target);
    }
    return count + runUntilIdle();
}

// Includes cancelled timers that have not come due yet, but not the entry whose task is running.
std::size_t ManualMainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace lumetra
