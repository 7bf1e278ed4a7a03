#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace lumetra {

// The hard end of a shut-down: a thread of its own that, unless finished in time, ends the
// process with _exit. It takes no lock the main thread may hold (no allocation, no stdio, no
// atexit handlers): it writes one preformatted line naming the step that did not finish and
// exits with 1, or with 0 when every step was done and only the exit was left.
class ShutdownDeadline {
public:
    static std::shared_ptr<ShutdownDeadline> start(double seconds);

    // The step running now: a string literal, kept as a pointer for the deadline thread.
    void setStep(const char* step) { step_.store(step); }
    // Every step done: a deadline passing now exits 0.
    void stepsDone() { step_.store(nullptr); }
    // The shut-down finished in time: the deadline does nothing.
    void cancel();

private:
    void run(double seconds);

    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::atomic<const char*> step_{"starting the shut-down"};
};

}  // namespace lumetra
