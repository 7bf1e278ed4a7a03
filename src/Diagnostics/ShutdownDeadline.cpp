/*
 * Ends the process from a detached thread unless cancel comes within the given seconds. start
 * launches run, which sleeps on the condition variable; at the deadline, the last stored step
 * decides the exit status.
 */
#include "Diagnostics/ShutdownDeadline.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace lumetra {

std::shared_ptr<ShutdownDeadline> ShutdownDeadline::start(double seconds) {
    auto deadline = std::make_shared<ShutdownDeadline>();
    // The thread holds its own shared_ptr, so the mutex and condition variable outlive a caller
    // that drops the returned one.
    std::thread([deadline, seconds] { deadline->run(seconds); }).detach();
    return deadline;
}

void ShutdownDeadline::cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
}

void ShutdownDeadline::run(double seconds) {
    {
        std::unique_lock lock(mutex_);
        // The predicate is tested before sleeping too, so a cancel that precedes the wait still
        // counts.
        if (wake_.wait_for(lock, std::chrono::duration<double>(seconds),
                           [this] { return cancelled_; })) {
            return;
        }
    }
    const char* step = step_.load();
    if (step == nullptr) {
        _exit(0);
    }
    static constexpr char prefix[] = "[Shutdown] deadline passed while ";
    static constexpr char suffix[] = "; exiting with status 1, the session not marked clean\n";
    (void)!::write(STDERR_FILENO, prefix, sizeof prefix - 1);
    (void)!::write(STDERR_FILENO, step, std::strlen(step));
    (void)!::write(STDERR_FILENO, suffix, sizeof suffix - 1);
    _exit(1);
}

}  // namespace lumetra
