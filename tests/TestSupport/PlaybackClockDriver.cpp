/*
 * Couples blocking decode loops to a virtual clock. The pacing callbacks count the running loops
 * and park each sleeping one under a ticket with its wake-up time. runUntil alternates between
 * settling, when every counted loop sleeps and the main queue is idle, and advancing the clock to
 * the next wake-up. One mutex guards the counts and the sleepers, and each change to them notifies
 * the shared condition variable.
 */
#include "TestSupport/PlaybackClockDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace lumetra::testing {

PlaybackClockDriver::PlaybackClockDriver(std::shared_ptr<ManualMainQueue> main)
    : main_(std::move(main)) {}

PlaybackClockDriver::~PlaybackClockDriver() {
    std::unique_lock lock(mutex_);
    shutDown_ = true;
    sleepers_.clear();
    changed_.notify_all();
    if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return active_ == 0; })) {
        ADD_FAILURE() << "decode loops still run: a clip was not stopped";
    }
}

PlaybackPacing PlaybackClockDriver::pacing() {
    PlaybackPacing pacing;
    pacing.now = [main = main_] { return main->now(); };
    pacing.sleep = [this](double seconds) { sleep(seconds); };
    pacing.loopBegan = [this] {
        std::lock_guard lock(mutex_);
        ++active_;
        changed_.notify_all();
    };
    pacing.loopEnded = [this] {
        std::lock_guard lock(mutex_);
        --active_;
        changed_.notify_all();
    };
    return pacing;
}

RecordedClipPlayback::ScheduleHop PlaybackClockDriver::hop() const {
    return [main = main_](RecordedClipPlayback::WorkItem work) { main->post(std::move(work)); };
}

int PlaybackClockDriver::activeLoops() const {
    std::lock_guard lock(mutex_);
    return active_;
}

void PlaybackClockDriver::sleep(double seconds) {
    std::unique_lock lock(mutex_);
    const double wake = main_->now() + seconds;
    // A wake-up that is already due returns without a ticket, and after shutdown no loop blocks
    // here again.
    if (shutDown_ || wake <= main_->now()) {
        return;
    }
    const std::uint64_t ticket = nextTicket_++;
    sleepers_[ticket] = wake;
    changed_.notify_all();
    changed_.wait(lock, [&] { return shutDown_ || !sleepers_.contains(ticket); });
}

void PlaybackClockDriver::waitQuiescent() {
    std::unique_lock lock(mutex_);
    const bool quiet = changed_.wait_for(lock, std::chrono::seconds(20),
                                         [&] { return active_ <= int(sleepers_.size()); });
    if (!quiet) {
        ADD_FAILURE() << "decode loops never went to sleep";
    }
}

// Erasing the ticket under the lock makes a loop count as running before its thread has woken, so
// waitQuiescent cannot mistake it for a sleeper. The small tolerance absorbs rounding in the
// advanced clock.
void PlaybackClockDriver::release() {
    std::lock_guard lock(mutex_);
    const double now = main_->now();
    std::erase_if(sleepers_, [&](const auto& entry) { return entry.second <= now + 1e-9; });
    changed_.notify_all();
}

void PlaybackClockDriver::settle() {
    for (;;) {
        waitQuiescent();
        if (main_->runUntilIdle() == 0) {
            // A loop may have begun or been released since waitQuiescent returned, so the count is
            // checked again before the state is taken as settled.
            std::lock_guard lock(mutex_);
            if (active_ <= int(sleepers_.size())) {
                return;
            }
        }
    }
}

void PlaybackClockDriver::runUntil(double hostTime) {
    for (;;) {
        settle();
        std::optional<double> next;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [ticket, wake] : sleepers_) {
                next = next ? std::min(*next, wake) : wake;
            }
        }
        // With wake-ups at 1.0 and 1.5 and a host time of 1.2, the first round stops at 1.0 and
        // releases that loop; if it then sleeps past 1.2, the next round goes to 1.2 and returns.
        const double target = next && *next <= hostTime ? *next : hostTime;
        main_->advance(std::max(0.0, target - main_->now()));
        release();
        if (!next || *next > hostTime) {
            settle();
            return;
        }
    }
}

}  // namespace lumetra::testing
